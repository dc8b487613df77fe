// Pictures the colour conversion leaves as they are (libvips knows no way from them, or they
// are called sRGB already) still come out as three bands, or four with alpha, of the same
// grey.
#include <vips/vips8>

#include "platform/ImageIO.h"
#include "platform/Srgb8.h"

#include <gtest/gtest.h>

#include <vector>

using vips::VImage;

namespace {

// black() gives one band of zeros, so linear() computes 0 * 1.0 + value for every pixel. Its
// result is floating point, which lets 65535 pass before the cast fixes the band format. The copy
// only retags the header: the pixel values stay as they are.
VImage Grey(double value, VipsBandFormat format, VipsInterpretation as)
{
    return VImage::black(5, 3).linear(1.0, value).cast(format).copy(VImage::option()->set("interpretation", as));
}

}   // namespace

TEST(Srgb8, OneBandAndGreyWithAlphaBecomeGreyRgb)
{
    // Comes before the table because the table's initialisers already call libvips.
    qm::InitImaging();
    struct Case {
        const char* name;
        VImage image;
        std::vector<double> expected;
    };
    // 200 differs from the grey's 90, so an alpha swapped with a grey band would show.
    const VImage alpha = VImage::black(5, 3).linear(1.0, 200.0).cast(VIPS_FORMAT_UCHAR);
    // The length of `expected` is also the band count wanted. The pairs get their tag after the
    // join, so that it describes the two-band picture.
    const Case cases[] = {
        {"one band called sRGB", Grey(90, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB), {90, 90, 90}},
        {"one band, no way to sRGB", Grey(90, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_MATRIX), {90, 90, 90}},
        {"16 bits, called sRGB", Grey(65535, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_sRGB), {255, 255, 255}},
        {"grey and alpha called sRGB",
         Grey(90, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_MULTIBAND)
             .bandjoin(alpha)
             .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
         {90, 90, 90, 200}},
        {"grey and alpha, no way to sRGB",
         Grey(90, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_MULTIBAND)
             .bandjoin(alpha)
             .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_MATRIX)),
         {90, 90, 90, 200}},
        {"grey, converted", Grey(90, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W), {90, 90, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VImage out = qm::ToSrgb8(c.image);
        EXPECT_EQ(out.format(), VIPS_FORMAT_UCHAR);
        EXPECT_EQ(out.bands(), int(c.expected.size()));
        if (out.bands() != int(c.expected.size())) continue;
        EXPECT_EQ(out.width(), 5);
        EXPECT_EQ(out.height(), 3);
        // The last pixel of 5 x 3, counted from 0.
        EXPECT_EQ(out.getpoint(4, 2), c.expected);
    }
}
