#include "render/SheetThread.h"

#include "platform/CheckedMath.h"
#include "platform/Paths.h"
#include "render/DecodePool.h"
#include "render/DrawStep.h"

#include <QImage>
#include <QScopeGuard>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

namespace qm {

namespace {

// The cells gathered for the UI thread at most, and the time one draw step may keep it: a
// step that drew 64 ready cells of a re-layout in one go held the window for 30-40 ms.
constexpr size_t kStepBytes = size_t(8) << 20;
constexpr size_t kStepCells = 64;
constexpr auto kStepTime = std::chrono::milliseconds(4);
// The largest sheet drawn again for a scaled screen; a larger one is shown from itself.
constexpr int64_t kScreenCanvasBytes = int64_t(256) << 20;

int32_t Finer(int32_t side, qreal ratio) { return int32_t(std::ceil(side * ratio)); }

}   // namespace

TSheetThread::TSheetThread(RunHost& host, std::shared_ptr<RunServices> services)
    : TWorkerThread(host), services_(std::move(services)), makeCell_(services_->makeCell),
      makeScreenCell_(services_->makeScreenCell)
{ }

TSheetThread::~TSheetThread() { DropScreenCells(); }

void TSheetThread::DropScreenCells() { delete screenCells_.exchange(nullptr, std::memory_order_acq_rel); }

void TSheetThread::ReadScreenRatio()
{
    const qreal ratio = Host().ScreenRatio();
    screenRatio_ = ratio > 1.0 && ratio <= 4.0 && makeScreenCell_ ? ratio : 1.0;
}

std::unique_ptr<CellBatch> TSheetThread::MakeCells(const QStringList& files, int32_t boxWidth, int32_t boxHeight)
{
    auto cells = std::make_unique<CellBatch>(services_->Pool(), makeCell_, files, boxWidth, boxHeight, this);
    if (screenRatio_ > 1.0) {
        DropScreenCells();
        screenCells_.store(new CellBatch(services_->Pool(), makeScreenCell_, files, Finer(boxWidth, screenRatio_),
                                         Finer(boxHeight, screenRatio_), this),
                           std::memory_order_release);
    }
    return cells;
}

bool TSheetThread::TakeScreenCell(int32_t index, const Bitmap& cell, Bitmap& out, bool wait)
{
    CellBatch* const screenCells = ScreenCells();
    if (!screenCells) return false;
    bool taken = false, failed = false;
    try {
        taken = wait ? screenCells->Take(index, out, [this] { return Terminated(); })
                     : screenCells->TakeIfReady(index, out);
    } catch (...) {
        failed = true;
    }
    // Not made yet: the caller waits for it.
    if (!taken && !failed && !wait) return false;
    // A screen cell that failed, or shows what the sheet's does not (a decode refused at the
    // larger size): the screen shows the sheet itself from here on.
    if (failed || !taken || out.IsEmpty() != cell.IsEmpty()) {
        DropScreenCells();
        out = Bitmap();
        return false;
    }
    return true;
}

bool TSheetThread::InstallCanvas(const CanvasLayout& layout, bool clearViewer)
{
    // A run that ends here, by a stop or a failure, makes no more screen cells.
    auto dropScreenCells = qScopeGuard([this] { DropScreenCells(); });
    PreparedCanvas canvas;
    canvas.Prepare(layout.baseWidth, layout.baseHeight, qRgb(255, 255, 255));
    if (!turn_.Wait([this] { return Terminated(); })) return false;
    // The screen's canvas is made in turn, not ahead as the budgeted canvas above: each of the
    // hundreds of runs a held spinner starts would hold one while it waits.
    QImage screen;
    if (ScreenCells()) {
        const int64_t width = Finer(layout.baseWidth, screenRatio_), height = Finer(layout.baseHeight, screenRatio_);
        if (width * height * 4 <= kScreenCanvasBytes) screen = QImage(int(width), int(height), QImage::Format_RGB32);
        if (screen.isNull()) DropScreenCells();   // too large, or no memory for it
        else {
            screen.fill(Qt::white);
            screen.setDevicePixelRatio(screenRatio_);
        }
    }
    Synchronize([&] {
        if (clearViewer) Host().ClearViewer();
        canvas.Install(Host().Canvas());
        if (!screen.isNull()) Host().InstallScreenCanvas(std::move(screen));
    });
    turn_.Done();
    services_->Pool().NoteMemoryUse();
    dropScreenCells.dismiss();
    return true;
}   // the picture the canvas replaced is kept spare or freed here, off the UI thread

void TSheetThread::DrawCells(const CanvasLayout& layout, const QStringList& files, CellBatch& cells, int32_t boxWidth,
                             int32_t boxHeight, const QString& sizeLabel, int32_t& i, QString& iFilename)
{
    // The screen's cells go with the walk, however it ends.
    const auto dropScreenCells = qScopeGuard([this] { DropScreenCells(); });
    const auto stopped = [this] { return Terminated(); };
    const int32_t listed = int32_t(files.size());
    // Cells already made when the walk reaches them are drawn together, in steps of a few
    // milliseconds, each as its own step would (copy, status; the viewer composes a step's
    // areas once), so that a re-layout, whose cells are all ready, costs a few round trips to
    // the UI thread instead of one a photo, and the window still answers in between. A cell the
    // walk has to wait for sends the ones before it off first.
    struct Ready {
        Bitmap picture;
        Bitmap screen;   // the cell for the screen, when the sheet is drawn finer for it
        bool screened;
        int32_t x, y, index;
        QString fileName;
    };
    std::vector<Ready> ready;
    size_t readyBytes = 0;
    const auto flush = [&] {
        const std::vector<Ready> batch = std::exchange(ready, {});
        readyBytes = 0;
        // As many steps as the time each may take needs; the window handles its input in between.
        size_t next = 0;
        while (next < batch.size() && !Terminated()) {
            Synchronize([&] {
                Host().BeginCellBatch();
                const auto endBatch = qScopeGuard([this] { Host().EndCellBatch(); });
                const auto until = std::chrono::steady_clock::now() + kStepTime;
                do {
                    // A stop asked by a cell's own status step leaves the later ones undrawn.
                    if (Terminated()) break;
                    const Ready& cell = batch[next++];
                    DrawnCell drawn{&cell.picture, cell.x,        cell.y,           boxWidth,          boxHeight,
                                    cell.index,    cell.fileName, layout.baseWidth, layout.baseHeight, sizeLabel};
                    if (cell.screened) drawn.screenThumbnail = &cell.screen;
                    DrawCellStep(Host(), drawn);
                } while (next < batch.size() && std::chrono::steady_clock::now() < until);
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
                Bitmap screen;
                bool screened = taken && TakeScreenCell(i, iIEBitmap, screen, false);
                if (taken && !screened && ScreenCells()) {
                    flush();
                    screened = TakeScreenCell(i, iIEBitmap, screen, true);
                    taken = !Terminated();
                }
                if (taken) {
                    readyBytes += iIEBitmap.ByteSize() + screen.ByteSize();
                    ready.push_back({std::move(iIEBitmap), std::move(screen), screened, X, Y, i, iFilename});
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
