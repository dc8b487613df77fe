// A multi-scan JPEG's coefficients packed to what its scale reads: the cells' decode is still
// libjpeg's own scaled decode pixel for pixel, whatever the quality, sampling, scan script or
// source, and a photo at 1/4 holds a fraction of libjpeg's coefficient bytes.
#include "imaging/decode/CoefficientStore.h"
#include "imaging/decode/CellDecode.h"
#include "tests/imaging/JpegFixtures.h"
#include "tests/support/TestSupport.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

using namespace qmtest;

namespace {

// Gradients, a pattern of edges and grain of the given strength (0 to 32).
QImage Picture(int w, int h, int grain)
{
    QImage image(w, h, QImage::Format_RGB888);
    unsigned seed = 2024;
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int g = grain ? int(seed >> 16) % (2 * grain + 1) - grain : 0;
            const int edge = ((x / 37 + y / 23) % 3) * 40;
            row[3 * x] = uchar(std::clamp(x * 200 / w + edge / 2 + g, 0, 255));
            row[3 * x + 1] = uchar(std::clamp(y * 220 / h + g, 0, 255));
            row[3 * x + 2] = uchar(std::clamp(60 + edge + g, 0, 255));
        }
    }
    return image;
}

struct Decoded {
    int width = 0, height = 0, components = 0;
    std::vector<unsigned char> samples;
    int64_t whole = 0;       // libjpeg's own coefficient arrays
    int64_t bound = 0;       // the store's most
    int64_t highWater = 0;   // what the store held
};

// libjpeg's decode of every scan at 1/denominator (RGB, or CMYK as stored), its coefficients
// kept by a CoefficientStore when `packed`.
Decoded LibjpegDecode(const QByteArray& jpeg, int denominator, bool packed)
{
    qm::CoefficientStore store;   // outlives the decompressor
    JpegReader reader(jpeg, 1, unsigned(denominator));
    jpeg_decompress_struct& d = reader.d;
    d.out_color_space = d.num_components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_calc_output_dimensions(&d);
    Decoded out;
    for (int c = 0; c < d.num_components; ++c) {
        const jpeg_component_info& p = d.comp_info[c];
        const int64_t h = p.h_samp_factor, v = p.v_samp_factor;
        out.whole +=
            (p.width_in_blocks + h - 1) / h * h * ((p.height_in_blocks + v - 1) / v * v) * int64_t(sizeof(JBLOCK));
    }
    out.bound = store.Prepare(d);
    if (packed) store.Install(d, out.bound);
    jpeg_start_decompress(&d);
    out.width = int(d.output_width);
    out.height = int(d.output_height);
    out.components = d.output_components;
    const size_t stride = size_t(out.width) * size_t(out.components);
    out.samples.resize(stride * size_t(out.height));
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out.samples.data() + stride * d.output_scanline;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    out.highWater = store.HighWater();
    return out;
}

JpegOptions Progressive(JpegOptions::Space space, int h, int v, int quality)
{
    JpegOptions o;
    o.space = space;
    o.hSample = h;
    o.vSample = v;
    o.progressive = true;
    o.quality = quality;
    return o;
}

// The AC bands sent at half precision and never refined: block smoothing then estimates the
// lowest ones, from the DC of the blocks around and whether each is still zero.
JpegOptions NeverRefined()
{
    JpegOptions o = Progressive(JpegOptions::Space::Rgb, 2, 2, 90);
    o.scans = {ScanOf({0, 1, 2}, 0, 0, 0, 0), ScanOf({0}, 1, 5, 0, 1), ScanOf({1}, 1, 63, 0, 1),
               ScanOf({2}, 1, 63, 0, 1), ScanOf({0}, 6, 63, 0, 1)};
    return o;
}

// No AC at all: block smoothing estimates the lowest AC and moves the DC, from the DC of the
// blocks around.
JpegOptions DcOnly()
{
    JpegOptions o = Progressive(JpegOptions::Space::Rgb, 2, 2, 90);
    o.scans = {ScanOf({0, 1, 2}, 0, 0, 0, 0)};
    return o;
}

