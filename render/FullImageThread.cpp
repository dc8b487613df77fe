#include "render/FullImageThread.h"

#include "app/Form1.h"
#include "app/Paths.h"
#include "platform/CheckedMath.h"
#include "platform/Error.h"
#include "render/DecodePool.h"
#include "render/DrawStep.h"
#include "render/FileOrder.h"
#include "render/Layout.h"
#include "render/PreparedCanvas.h"
#include "render/ThumbnailCell.h"

#include <QLineEdit>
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
            TForm1& f = *Form();
            ImageView& view = *f.ImageEnView1;
            iMaxX = CheckedSub(view.ExtentX(), 16);
            iMaxY = view.ExtentY();
            iThumbnailWidth = view.ExtentX();
            iThumbnailHeight = view.ExtentY();
            // An extent narrower than 16 fails here with the bitmap's invalid-size error.
            view.IEBitmap().Resize(iMaxX, iMaxY, qRgb(0, 0, 0), 255, HAnchor::iehLeft, VAnchor::ievTop);
            iPadding = StrToIntDef(f.Padding1->text(), 6);
            iImageWidth = view.IEBitmap().Width();
            iImageHeight = view.IEBitmap().Height();
            iFileCount = f.ImageEnMView1->ImageCount();
            iFilesList.clear();
            for (int k = 0; k < iFileCount; ++k) iFilesList.append(f.ImageEnMView1->ImageFileName(k));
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
    const int32_t cellBoxX = CheckedSub(iThumbnailWidth, kShadowOffset + kBlurRadius + 1);
    const auto stopped = [this] { return Terminated(); };
    CellBatch cells(DecodePool::Shared(), iFilesList, cellBoxX, iThumbnailHeight, this);
    {
        PreparedCanvas canvas;
        canvas.Prepare(layout.baseWidth, layout.baseHeight, qRgb(255, 255, 255));
        if (!turn_.Wait(stopped)) return;
        Synchronize([&] {
            ImageView& view = *Form()->ImageEnView1;
            view.Clear();
            canvas.Install(view.IEBitmap());
        });
        turn_.Done();
    }   // the picture the canvas replaced is freed here, off the UI thread

    const int32_t listed = int32_t(iFilesList.size());
    WalkCells(layout, [&](int32_t X, int32_t Y) {
        i = CheckedAdd(i, 1);
        if (i < listed) {
            iFilename = iFilesList.at(i);
            if (!Terminated() && FileExists(iFilename)) {
                Bitmap iIEBitmap;
                iMaxX = cellBoxX;
                iMaxY = iThumbnailHeight;
                if (cells.Take(i, iIEBitmap, stopped) && !Terminated()) {
                    Synchronize([&] {
                        DrawCellStep(*Form(), {&iIEBitmap, X, Y, iMaxX, iMaxY, i, iFilename, layout.baseWidth,
                                               layout.baseHeight, QStringLiteral("Size: ")});
                    });
                }
            }
        }
        return i + 1 < listed;
    });
}

} // namespace qm
