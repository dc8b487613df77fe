#include "render/ThumbnailCell.h"

#include "imaging/PictureHelpers.h"
#include "platform/Error.h"
#include "render/DecodedCache.h"
#include "render/Layout.h"

namespace qm {

void RenderThumbnailCell(DecodedCache& cache, Bitmap& out, const QString& path, int boxWidth, int boxHeight)
{
    // The decoded picture may serve a larger box than this one: the thumbnail's own fit
    // resamples it down, so a new layout of decoded photos costs no decode.
    // Made from the cached picture itself, which is never copied.
    const std::shared_ptr<const Bitmap> decoded = cache.Get(path, boxWidth, boxHeight);
    if (decoded->IsEmpty()) {
        out = Bitmap();
        return;
    }
    ThumbnailStyle style;
    style.blurRadius = kBlurRadius;
    style.shadowOffset = kShadowOffset;
    try {
        MakeThumbnailFrom(*decoded, out, boxWidth, boxHeight, style);
    } catch (...) {
        throw Error(QString::fromLatin1(kConvertError));
    }
}

}   // namespace qm
