#include "render/FullImageThread.h"

#include "platform/CheckedMath.h"
#include "platform/Error.h"
#include "render/DecodePool.h"
#include "render/FileOrder.h"
#include "render/Layout.h"
#include "render/ThumbnailCell.h"

#include <QScopeGuard>

namespace qm {

void TFullImageThread::Execute()
{
    QStringList iFilesList;
    int32_t i = -1;
    int32_t iFileCount = 0;
    int32_t iMaxX = 0, iMaxY = 0, iThumbnailWidth = 0, iThumbnailHeight = 0;
    int32_t iImageWidth = 0, iImageHeight = 0, iPadding = 6;
    QString iFilename;
    // Whatever way the run ends, later runs need not wait for its canvas step any more.
    const auto giveUpTurn = qScopeGuard([this] { turn_.Done(); });

    if (!Terminated()) {
        Synchronize([&] {
            turn_.Take();
            const QSize extent = Host().ViewerExtent();
            iMaxX = CheckedSub(extent.width(), 16);
            iMaxY = extent.height();
            iThumbnailWidth = extent.width();
            iThumbnailHeight = extent.height();
            Bitmap& canvas = Host().Canvas();
            // An extent narrower than 16 fails here with the bitmap's invalid-size error.
            canvas.Resize(iMaxX, iMaxY, qRgb(0, 0, 0), 255, HAnchor::iehLeft, VAnchor::ievTop);
            iPadding = Host().ReadSheetSettings().padding;
            ReadScreenRatio();
            iImageWidth = canvas.Width();
            iImageHeight = canvas.Height();
            iFilesList = Host().Files();
            iFileCount = int32_t(iFilesList.size());
            SortFilesByLocale(iFilesList);
        });
    }
    if (iFileCount <= 0) return;

    const CanvasLayout layout = ComputeGridLayout(iFileCount, iImageWidth, iImageHeight, iPadding);
    if (Terminated()) return;
    // A cell of 0 or less (extent of exactly 16, negative padding) gives a walk that cannot advance.
    if (!layout.Drawable()) return;

    // Every cell has the same box, so the pool can make them ahead of the walk, the first
    // ones while the canvas is made.
    const int32_t cellBoxX = CheckedSub(iThumbnailWidth, kShadowReach);
    const std::unique_ptr<CellBatch> cells = MakeCells(iFilesList, cellBoxX, iThumbnailHeight);
    if (!InstallCanvas(layout, true)) return;
    iMaxX = cellBoxX;
    iMaxY = iThumbnailHeight;
    DrawCells(layout, iFilesList, *cells, iMaxX, iMaxY, QStringLiteral("Size: "), i, iFilename);
}

}   // namespace qm
