/*
 * Holds a picture as rows of three bytes per pixel, red first, each row padded to a multiple of
 * four bytes, with an optional unpadded alpha plane of one byte per pixel. Sizes are checked
 * before storage is touched, and new pixels are then filled so that padding is defined too.
 * Resizing builds a second bitmap, copies the overlap through the clipped block copy and moves the
 * result in. QImage is the exchange format, either sharing these pixels or owning a copy.
 */
#include "platform/Bitmap.h"

#include "platform/Error.h"

#include <algorithm>
#include <cstring>

namespace qm {

namespace {

// Rounds the row up to four bytes: width 5 needs 15 bytes and gets 16, width 4 needs 12 and stays
// at 12.
int StrideFor(int width) { return int((int64_t(width) * 3 + 3) & ~int64_t(3)); }

// Zero sides pass, giving an empty bitmap. Callers run this before changing any member, so a
// refused size leaves the old picture in place.
void CheckSize(int w, int h)
{
    if (w < 0 || h < 0) throw Error(QStringLiteral("Invalid bitmap size %1 x %2").arg(w).arg(h));
    if (int64_t(w) * int64_t(h) > kMaxPixels) throw Error(QStringLiteral("Bitmap too large: %1 x %2").arg(w).arg(h));
}

void FillRow(uint8_t* row, int width, QRgb c)
{
    const uint8_t r = uint8_t(qRed(c)), g = uint8_t(qGreen(c)), b = uint8_t(qBlue(c));
    // A grey has three equal bytes, so one memset covers the row.
    if (r == g && g == b) {
        std::memset(row, r, size_t(width) * 3);
        return;
    }
    for (int x = 0; x < width; ++x) {
        row[3 * x] = r;
        row[3 * x + 1] = g;
        row[3 * x + 2] = b;
    }
}

}   // namespace

Bitmap::Bitmap(int width, int height, QRgb fill) { Allocate(width, height, PixelFormat::ie24RGB, fill, 255); }

// The pixel storage is obtained before any member changes, so running out of memory there keeps
// the old picture. The format argument is ignored, and alpha 255 means no alpha plane at all.
void Bitmap::Allocate(int w, int h, PixelFormat, QRgb fill, int alpha)
{
    CheckSize(w, h);
    decltype(pixels_) pixels;
    const int stride = StrideFor(w);
    try {
        pixels.resize(size_t(stride) * size_t(h));
    } catch (const std::bad_alloc&) {
        throw Error(QStringLiteral("Out of memory for a bitmap of %1 x %2").arg(w).arg(h));
    }
    width_ = w;
    height_ = h;
    stride_ = stride;
    pixels_.swap(pixels);
    alpha_.clear();
    origin_.reset();
    Fill(fill);
    if (alpha != 255) AllocateAlpha(uint8_t(std::clamp(alpha, 0, 255)));
}

// Reuses the present storage when its capacity suffices; reserveBytes counts only when a larger
// buffer must be made.
void Bitmap::Reallocate(int w, int h, QRgb fill, size_t reserveBytes)
{
    CheckSize(w, h);
    const int stride = StrideFor(w);
    const size_t bytes = size_t(stride) * size_t(h);
    if (bytes > pixels_.capacity()) {
        decltype(pixels_) pixels;
        try {
            pixels.reserve(std::max(bytes, reserveBytes));
        } catch (const std::bad_alloc&) {
            throw Error(QStringLiteral("Out of memory for a bitmap of %1 x %2").arg(w).arg(h));
        }
        pixels_.swap(pixels);
    }
    pixels_.resize(bytes);
    width_ = w;
    height_ = h;
    stride_ = stride;
    // Swapping with a temporary gives the alpha memory back, where clear() would keep its
    // capacity.
    decltype(alpha_)().swap(alpha_);
    origin_.reset();
    Fill(fill);
}

void Bitmap::AllocateAlpha(uint8_t value) { alpha_.assign(size_t(width_) * size_t(height_), value); }

void Bitmap::Fill(QRgb colour)
{
    origin_.reset();
    if (IsEmpty()) return;
    // Whole rows, padding included: new storage is not zeroed, and no byte of it stays unset.
    uint8_t* first = ScanLine(0);
    FillRow(first, width_, colour);
    // Undo copies write whole rows, so these bytes reach the disk as well.
    std::memset(first + size_t(width_) * 3, 0, size_t(stride_) - size_t(width_) * 3);
    for (int y = 1; y < height_; ++y) std::memcpy(ScanLine(y), first, size_t(stride_));
}

void Bitmap::Resize(int w, int h, QRgb fill, int alpha, HAnchor ha, VAnchor va)
{
    CheckSize(w, h);
    Bitmap out;
    out.Allocate(w, h, PixelFormat::ie24RGB, fill, 255);
    if (HasAlpha() || alpha != 255) out.AllocateAlpha(uint8_t(std::clamp(alpha, 0, 255)));
    auto offset = [](int oldSide, int newSide, int anchor) {
        // anchor 0 = left/top, 1 = centre, 2 = right/bottom
        if (anchor == 0) return 0;
        // Division truncates towards zero: 10 to 15 gives 2, adding two columns left and three
        // right; 10 to 5 gives -2, cutting two left and three right.
        if (anchor == 1) return (newSide - oldSide) / 2;
        return newSide - oldSide;
    };
    const int dx = offset(width_, w, int(ha));
    const int dy = offset(height_, h, int(va));
    RenderToTIEBitmapEx(out, dx, dy, width_, height_, 0, 0, width_, height_);
    // Must follow the block copy, which set the copied area's alpha to 255; that value stays right
    // when the old picture had no alpha.
    if (HasAlpha() && out.HasAlpha()) {
        for (int y = std::max(0, dy); y < std::min(h, dy + height_); ++y) {
            const int x0 = std::max(0, dx), x1 = std::min(w, dx + width_);
            if (x1 > x0) std::memcpy(out.AlphaLine(y) + x0, AlphaLine(y - dy) + (x0 - dx), size_t(x1 - x0));
        }
    }
    *this = std::move(out);
}

// Copies without scaling, using the smaller of the two rectangles. Source and destination memory
// must not overlap, because rows go through memcpy.
void Bitmap::RenderToTIEBitmapEx(Bitmap& dest, int destX, int destY, int destW, int destH, int srcX, int srcY, int srcW,
                                 int srcH) const
{
    // Work in 64 bits so that no combination of arguments can wrap.
    int64_t w = std::min<int64_t>(destW, srcW);
    int64_t h = std::min<int64_t>(destH, srcH);
    int64_t sx = srcX, sy = srcY, dx = destX, dy = destY;
    // Clip against the source.
    if (sx < 0) {
        // Both origins move together: srcX -3 with width 10 becomes source 0, destination three
        // further right, width 7.
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    w = std::min<int64_t>(w, width_ - sx);
    h = std::min<int64_t>(h, height_ - sy);
    // Clip against the destination.
    if (dx < 0) {
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    w = std::min<int64_t>(w, dest.width_ - dx);
    h = std::min<int64_t>(h, dest.height_ - dy);
    if (w <= 0 || h <= 0) return;
    for (int64_t y = 0; y < h; ++y) {
        std::memcpy(dest.ScanLine(int(dy + y)) + dx * 3, ScanLine(int(sy + y)) + sx * 3, size_t(w) * 3);
        if (dest.HasAlpha()) std::memset(dest.AlphaLine(int(dy + y)) + dx, 255, size_t(w));
    }
}

// Outside the picture the answer is opaque white, which a caller cannot tell from a white pixel.
QRgb Bitmap::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFFu;
    const uint8_t* p = ScanLine(y) + 3 * x;
    return qRgb(p[0], p[1], p[2]);
}

void Bitmap::SetPixel(int x, int y, QRgb c)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* p = ScanLine(y) + 3 * x;
    p[0] = uint8_t(qRed(c));
    p[1] = uint8_t(qGreen(c));
    p[2] = uint8_t(qBlue(c));
}

// The image borrows this bitmap's memory, so it must not be used after the bitmap is destroyed or
// its storage replaced.
QImage Bitmap::View() const
{
    if (IsEmpty()) return QImage();
    return QImage(pixels_.data(), width_, height_, stride_, QImage::Format_RGB888);
}

Bitmap Bitmap::FromImage(const QImage& image)
{
    Bitmap b;
    if (image.isNull()) return b;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    b.Allocate(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y) std::memcpy(b.ScanLine(y), rgb.constScanLine(y), size_t(rgb.width()) * 3);
    // The image's format decides this, so a fully opaque picture with an alpha channel still gets
    // a plane.
    if (image.hasAlphaChannel()) {
        b.AllocateAlpha(255);
        const QImage a = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < a.height(); ++y) {
            const QRgb* src = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            uint8_t* dst = b.AlphaLine(y);
            for (int x = 0; x < a.width(); ++x) dst[x] = uint8_t(qAlpha(src[x]));
        }
    }
    return b;
}

