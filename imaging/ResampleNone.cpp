// Plain pixel resampling: each destination pixel is the area-weighted average of the source
// pixels under it when shrinking, and a repeated source pixel when enlarging. Separable, in
// fixed point, with no state shared between calls (the passes are RowResampler's).
#include "imaging/PictureHelpers.h"
#include "imaging/RowResampler.h"

#include "platform/Error.h"

namespace qm {

Bitmap ResampleNone(const Bitmap& source, int width, int height)
{
    if (width < 0 || height < 0) throw Error(QStringLiteral("Invalid resample size %1 x %2").arg(width).arg(height));
    Bitmap out;
    out.Allocate(width, height);
    if (source.IsEmpty() || width == 0 || height == 0) return out;
    ResampleInto(source, out, 0, 0, width, height);
    return out;
}

void ResampleInto(const Bitmap& source, Bitmap& dest, int x, int y, int width, int height)
{
    if (source.IsEmpty() || width < 1 || height < 1 || x < 0 || y < 0 || x > dest.Width() - width ||
        y > dest.Height() - height)
        throw Error(QStringLiteral("Invalid resample of %1 x %2 into %3 x %4 at %5, %6")
                        .arg(width)
                        .arg(height)
                        .arg(dest.Width())
                        .arg(dest.Height())
                        .arg(x)
                        .arg(y));
    RowResampler rows(source.Width(), source.Height(), width, height, dest.ScanLine(y) + 3 * x,
                      size_t(dest.RowStride()));
    for (int k = 0; k < source.Height() && !rows.Done(); ++k) rows.Push(source.ScanLine(k));
}

}   // namespace qm
