#include "render/SheetThread.h"

#include "platform/CheckedMath.h"
#include "platform/Paths.h"
#include "render/DecodePool.h"
#include "render/DrawStep.h"

#include <utility>
#include <vector>

namespace qm {

namespace {

// What one draw step takes at most: a few milliseconds of the UI thread's time.
constexpr size_t kStepBytes = size_t(8) << 20;
constexpr size_t kStepCells = 64;

}   // namespace

TSheetThread::TSheetThread(RunHost& host, std::shared_ptr<RunServices> services)
    : TWorkerThread(host), services_(std::move(services)), makeCell_(services_->makeCell)
{ }

std::unique_ptr<CellBatch> TSheetThread::MakeCells(const QStringList& files, int32_t boxWidth, int32_t boxHeight)
{
    return std::make_unique<CellBatch>(services_->Pool(), makeCell_, files, boxWidth, boxHeight, this);
}

bool TSheetThread::InstallCanvas(const CanvasLayout& layout, bool clearViewer)
{
    PreparedCanvas canvas;
    canvas.Prepare(layout.baseWidth, layout.baseHeight, qRgb(255, 255, 255));
    if (!turn_.Wait([this] { return Terminated(); })) return false;
    Synchronize([&] {
        if (clearViewer) Host().ClearViewer();
        canvas.Install(Host().Canvas());
    });
    turn_.Done();
    services_->Pool().NoteMemoryUse();
    return true;
}   // the picture the canvas replaced is kept spare or freed here, off the UI thread

void TSheetThread::DrawCells(const CanvasLayout& layout, const QStringList& files, CellBatch& cells, int32_t boxWidth,
                             int32_t boxHeight, const QString& sizeLabel, int32_t& i, QString& iFilename)
{
    const auto stopped = [this] { return Terminated(); };
    const int32_t listed = int32_t(files.size());
    // Cells already made when the walk reaches them are drawn together in one step, each as
    // its own step would (copy, viewer refresh, status), so that a re-layout, whose cells are
    // all ready, costs a few round trips to the UI thread instead of one a photo. A cell the
    // walk has to wait for sends the ones before it off first.
    struct Ready {
        Bitmap picture;
        int32_t x, y, index;
        QString fileName;
    };
    std::vector<Ready> ready;
    size_t readyBytes = 0;
    const auto flush = [&] {
        const std::vector<Ready> batch = std::exchange(ready, {});
        readyBytes = 0;
        if (!batch.empty() && !Terminated()) {
            Synchronize([&] {
                for (const Ready& cell : batch) {
                    // A stop asked by a cell's own status step leaves the later ones undrawn.
                    if (Terminated()) break;
                    DrawCellStep(Host(),
                                 {&cell.picture, cell.x, cell.y, boxWidth, boxHeight, cell.index, cell.fileName,
                                  layout.baseWidth, layout.baseHeight, sizeLabel});
                }
            });
        }
    };
    WalkCells(layout, [&](int32_t X, int32_t Y) {
        i = CheckedAdd(i, 1);
        if (i < listed) {
            iFilename = files.at(i);
            // After a stop nothing more is drawn, so the remaining files are not decoded either.
            if (!Terminated() && FileExists(iFilename)) {
                Bitmap iIEBitmap;
                bool taken = false;
                try {
                    taken = !ready.empty() && cells.TakeIfReady(i, iIEBitmap);
                    if (!taken) {
                        flush();
                        taken = cells.Take(i, iIEBitmap, stopped) && !Terminated();
                    }
                } catch (...) {
                    flush();   // the cells before a failed one are drawn, as they were made
                    throw;
                }
                if (taken) {
                    readyBytes += iIEBitmap.ByteSize();
                    ready.push_back({std::move(iIEBitmap), X, Y, i, iFilename});
                    if (readyBytes >= kStepBytes || ready.size() >= kStepCells) flush();
                }
            }
        }
        // Cells past the last file change nothing.
        return i + 1 < listed;
    });
    flush();
}

}   // namespace qm