// Both branches return an image with its own pixels, hence the copy of the view.
QImage Bitmap::ToImage() const { return HasAlpha() ? OnBackground(qRgb(255, 255, 255)) : View().copy(); }

// Without alpha the result is the borrowed view, with the same lifetime limit.
QImage Bitmap::OnBackground(QRgb background) const
{
    if (!HasAlpha()) return View();
    QImage out(width_, height_, QImage::Format_RGB888);
    if (out.isNull()) return out;
    const int bg[3] = {qRed(background), qGreen(background), qBlue(background)};
    for (int y = 0; y < height_; ++y) {
        const uint8_t* p = ScanLine(y);
        const uint8_t* a = AlphaLine(y);
        uchar* o = out.scanLine(y);
        for (int x = 0; x < width_; ++x) {
            const int k = a[x];
            // Adding 127 rounds to nearest: 201 at alpha 128 over 255 gives 58240 / 255 = 228,
            // where plain division would give 227.
            for (int c = 0; c < 3; ++c) o[3 * x + c] = uchar((p[3 * x + c] * k + bg[c] * (255 - k) + 127) / 255);
        }
    }
    return out;
}

// Padding is left out of the comparison. A missing alpha plane differs from one filled with 255,
// though both look opaque.
bool Bitmap::operator==(const Bitmap& o) const
{
    if (width_ != o.width_ || height_ != o.height_ || alpha_ != o.alpha_) return false;
    for (int y = 0; y < height_; ++y)
        if (std::memcmp(ScanLine(y), o.ScanLine(y), size_t(width_) * 3) != 0) return false;
    return true;
}

}   // namespace qm
