// A CMYK cell averaged before its colour transform against the order the general decoder
// keeps (every pixel converted, then averaged): the same size, the same colours where the
// ink is even, and near them across edges and gradients.
// libvips (through glib) first: glib names struct members "signals", which Qt defines away.
#include <vips/vips.h>

#include "imaging/PictureHelpers.h"
#include "imaging/decode/CmykFit.h"
#include "imaging/decode/CmykTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Four quadrants of even ink, the lower half crossed by a band whose ink runs across it, and a
// one-pixel line: as stored, with the ink inverted when `inverted`.
std::vector<uint8_t> Ink(int w, int h, bool inverted)
{
    const uint8_t quads[4][4] = {{0, 180, 160, 0}, {170, 20, 190, 10}, {200, 150, 0, 30}, {10, 25, 200, 60}};
    std::vector<uint8_t> ink(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &ink[(size_t(y) * w + x) * 4];
            const uint8_t* q = quads[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
            std::copy(q, q + 4, p);
            if (y >= 3 * h / 4 && y < 3 * h / 4 + h / 10) {
                p[0] = uint8_t(255 * x / (w - 1));
                p[3] = uint8_t(80 * y / (h - 1));
            }
            if (x == w / 3) p[1] = 120;
            if (inverted)
                for (int k = 0; k < 4; ++k) p[k] = uint8_t(255 - p[k]);
        }
    return ink;
}

// Every pixel converted, then ResampleNone.
qm::Bitmap ConvertFirst(const std::vector<uint8_t>& ink, int w, int h, int fw, int fh, bool inverted,
                        const std::shared_ptr<void>& transform)
{
    qm::Bitmap rgb;
    rgb.Allocate(w, h);
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        std::copy_n(&ink[size_t(y) * w * 4], row.size(), row.begin());
        if (inverted)
            for (uint8_t& v : row) v = uint8_t(255 - v);
        qm::CmykToRgb(transform, row.data(), rgb.ScanLine(y), size_t(w));
    }
    return qm::ResampleNone(rgb, fw, fh);
}

}   // namespace

TEST(CmykFit, AveragedInkGivesTheColoursOfAveragedRgb)
{
    const auto transform = qm::CmykTransformFor({});
    ASSERT_TRUE(transform);
    struct Case {
        int w, h, fw, fh;
    };
    const Case cases[] = {
        {500, 375, 240, 180},                     // a 12 MP photo's 1/8 into the tile
        {203, 151, 50, 37},                       // odd sizes, about 4 source pixels a cell
        {203, 151, 203, 100},                     // one side kept
        {301, 200, 120, 200}, {97, 61, 96, 60},   // almost none
        {40, 30, 1, 1},
    };
    for (const bool inverted : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.w << " x " << c.h << " to " << c.fw << " x " << c.fh << (inverted ? ", inverted" : ""));
            const std::vector<uint8_t> ink = Ink(c.w, c.h, inverted);
            qm::CmykFit fit(c.w, c.h, c.fw, c.fh);
            for (int y = 0; y < c.h; ++y) fit.AddRow(y, &ink[size_t(y) * c.w * 4]);
            qm::Bitmap ours;
            fit.Finish(transform, inverted, ours);
            const qm::Bitmap reference = ConvertFirst(ink, c.w, c.h, c.fw, c.fh, inverted, transform);
            ASSERT_EQ(ours.Width(), c.fw);
            ASSERT_EQ(ours.Height(), c.fh);
            int largest = 0, flatLargest = 0;
            for (int y = 0; y < c.fh; ++y)
                for (int x = 0; x < c.fw; ++x)
                    for (int k = 0; k < 3; ++k) {
                        const int d =
                            std::abs(int(ours.ScanLine(y)[3 * x + k]) - int(reference.ScanLine(y)[3 * x + k]));
                        largest = std::max(largest, d);
                        // Well inside a quadrant, away from the band and the line.
                        const double fx = (x + 0.5) / c.fw, fy = (y + 0.5) / c.fh;
                        const bool flat = std::abs(fx - 0.5) > 0.1 && std::abs(fx - 1.0 / 3) > 0.1 && fx > 0.05 &&
                            fx < 0.95 && fy > 0.05 && fy < 0.45;
                        if (flat) flatLargest = std::max(flatLargest, d);
                    }
            // The transform is not linear: a pixel across an edge between two saturated inks
            // mixes to a colour up to 25 levels from the mix of their colours (on photos, whose
            // 1/8 pixels are block averages of the ink already, at most 10: bench_cmyk_fit).
            // A tap or a band out of place moves an edge, a difference of 100 and more.
            EXPECT_LE(largest, 32);
            EXPECT_LE(flatLargest, 1);
        }
}
