// Plain pixel resampling made row by row (into a rectangle of a larger picture, or straight from
// a decoder's scanlines) gives the very pixels of the plain two-pass resampling with a
// full-size intermediate, on sizes that hit every kind of tap: odd ratios, wide boxes, one
// pixel, enlarging, one axis unchanged.
#include "imaging/PictureHelpers.h"
#include "imaging/decode/CellDecode.h"
#include "platform/Error.h"
#include "tests/support/PictureFolder.h"

#include <QImage>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <vector>

using qm::Bitmap;

namespace {

// Source pixel j's weight for destination i, in 1/16384: the share of i's span it covers,
// rounded cumulatively so that a pixel's weights add up to exactly 16384. Enlarging takes the
// pixel under the centre.
std::vector<std::pair<int, int>> Weights(int src, int dst, int i)
{
    if (dst >= src) return {{int((int64_t(2 * i + 1) * src) / (int64_t(2) * dst)), 16384}};
    std::vector<std::pair<int, int>> w;
    const int64_t lo = int64_t(i) * src, hi = int64_t(i + 1) * src;
    int64_t covered = 0;
    int given = 0;
    for (int j = int(lo / dst); j <= int((hi - 1) / dst); ++j) {
        covered += std::min<int64_t>(hi, int64_t(j + 1) * dst) - std::max<int64_t>(lo, int64_t(j) * dst);
        const int upto = int((covered * 16384 + src / 2) / src);
        w.push_back({j, upto - given});
        given = upto;
    }
    return w;
}

// The two passes the plain way: every row across into a full intermediate, then down.
Bitmap Reference(const Bitmap& s, int dw, int dh)
{
    const int sw = s.Width(), sh = s.Height();
    std::vector<uint8_t> mid(size_t(dw) * 3 * size_t(sh));
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < dw; ++x)
            for (int c = 0; c < 3; ++c) {
                int v = 8192;
                for (const auto& [j, w] : Weights(sw, dw, x)) v += w * s.ScanLine(y)[3 * j + c];
                mid[(size_t(y) * dw + x) * 3 + c] = uint8_t(v >> 14);
            }
    Bitmap out(dw, dh);
    for (int y = 0; y < dh; ++y)
        for (int i = 0; i < dw * 3; ++i) {
            int v = 8192;
            for (const auto& [j, w] : Weights(sh, dh, y)) v += w * mid[size_t(j) * dw * 3 + i];
            out.ScanLine(y)[i] = uint8_t(v >> 14);
        }
    return out;
}

Bitmap Noise(int w, int h, quint32 seed)
{
    QRandomGenerator random(seed);
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * 3; ++i) b.ScanLine(y)[i] = uint8_t(random.bounded(256));
    return b;
}

struct Sizes {
    int sw, sh, dw, dh;
};
const Sizes kSizes[] = {
    {1000, 750, 667, 500},   // a 1/4 decode of a 12 MP photo fitted to the grid's box
    {667, 500, 629, 472},    // that picture fitted inside border and shadow
    {1001, 333, 667, 222},   // odd, uneven ratios
    {500, 375, 212, 159},    // a tile
    {100, 61, 7, 5},         // wide boxes (more than four pixels a side)
    {10, 10, 3, 3},          // four pixels a side exactly
    {37, 23, 37, 11},        // width kept
    {37, 23, 11, 23},        // height kept
    {7, 5, 23, 17},          // enlarging
    {9, 40, 20, 13},         // wider and lower
    {1, 1, 5, 3},            // one pixel
    {9, 1, 1, 1},
};

}   // namespace

TEST(Resample, RowByRowGivesThePlainTwoPassPixels)
{
    quint32 seed = 1;
    for (const Sizes& c : kSizes) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        const Bitmap source = Noise(c.sw, c.sh, seed++);
        const Bitmap want = Reference(source, c.dw, c.dh);
        EXPECT_TRUE(qm::ResampleNone(source, c.dw, c.dh) == want);

        // Into a rectangle of a larger picture: the rest keeps its colour.
        Bitmap into(c.dw + 5, c.dh + 4, qRgb(1, 2, 3));
        qm::ResampleInto(source, into, 3, 2, c.dw, c.dh);
        bool same = true, rest = true;
        for (int y = 0; y < into.Height(); ++y)
            for (int x = 0; x < into.Width(); ++x) {
                const bool inside = x >= 3 && y >= 2 && x < 3 + c.dw && y < 2 + c.dh;
                if (inside) same = same && into.Pixel(x, y) == want.Pixel(x - 3, y - 2);
                else rest = rest && into.Pixel(x, y) == qRgb(1, 2, 3);
            }
        EXPECT_TRUE(same);
        EXPECT_TRUE(rest);
    }
    Bitmap small(4, 4);
    EXPECT_THROW(qm::ResampleInto(Noise(8, 8, 9), small, 1, 0, 4, 4), qm::Error);
    EXPECT_THROW(qm::ResampleInto(Bitmap(), small, 0, 0, 4, 4), qm::Error);
}

// A cell decoded with its fit made from the scanlines is the scaled decode resampled the plain
// way, whatever the photo's shape.
TEST(Resample, CellDecodeFitsFromTheScanlinesAsFromTheWholeDecode)
{
    qmtest::TempHome home;
    const QString dir = home.makeFolder(QStringLiteral("r"));
    struct Case {
        int w, h, boxW, boxH;
    };
    const Case cases[] = {{1600, 1200, 791, 500}, {1003, 771, 240, 190}, {1201, 1601, 300, 217}, {800, 97, 301, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH);
        QImage image(c.w, c.h, QImage::Format_RGB888);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) image.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 3) % 256, (x ^ y) % 256));
        const QString file = dir + QStringLiteral("/fit.jpg");
        ASSERT_TRUE(image.save(file, "JPEG", 90));

        qm::CellPicture cell;
        ASSERT_TRUE(qm::DecodePlainJpeg(file, c.boxW, c.boxH, cell));
        // The scaled decode alone: a box as large as the scaled picture takes no fit.
        int shrink = 8;
        while (
            shrink > 1 &&
            ((c.w + shrink - 1) / shrink < cell.picture.Width() || (c.h + shrink - 1) / shrink < cell.picture.Height()))
            shrink /= 2;
        qm::CellPicture scaled;
        ASSERT_TRUE(qm::DecodePlainJpeg(file, (c.w + shrink - 1) / shrink, (c.h + shrink - 1) / shrink, scaled));
        ASSERT_LT(cell.picture.Width(), scaled.picture.Width());
        EXPECT_TRUE(cell.picture == Reference(scaled.picture, cell.picture.Width(), cell.picture.Height()));
    }
}
