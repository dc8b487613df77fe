#include "render/SheetThread.h"

#include "platform/CheckedMath.h"
#include "platform/Paths.h"
#include "render/DecodePool.h"
#include "render/DrawStep.h"

namespace qm {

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
    return true;
}   // the picture the canvas replaced is freed here, off the UI thread

void TSheetThread::DrawCells(const CanvasLayout& layout, const QStringList& files, CellBatch& cells, int32_t boxWidth,
                             int32_t boxHeight, const QString& sizeLabel, int32_t& i, QString& iFilename)
{
    const auto stopped = [this] { return Terminated(); };
    const int32_t listed = int32_t(files.size());
    WalkCells(layout, [&](int32_t X, int32_t Y) {
        i = CheckedAdd(i, 1);
        if (i < listed) {
            iFilename = files.at(i);
            // After a stop nothing more is drawn, so the remaining files are not decoded either.
            if (!Terminated() && FileExists(iFilename)) {
                Bitmap iIEBitmap;
                if (cells.Take(i, iIEBitmap, stopped) && !Terminated()) {
                    Synchronize([&] {
                        DrawCellStep(Host(),
                                     {&iIEBitmap, X, Y, boxWidth, boxHeight, i, iFilename, layout.baseWidth,
                                      layout.baseHeight, sizeLabel});
                    });
                }
            }
        }
        // Cells past the last file change nothing.
        return i + 1 < listed;
    });
}

}   // namespace qm
