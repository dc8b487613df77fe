#include "render/ThumbnailCell.h"

#include "imaging/PictureHelpers.h"
#include "platform/Error.h"
#include "render/Layout.h"

namespace qm {

void RenderThumbnailCell(Bitmap& out, const QString& path, int boxWidth, int boxHeight)
{
    out = Bitmap();
    if (!LoadImageForDisplay(out, path, boxWidth, boxHeight, /*adjustOrientation=*/true)) {
        out = Bitmap();
        return;
    }
    ThumbnailStyle style;
    style.blurRadius = kBlurRadius;
    style.shadowOffset = kShadowOffset;
    try {
        MakeThumbnail(out, boxWidth, boxHeight, style);
    } catch (...) {
        throw Error(QString::fromLatin1(kConvertError));
    }
}

} // namespace qm

namespace qm {

ThumbnailCellRenderer& CellRenderer()
{
    static ThumbnailCellRenderer renderer = RenderThumbnailCell;
    return renderer;
}

} // namespace qm
