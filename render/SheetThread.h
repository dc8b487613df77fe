#pragma once
// What the grid and the tile sheet share after their own gather and layout: the canvas step
// in the order of the gather steps, and the walk that draws the pool's cells in sorted order.
#include "render/Layout.h"
#include "render/PreparedCanvas.h"
#include "render/RunServices.h"
#include "render/WorkerThread.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>

namespace qm {

class CellBatch;

class TSheetThread : public TWorkerThread {
    Q_OBJECT
public:
    // The run takes the cell maker now, on the UI thread, and keeps the services alive.
    TSheetThread(RunHost& host, std::shared_ptr<RunServices> services);
    ~TSheetThread() override;

protected:
    // In the gather step: the host's screen ratio, for which the cells are also made finer.
    void ReadScreenRatio();
    // The cells of `files` for boxes of boxWidth x boxHeight, made on the services' pool (on
    // a scaled screen, with the screen's finer cells beside them).
    std::unique_ptr<CellBatch> MakeCells(const QStringList& files, int32_t boxWidth, int32_t boxHeight);

    // Makes the white canvas here and swaps it in on the UI thread (clearing the viewer first
    // when asked); false when a stop came while waiting for the turn.
    bool InstallCanvas(const CanvasLayout& layout, bool clearViewer);
    // Walks the cells; each existing file's cell is drawn at its place unless a stop came.
    // `i` and `iFilename` are the run's job state, advanced as the walk goes.
    void DrawCells(const CanvasLayout& layout, const QStringList& files, CellBatch& cells, int32_t boxWidth,
                   int32_t boxHeight, const QString& sizeLabel, int32_t& i, QString& iFilename);

    CanvasTurn turn_;

private:
    // The screen's cell `index` for the cell taken; false (and no more screen cells) when it
    // cannot be had: the screen then shows the sheet itself.
    bool TakeScreenCell(int32_t index, const Bitmap& cell, Bitmap& out, bool wait);

    const std::shared_ptr<RunServices> services_;
    const CellMaker makeCell_;
    const CellMaker makeScreenCell_;
    qreal screenRatio_ = 1.0;
    // Owned; made and dropped on the worker. Atomic, because the worker is deleted on the UI
    // thread after its thread ended, an order made inside Qt that ThreadSanitizer cannot see.
    std::atomic<CellBatch*> screenCells_{nullptr};
    CellBatch* ScreenCells() const { return screenCells_.load(std::memory_order_acquire); }
    void DropScreenCells();
};

}   // namespace qm
