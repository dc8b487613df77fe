#pragma once
// What the grid and the tile sheet share after their own gather and layout: the canvas step
// in the order of the gather steps, and the walk that draws the pool's cells in sorted order.
#include "render/Layout.h"
#include "render/PreparedCanvas.h"
#include "render/RunServices.h"
#include "render/WorkerThread.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

namespace qm {

class CellBatch;

class TSheetThread : public TWorkerThread {
    Q_OBJECT
public:
    // The run takes the cell maker now, on the UI thread, and keeps the services alive.
    TSheetThread(RunHost& host, std::shared_ptr<RunServices> services);

protected:
    // The cells of `files` for boxes of boxWidth x boxHeight, made on the services' pool.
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
    const std::shared_ptr<RunServices> services_;
    const CellMaker makeCell_;
};

}   // namespace qm
