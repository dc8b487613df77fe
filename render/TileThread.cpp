#include "render/TileThread.h"

#include "platform/CheckedMath.h"
#include "platform/Error.h"
#include "render/DecodePool.h"
#include "render/FileOrder.h"
#include "render/Layout.h"
#include "render/ThumbnailCell.h"

#include <QScopeGuard>

namespace qm {

void TTileThread::Execute()
{
    // Job state: shared with the steps below, which run while this thread waits.
    QStringList iFilesList;
    int32_t i = -1;
    int32_t iFileCount = 0;
    int32_t iColumns = 1, iMaxX = 320, iMaxY = 240, iPadding = 6;
    QString iFilename;
    // Whatever way the run ends, later runs need not wait for its canvas step any more.
    const auto giveUpTurn = qScopeGuard([this] { turn_.Done(); });

    if (!Terminated()) {
        Synchronize([&] {
            turn_.Take();
            const SheetSettings settings = Host().ReadSheetSettings();
            iColumns = settings.columns;
            iMaxX = settings.width;
            iMaxY = settings.height;
            iPadding = settings.padding;
            ReadScreenRatio();
            iFilesList = Host().Files();
            iFileCount = int32_t(iFilesList.size());
            SortFilesByLocale(iFilesList);
        });
    }
    if (iFileCount <= 0) return;

    // A column count of 0 fails here, before any step touched the viewer.
    (void)LayoutRows(iFileCount, iColumns);

    if (!Terminated()) Synchronize([&] { Host().ClearViewer(); });
    // A stop is no error: a run stopped before its canvas ends without computing one.
    if (Terminated()) return;
    const CanvasLayout layout = ComputeTileLayout(iFileCount, iColumns, iMaxX, iMaxY, iPadding);
    // A step of 0 or less could never leave its row, a negative canvas holds no cell.
    if (!layout.Drawable()) return;
    // A tile within the shadow room holds no picture: the run ends quietly after the white
    // sheet, drawing no cell (an error box per typed digit would swallow the next keys).
    const bool holdsPictures = TileHoldsAPicture(iMaxX, iMaxY);

    // The cells are made on the pool a few pictures ahead of the walk, each in a bitmap
    // of its own, and taken by the walk in its order; the first ones while the canvas is made.
    const std::unique_ptr<CellBatch> cells = holdsPictures ? MakeCells(iFilesList, iMaxX, iMaxY) : nullptr;
    if (!InstallCanvas(layout, false) || !holdsPictures) return;
    DrawCells(layout, iFilesList, *cells, iMaxX, iMaxY, QStringLiteral("Memory: "), i, iFilename);
}

}   // namespace qm