// With a box of exactly the scaled size nothing is resampled: the cell is libjpeg's decode.
// From a file, a YCbCr or grey cell at 1/8 comes from its DC values alone (ProgressiveDc),
// not from libjpeg, and is left out.
TEST(CoefficientStore, CellsArePixelForPixelLibjpegsScaledDecode)
{
    using Space = JpegOptions::Space;
    struct Case {
        std::string name;
        JpegOptions options;
    };
    std::vector<Case> cases;
    for (const int quality : {50, 95, 100}) {
        cases.push_back({"4:2:0 q" + std::to_string(quality), Progressive(Space::Rgb, 2, 2, quality)});
        cases.push_back({"4:4:4 q" + std::to_string(quality), Progressive(Space::Rgb, 1, 1, quality)});
        cases.push_back({"grey q" + std::to_string(quality), Progressive(Space::Grey, 1, 1, quality)});
    }
    cases.push_back({"AC never refined (block smoothing)", NeverRefined()});
    cases.push_back({"the DC alone (smoothing moves it)", DcOnly()});
    TempHome home;
    const QString file = home.makeFolder(QStringLiteral("j")) + QStringLiteral("/p.jpg");
    // Odd sizes: the edge MCUs are padded.
    const QImage image = Picture(1001, 777, 24);
    for (const Case& c : cases) {
        const QByteArray jpeg = WriteJpeg(image, c.options);
        WriteTextFile(file, jpeg);
        for (const int denominator : {8, 4, 2, 1}) {
            const Decoded reference = LibjpegDecode(jpeg, denominator, false);
            for (const bool fromFile : {false, true}) {
                if (fromFile && denominator == 8) continue;
                SCOPED_TRACE(testing::Message()
                             << c.name << " at 1/" << denominator << (fromFile ? " from a file" : ""));
                qm::CellPicture cell;
                ASSERT_TRUE(fromFile ? qm::DecodePlainJpeg(file, reference.width, reference.height, cell)
                                     : qm::DecodeJpegBytes(jpeg, reference.width, reference.height, 0, cell));
                ASSERT_EQ(cell.picture.Width(), reference.width);
                ASSERT_EQ(cell.picture.Height(), reference.height);
                for (int y = 0; y < reference.height; ++y)
                    ASSERT_EQ(std::memcmp(cell.picture.ScanLine(y),
                                          reference.samples.data() + size_t(y) * size_t(reference.width) * 3,
                                          size_t(reference.width) * 3),
                              0)
                        << "row " << y;
            }
        }
    }
}

// The store under libjpeg itself gives libjpeg's samples at every scale, even where the
// cells leave the coefficients to libjpeg (1/1): four inks, a picture smaller than one MCU
// (the window is larger than the rows), smoothing, and a file with several scans that is not
// progressive.
TEST(CoefficientStore, LibjpegDecodesTheSameWithTheStore)
{
    using Space = JpegOptions::Space;
    JpegOptions sequential = Progressive(Space::Rgb, 2, 1, 85);
    sequential.progressive = false;
    sequential.scans = {ScanOf({0}, 0, 63, 0, 0), ScanOf({1}, 0, 63, 0, 0), ScanOf({2}, 0, 63, 0, 0)};
    struct Case {
        const char* name;
        QSize size;
        JpegOptions options;
    } const cases[] = {
        {"CMYK", {803, 611}, Progressive(Space::Cmyk, 1, 1, 92)},
        {"CMYK, the first ink subsampled", {640, 480}, Progressive(Space::Cmyk, 2, 2, 75)},
        {"4:2:0, smaller than one MCU", {13, 9}, Progressive(Space::Rgb, 2, 2, 92)},
        {"AC never refined", {333, 251}, NeverRefined()},
        {"the DC alone", {333, 251}, DcOnly()},
        {"one scan a component, not progressive", {517, 389}, sequential},
        {"4:2:2, quality 100", {517, 389}, Progressive(Space::Rgb, 2, 1, 100)},
    };
    for (const Case& c : cases) {
        const QByteArray jpeg = WriteJpeg(Picture(c.size.width(), c.size.height(), 20), c.options);
        for (const int denominator : {8, 4, 2, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << " at 1/" << denominator);
            const Decoded plain = LibjpegDecode(jpeg, denominator, false);
            const Decoded packed = LibjpegDecode(jpeg, denominator, true);
            EXPECT_GT(packed.highWater, 0);
            EXPECT_LE(packed.highWater, packed.bound);
            ASSERT_EQ(packed.width, plain.width);
            ASSERT_EQ(packed.height, plain.height);
            EXPECT_TRUE(packed.samples == plain.samples);
        }
    }
}

// A photo's blocks are mostly zeros past their lowest frequencies: at 1/4 the store holds
// under a third of libjpeg's 128 bytes a block (a mask of 8 bytes, a few kept values). Grain in every pixel at quality 100 is about
// the worst a file can do, and stays within the bound the decode is admitted for.
TEST(CoefficientStore, APhotoAtAQuarterHoldsAFractionOfLibjpegsBytes)
{
    const QByteArray photo = WriteJpeg(Picture(2000, 1500, 3), Progressive(JpegOptions::Space::Rgb, 2, 2, 90));
    const Decoded quarter = LibjpegDecode(photo, 4, true);
    EXPECT_LT(quarter.highWater, quarter.whole / 3) << quarter.highWater << " of " << quarter.whole;
    EXPECT_LT(quarter.bound, quarter.whole);

    const QByteArray grain = WriteJpeg(Picture(1000, 750, 32), Progressive(JpegOptions::Space::Rgb, 2, 2, 100));
    const Decoded worst = LibjpegDecode(grain, 4, true);
    EXPECT_LE(worst.highWater, worst.bound);
    EXPECT_GT(worst.highWater, worst.bound / 2) << "most kept coefficients are nonzero";
}

}   // namespace
