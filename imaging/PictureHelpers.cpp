#include "imaging/PictureHelpers.h"

#include "imaging/SoftShadow.h"
#include "imaging/decode/Decode.h"
#include "platform/CheckedMath.h"
#include "platform/Error.h"

#include <cstdlib>

namespace qm {

namespace {

// num / den rounded to the nearest integer, halves to even (den > 0, num >= 0).
int64_t RoundHalfEven(int64_t num, int64_t den)
{
    const int64_t q = num / den, r = num % den;
    if (2 * r > den || (2 * r == den && (q & 1))) return q + 1;
    return q;
}

// Largest size with the picture's aspect ratio inside maxW x maxH.
void FitSize(int w, int h, int maxW, int maxH, int* fw, int* fh)
{
    if (int64_t(maxW) * h <= int64_t(maxH) * w) {   // the width limits
        *fw = maxW;
        *fh = int(RoundHalfEven(int64_t(h) * maxW, w));
    } else {
        *fh = maxH;
        *fw = int(RoundHalfEven(int64_t(w) * maxH, h));
    }
    // A 30000 x 1 strip still gives a picture one pixel high.
    *fw = std::max(*fw, 1);
    *fh = std::max(*fh, 1);
}

// Drops the alpha plane, merging the picture onto the background where it is transparent.
void FlattenAlpha(Bitmap& bitmap, QRgb background)
{
    if (!bitmap.HasAlpha()) return;
    const int bg[3] = {qRed(background), qGreen(background), qBlue(background)};
    for (int y = 0; y < bitmap.Height(); ++y) {
        uint8_t* p = bitmap.ScanLine(y);
        const uint8_t* a = bitmap.AlphaLine(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            const int alpha = a[x];
            if (alpha == 255) continue;
            for (int c = 0; c < 3; ++c)
                p[3 * x + c] = uint8_t((p[3 * x + c] * alpha + bg[c] * (255 - alpha) + 127) / 255);
        }
    }
    bitmap.ConvertTo24Bit();
}

// The outline of the picture's w x h at the top left.
void DrawOutline(Bitmap& bitmap, int w, int h, QRgb colour)
{
    for (int x = 0; x < w; ++x) {
        bitmap.SetPixel(x, 0, colour);
        bitmap.SetPixel(x, h - 1, colour);
    }
    for (int y = 0; y < h; ++y) {
        bitmap.SetPixel(0, y, colour);
        bitmap.SetPixel(w - 1, y, colour);
    }
}

// The box left inside border and shadow; raises qm::Error when there is none.
void InnerBox(int boxWidth, int boxHeight, const ThumbnailStyle& style, int* maxW, int* maxH)
{
    const int room = style.shadow ? ShadowRoom(style.blurRadius, style.shadowOffset) : 0;
    *maxW = CheckedSub(boxWidth, room);
    *maxH = CheckedSub(boxHeight, room);
    if (*maxW < 1 || *maxH < 1)
        throw Error(QStringLiteral("The box %1 x %2 leaves no room for a thumbnail").arg(boxWidth).arg(boxHeight));
}

// The size the picture takes in the thumbnail, and whether it is resampled to get it.
struct PictureFit {
    int width = 0, height = 0;
    bool resample = false;
};
PictureFit FitPicture(int w, int h, int maxW, int maxH, const ThumbnailStyle& style)
{
    int fw = 0, fh = 0;
    const bool fromFile = style.fitFromWidth > 0 && style.fitFromHeight > 0;
    FitSize(fromFile ? style.fitFromWidth : w, fromFile ? style.fitFromHeight : h, maxW, maxH, &fw, &fh);
    PictureFit f;
    f.resample = style.stretch ? (fw != w || fh != h) : w > fw;
    f.width = f.resample ? fw : w;
    f.height = f.resample ? fh : h;
    return f;
}

bool HasShadow(const ThumbnailStyle& style)
{
    return style.shadow && ShadowGrowth(style.blurRadius, style.shadowOffset) > 0;
}

// An opaque picture made into its shadowed thumbnail in a new bitmap of the final size: the
// picture resampled (or copied) straight to the top left, outlined, the shadow painted round it.
Bitmap ComposeShadowed(const Bitmap& picture, const PictureFit& fit, const ThumbnailStyle& style)
{
    const int grow = ShadowGrowth(style.blurRadius, style.shadowOffset);
    Bitmap out;
    out.Allocate(CheckedAdd(fit.width, grow), CheckedAdd(fit.height, grow), PixelFormat::ie24RGB, style.background);
    if (fit.resample) ResampleInto(picture, out, 0, 0, fit.width, fit.height);
    else picture.RenderToTIEBitmapEx(out, 0, 0, fit.width, fit.height, 0, 0, fit.width, fit.height);
    if (style.border) DrawOutline(out, fit.width, fit.height, style.borderColor);
    PaintSoftShadow(out, fit.width, fit.height, style.blurRadius, style.shadowOffset, style.shadowColor,
                    style.background);
    return out;
}

}   // namespace

bool LoadImageForDisplay(Bitmap& target, const QString& fileName, int boxWidth, int boxHeight, bool adjustOrientation,
                         IOParams* params)
{
    DecodeRequest request = DecodeRequest::File(fileName, DecodePurpose::Viewer, QSize(boxWidth, boxHeight));
    request.upright = adjustOrientation;
    DecodeResult decoded = Decode(request);
    if (params) {
        params->TooLarge = decoded.status == DecodeStatus::TooLarge;
        params->Error = decoded.reason;
        params->NeededBytes = decoded.neededBytes;
        params->AllowedBytes = decoded.allowedBytes;
        if (decoded.Ok()) {
            params->Filename = fileName;
            params->FileType = decoded.fileType;
            params->OriginalWidth = decoded.fullSize.width();
            params->OriginalHeight = decoded.fullSize.height();
        }
    }
    if (!decoded.Ok()) {
        target.Clear();
        return false;
    }
    target = std::move(decoded.picture);
    return true;
}

int ShadowRoom(int blurRadius, int shadowOffset)
{
    const int room = CheckedAdd(CheckedMul(2, std::abs(shadowOffset)), CheckedMul(5, blurRadius));
    return std::max(room, 1);
}

void MakeThumbnail(Bitmap& bitmap, int boxWidth, int boxHeight, const ThumbnailStyle& style)
{
    int maxW = 0, maxH = 0;
    InnerBox(boxWidth, boxHeight, style, &maxW, &maxH);
    FlattenAlpha(bitmap, style.background);
    if (bitmap.IsEmpty()) return;   // nothing read: fits to nothing

    const PictureFit fit = FitPicture(bitmap.Width(), bitmap.Height(), maxW, maxH, style);
    if (HasShadow(style)) {
        const Bitmap picture = std::move(bitmap);
        bitmap = ComposeShadowed(picture, fit, style);
        return;
    }
    if (fit.resample) bitmap = ResampleNone(bitmap, fit.width, fit.height);
    if (style.border) DrawOutline(bitmap, bitmap.Width(), bitmap.Height(), style.borderColor);
}

void MakeThumbnailFrom(const Bitmap& source, Bitmap& out, int boxWidth, int boxHeight, const ThumbnailStyle& style)
{
    if (source.HasAlpha() || !HasShadow(style)) {
        Bitmap made = source;
        MakeThumbnail(made, boxWidth, boxHeight, style);
        out = std::move(made);
        return;
    }
    int maxW = 0, maxH = 0;
    InnerBox(boxWidth, boxHeight, style, &maxW, &maxH);
    if (source.IsEmpty()) {
        out = Bitmap();
        return;
    }
    out = ComposeShadowed(source, FitPicture(source.Width(), source.Height(), maxW, maxH, style), style);
}

}   // namespace qm
