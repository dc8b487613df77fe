/*
 * Tries the bounded cell decode first and falls back to LoadImageForDisplay, then has
 * MakeThumbnail fit, shadow and outline the result as the style asks.
 */
#include "imaging/LoadThumbnail.h"

#include "imaging/decode/CellDecode.h"

namespace qm {

bool LoadThumbnail(Bitmap& out, const QString& fileName, int boxWidth, int boxHeight, bool adjustOrientation,
                   ThumbnailStyle style)
{
    CellPicture bounded;
    if (DecodeBoundedForBox(fileName, boxWidth, boxHeight, bounded)) {
        out = std::move(bounded.picture);
        // The reduced decode's rounded sides can distort the aspect ratio, so the file's own size
        // sets the fit.
        style.fitFromWidth = bounded.originalWidth;
        style.fitFromHeight = bounded.originalHeight;
    } else {
        IOParams params;
        if (!LoadImageForDisplay(out, fileName, boxWidth, boxHeight, adjustOrientation, &params)) return false;
        style.fitFromWidth = params.OriginalWidth;
        style.fitFromHeight = params.OriginalHeight;
    }
    MakeThumbnail(out, boxWidth, boxHeight, style);
    return true;
}

}   // namespace qm
