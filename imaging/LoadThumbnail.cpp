#include "imaging/LoadThumbnail.h"

namespace qm {

bool LoadThumbnail(Bitmap& out, const QString& fileName, int boxWidth, int boxHeight, bool adjustOrientation,
                   ThumbnailStyle style)
{
    IOParams params;
    if (!LoadImageForDisplay(out, fileName, boxWidth, boxHeight, adjustOrientation, &params)) return false;
    style.fitFromWidth = params.OriginalWidth;
    style.fitFromHeight = params.OriginalHeight;
    MakeThumbnail(out, boxWidth, boxHeight, style);
    return true;
}

}   // namespace qm
