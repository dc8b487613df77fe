/*
 * Tests a 24-bit picture buffer with an optional alpha plane, and the 32-bit arithmetic helpers
 * that throw where the plain operators would overflow. The bitmap tests go from allocation and
 * resizing, through storage reuse and clipped copying, to the QImage forms: View shares the
 * bitmap's pixels, while ToImage and OnBackground merge any alpha onto a solid colour. Colours are
 * picked so that a moved, skipped or stale pixel reads back as a different value.
 */
#include "platform/Bitmap.h"
#include "platform/CheckedMath.h"
#include "platform/Error.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace qm;

TEST(Bitmap, AllocateResizeAndRefuseBadSizes)
{
    Bitmap b;
    // Five pixels take 15 bytes, so a stride that is a multiple of 4 has to pad the row; a width
    // of 4 would not test that.
    b.Allocate(5, 3, PixelFormat::ie24RGB, qRgb(1, 2, 3), 255);
    EXPECT_FALSE(b.HasAlpha());
    EXPECT_EQ(b.RowStride() % 4, 0);
    EXPECT_EQ(b.Pixel(4, 2), qRgb(1, 2, 3));
    b.SetPixel(0, 0, qRgb(9, 9, 9));
    // Content stays at the anchored corner; the new area is filled.
    Bitmap r = b;
    // Anchored right and bottom, the old picture moves by 7 - 5 = 2 columns and 4 - 3 = 1 row: old
    // (0, 0) lands on (2, 1) and old (4, 2) on (6, 3).
    r.Resize(7, 4, qRgb(255, 0, 0), 255, HAnchor::iehRight, VAnchor::ievBottom);
    EXPECT_EQ(r.Pixel(2, 1), qRgb(9, 9, 9));
    EXPECT_EQ(r.Pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(r.Pixel(6, 3), qRgb(1, 2, 3));
    // In the last size each side fits an int but the product, 40,000,000,000 pixels, does not fit
    // 32 bits.
    for (QSize bad : {QSize(-1, 5), QSize(5, -1), QSize(200000, 200000)}) {
        Bitmap c(2, 2);
        EXPECT_THROW(c.Allocate(bad.width(), bad.height()), Error);
        EXPECT_THROW(c.Resize(bad.width(), bad.height(), 0, 255), Error);
        EXPECT_EQ(c.Width(), 2) << "a refused size leaves the bitmap as it was";
    }
    // Reads outside the bitmap give opaque white and do not throw; column 5 is the first one past
    // a 5-pixel row.
    EXPECT_EQ(b.Pixel(-1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(b.Pixel(5, 0), 0xFFFFFFFFu);
}

// Every byte of a made picture is set, the rows' padding too, whether its storage is new or
// reused (neither is zeroed first); reusing keeps the storage while it is large enough.
TEST(Bitmap, MadeAgainInItsOwnStorageEveryByteIsSet)
{
    // Reads raw bytes, because Pixel cannot see the padding. The bytes of a pixel run red, green,
    // blue, and the padding after the last pixel must be zero.
    const auto everyByteIs = [](const Bitmap& b, QRgb fill) {
        for (int y = 0; y < b.Height(); ++y) {
            const uint8_t* row = b.ScanLine(y);
            for (int x = 0; x < b.Width(); ++x)
                if (row[3 * x] != qRed(fill) || row[3 * x + 1] != qGreen(fill) || row[3 * x + 2] != qBlue(fill))
                    return false;
            for (int k = b.Width() * 3; k < b.RowStride(); ++k)
                if (row[k] != 0) return false;
        }
        return true;
    };
    Bitmap b;
    // The last argument reserves 18000 bytes, more than 101 x 50 needs. A row holds 303 colour
    // bytes, so there is padding to check too.
    b.Reallocate(101, 50, qRgb(200, 10, 30), 120 * 50 * 3);
    EXPECT_TRUE(everyByteIs(b, qRgb(200, 10, 30)));
    // Dirties the whole storage, padding included, so that a byte the next Reallocate skips shows
    // up as 0x5a.
    for (int y = 0; y < b.Height(); ++y) std::memset(b.ScanLine(y), 0x5a, size_t(b.RowStride()));
    b.AllocateAlpha(7);
    const uint8_t* storage = b.ScanLine(0);
    struct Case {
        const char* name;
        int w, h;
        bool sameStorage;
    };
    // The order matters: the last case moves to new storage, after which the saved pointer is no
    // longer the bitmap's. 115 x 51 needs 348 x 51 = 17748 bytes, which fits the 18000 reserved
    // but not the 15200 of the first picture.
    const Case cases[] = {
        {"smaller", 37, 21, true},
        {"larger within the room made", 115, 51, true},
        {"beyond it", 400, 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.Reallocate(c.w, c.h, qRgb(255, 255, 255));
        EXPECT_EQ(b.Width(), c.w);
        EXPECT_EQ(b.Height(), c.h);
        EXPECT_FALSE(b.HasAlpha());
        EXPECT_EQ(b.ScanLine(0) == storage, c.sameStorage);
        EXPECT_TRUE(everyByteIs(b, qRgb(255, 255, 255)));
    }
    Bitmap fresh;
    fresh.Allocate(33, 9, PixelFormat::ie24RGB, qRgb(1, 2, 3), 255);
    EXPECT_TRUE(everyByteIs(fresh, qRgb(1, 2, 3)));
    EXPECT_THROW(b.Reallocate(-1, 4), Error);
}

TEST(Bitmap, ClippedCopyNeverTouchesOutsideEitherBitmap)
{
    Bitmap src(4, 4, qRgb(10, 20, 30));
    // The first four numbers are the destination rectangle, the next four the source. With {0, 0,
    // 9, 9, -3, -3, 9, 9} source column 0 lands on destination column 3, leaving columns and rows
    // 3 to 5, so 9 pixels. In the last case the source span ends at INT32_MIN + INT32_MAX = -1,
    // left of the picture, so nothing is painted.
    struct Case {
        int dx, dy, dw, dh, sx, sy, sw, sh;
        int painted;   // pixels of the 6 x 6 destination that change
    } cases[] = {
        {0, 0, 4, 4, 0, 0, 4, 4, 16},        {4, 4, 4, 4, 0, 0, 4, 4, 4},
        {-2, -2, 4, 4, 0, 0, 4, 4, 4},       {0, 0, 4, 4, 2, 2, 4, 4, 4},
        {0, 0, 9, 9, -3, -3, 9, 9, 9},       {0, 0, 2, 3, 0, 0, 4, 4, 6},
        {10, 10, 4, 4, 0, 0, 4, 4, 0},       {0, 0, -4, 4, 0, 0, 4, 4, 0},
        {INT32_MAX, 0, 4, 4, 0, 0, 4, 4, 0}, {0, 0, INT32_MAX, INT32_MAX, INT32_MIN, 0, INT32_MAX, 4, 0},
    };
    for (const Case& c : cases) {
        Bitmap dst(6, 6, qRgb(0, 0, 0));
        src.RenderToTIEBitmapEx(dst, c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh);
        int painted = 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) painted += dst.Pixel(x, y) != qRgb(0, 0, 0);
        EXPECT_EQ(painted, c.painted) << c.dx << "," << c.dy << " " << c.sx << "," << c.sy;
    }
}

TEST(Bitmap, ViewSharesPixelsAndRoundTripsThroughQImage)
{
    Bitmap b(3, 2, qRgb(0, 0, 0));
    b.SetPixel(2, 1, qRgb(200, 100, 50));
    // The view points into b's own storage, so b has to outlive it. constBits is used below
    // because bits() could detach the image and return a copy.
    const QImage view = b.View();
    EXPECT_EQ(view.constBits(), b.ScanLine(0));
    EXPECT_EQ(view.pixel(2, 1), qRgb(200, 100, 50));
    EXPECT_TRUE(Bitmap::FromImage(b.ToImage()) == b);
}

TEST(CheckedMath, RaisesInsteadOfWrapping)
{
    EXPECT_EQ(CheckedAdd(2, 3), 5);
    EXPECT_EQ(CheckedMul(-4, 5), -20);
    // Division truncates towards zero: -3.5 becomes -3, not -4.
    EXPECT_EQ(CheckedDiv(-7, 2), -3);
    EXPECT_THROW(CheckedAdd(INT32_MAX, 1), ArithmeticError);
    EXPECT_THROW(CheckedSub(INT32_MIN, 1), ArithmeticError);
    // The product is 2^32, which would wrap to exactly 0 in 32 bits and so look like a valid
    // result.
    EXPECT_THROW(CheckedMul(65536, 65536), ArithmeticError);
    EXPECT_THROW(CheckedDiv(1, 0), ArithmeticError);
    EXPECT_THROW(CheckedDiv(INT32_MIN, -1), ArithmeticError);
}

TEST(Bitmap, ImagesForScreenAndPaperAreOnWhite)
{
    // Under full transparency a decoder leaves black (or anything): what leaves this layer for
    // the screen or paper is merged onto white.
    Bitmap b(3, 1, qRgb(0, 0, 0));
    b.SetPixel(2, 0, qRgb(200, 100, 50));
    b.AllocateAlpha(255);
    b.AlphaLine(0)[0] = 0;
    // Black at alpha 128 keeps 127/255 of the white behind it, which gives the 127 expected below.
    b.AlphaLine(0)[1] = 128;
    const QImage image = b.ToImage();
    EXPECT_FALSE(image.hasAlphaChannel());
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(127, 127, 127));
    EXPECT_EQ(image.pixel(2, 0), qRgb(200, 100, 50));
    EXPECT_EQ(b.OnBackground(qRgb(0, 0, 255)).pixel(0, 0), qRgb(0, 0, 255));
    // Without alpha: the pixels as they are, and no copy.
    Bitmap opaque(2, 2, qRgb(1, 2, 3));
    EXPECT_EQ(opaque.OnBackground(qRgb(255, 255, 255)).constBits(), opaque.ScanLine(0));
    EXPECT_EQ(opaque.ToImage().pixel(1, 1), qRgb(1, 2, 3));
}
