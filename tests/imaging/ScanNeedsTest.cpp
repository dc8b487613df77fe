// A scaled decode of a progressive JPEG reads only the scans its inverse DCT needs: the
// coefficient table against what libjpeg-turbo really reads, and the cells' decode against
// libjpeg's own decode of every scan, whole files and files cut after the needed scans.
#include "imaging/decode/ScanNeeds.h"
#include "imaging/decode/CellDecode.h"
#include "tests/imaging/JpegFixtures.h"

#include <QImage>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

// libjpeg's own zigzag table (exported, declared in its private header).
extern "C" const int jpeg_natural_order[];

using namespace qmtest;

namespace {

// Structure and grain, so that every coefficient of every block carries something.
QImage Textured(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    unsigned seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = int(seed >> 16 & 63) - 32;
            image.setPixel(x, y,
                           qRgb(std::clamp(x * 255 / w + grain, 0, 255), std::clamp(y * 255 / h - grain, 0, 255),
                                std::clamp(128 + ((x / 5 + y / 3) % 2 ? 60 : -60) + grain, 0, 255)));
        }
    return image;
}

struct Scaled {
    int width = 0, height = 0;
    std::vector<int> sizes;   // each component's inverse DCT block
    std::vector<unsigned char> rgb;
};

// libjpeg's decode of every scan at 1/denominator, as RGB.
Scaled LibjpegDecode(const QByteArray& jpeg, int denominator)
{
    JpegReader reader(jpeg, 1, unsigned(denominator));
    jpeg_decompress_struct& d = reader.d;
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    Scaled out;
    out.width = int(d.output_width);
    out.height = int(d.output_height);
    for (int c = 0; c < d.num_components; ++c) out.sizes.push_back(d.comp_info[c].DCT_scaled_size);
    out.rgb.resize(size_t(out.width) * out.height * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out.rgb.data() + size_t(d.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    return out;
}

// The same file with coefficient `zigzag` of component `component` changed in every block.
QByteArray WithCoefficientChanged(const QByteArray& jpeg, int component, int zigzag)
{
    JpegReader reader(jpeg);
    jpeg_decompress_struct& d = reader.d;
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
    const jpeg_component_info& info = d.comp_info[component];
    for (JDIMENSION r = 0; r < info.height_in_blocks; ++r) {
        JBLOCKARRAY row =
            (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), arrays[component], r, 1, TRUE);
        for (JDIMENSION x = 0; x < info.width_in_blocks; ++x)
            row[0][x][jpeg_natural_order[zigzag]] += JCOEF((x + r) % 2 ? 7 : -9);
    }
    jpeg_compress_struct c;
    jpeg_error_mgr cerr;
    c.err = jpeg_std_error(&cerr);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    jpeg_copy_critical_parameters(&d, &c);
    c.optimize_coding = TRUE;
    jpeg_write_coefficients(&c, arrays);
    jpeg_finish_compress(&c);
    jpeg_finish_decompress(&d);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

JpegOptions Sampled(JpegOptions::Space space, int h, int v, bool progressive = false)
{
    JpegOptions o;
    o.space = space;
    o.hSample = h;
    o.vSample = v;
    o.progressive = progressive;
    o.quality = 95;
    return o;
}

// For every scale libjpeg-turbo offers and each sampling, a coefficient changes the decoded
// pixels exactly when the table says the component's inverse DCT reads it (the chroma of a
// subsampled file is scaled by a larger block than the luma).
TEST(ScanNeeds, TheTableIsWhatTheLibraryReads)
{
    struct Case {
        const char* name;
        JpegOptions options;
    } const cases[] = {
        {"4:2:0", Sampled(JpegOptions::Space::Rgb, 2, 2)},
        {"4:2:2", Sampled(JpegOptions::Space::Rgb, 2, 1)},
        {"4:4:4", Sampled(JpegOptions::Space::Rgb, 1, 1)},
        {"grey", Sampled(JpegOptions::Space::Grey, 1, 1)},
    };
    for (const Case& c : cases) {
        const QByteArray base = WriteJpeg(Textured(48, 32), c.options);
        const int components = c.options.space == JpegOptions::Space::Grey ? 1 : 3;
        for (int numerator = 1; numerator <= 8; ++numerator) {
            // As the decode at numerator / 8 (the fixture's denominator is 8 in libjpeg's terms).
            std::vector<int> sizes;
            {
                JpegReader probe(base, unsigned(numerator), 8);
                jpeg_calc_output_dimensions(&probe.d);
                for (int k = 0; k < components; ++k) sizes.push_back(probe.d.comp_info[k].DCT_scaled_size);
            }
            auto decode = [&](const QByteArray& jpeg) {
                JpegReader reader(jpeg, unsigned(numerator), 8);
                jpeg_decompress_struct& d = reader.d;
                jpeg_start_decompress(&d);
                std::vector<unsigned char> pixels(size_t(d.output_width) * d.output_height * d.output_components);
                while (d.output_scanline < d.output_height) {
                    JSAMPROW row = pixels.data() + size_t(d.output_scanline) * d.output_width * d.output_components;
                    jpeg_read_scanlines(&d, &row, 1);
                }
                jpeg_finish_decompress(&d);
                return pixels;
            };
            const std::vector<unsigned char> reference = decode(base);
            for (int component = 0; component < components; ++component) {
                const uint64_t table = qm::CoefficientsRead(sizes[size_t(component)]);
                uint64_t read = 0;
                for (int k = 0; k < 64; ++k)
                    if (decode(WithCoefficientChanged(base, component, k)) != reference) read |= uint64_t(1) << k;
                EXPECT_EQ(read, table) << c.name << " at " << numerator << "/8, component " << component
                                       << " (an inverse DCT of " << sizes[size_t(component)] << ")";
            }
        }
    }
}

// Where each scan starts (its SOS marker).
std::vector<int> ScanStarts(const QByteArray& jpeg)
{
    std::vector<int> starts;
    for (int k = 0; k + 1 < jpeg.size(); ++k)
        if (uchar(jpeg[k]) == 0xFF && uchar(jpeg[k + 1]) == 0xDA) starts.push_back(k);
    return starts;
}

JpegOptions Scripted(JpegOptions::Space space, int h, int v, std::vector<jpeg_scan_info> scans)
{
    JpegOptions o = Sampled(space, h, v, true);
    o.scans = std::move(scans);
    return o;
}

// The cells' decode of a progressive file at 1/2, 1/4 and 1/8 (a box of exactly that size,
// so that nothing is resampled) gives libjpeg's decode of all the scans, pixel for pixel; it
// reads the scans up to the last one the scale needs (`needed`, counted by hand from the
// script), so a file cut inside the next scan still decodes the same, and one cut inside the
// last needed scan is left to the general decoder.
TEST(ScanNeeds, ACellReadsTheScansItsScaleNeedsAndNoMore)
{
    using Space = JpegOptions::Space;
    // libjpeg's script for YCbCr: 1 DC (Al 1), 2 Y 1-5, 3 Cr, 4 Cb, 5 Y 6-63, 6 Y refined,
    // 7 DC refined, 8 Cr, 9 Cb, 10 Y: the last bits. At 1/8 a 4:2:0 file's chroma is scaled
    // by 2 x 2 blocks, which read AC coefficients up to the last one; 4:4:4 needs the DC only.
    const JpegOptions yuv420 = Sampled(Space::Rgb, 2, 2, true), yuv444 = Sampled(Space::Rgb, 1, 1, true);
    // Grey: 1 DC, 2 1-5, 3 6-63, 4 refined, 5 DC refined, 6 the last bits.
    const JpegOptions grey = Sampled(Space::Grey, 1, 1, true);
    // Coefficients 3 and 5 (rows and columns 2) last: a 2 x 2 block never reads them.
    const JpegOptions evenLast = Scripted(Space::Grey, 1, 1,
                                          {ScanOf({0}, 0, 0, 0, 0), ScanOf({0}, 1, 2, 0, 0), ScanOf({0}, 4, 4, 0, 0),
                                           ScanOf({0}, 6, 63, 0, 0), ScanOf({0}, 3, 3, 0, 0), ScanOf({0}, 5, 5, 0, 0)});
    // The lowest AC of the luma refined last, after the chroma and the higher AC.
    const JpegOptions lowLate =
        Scripted(Space::Rgb, 2, 2,
                 {ScanOf({0, 1, 2}, 0, 0, 0, 0), ScanOf({0}, 1, 63, 0, 1), ScanOf({1}, 1, 63, 0, 0),
                  ScanOf({2}, 1, 63, 0, 0), ScanOf({0}, 6, 63, 1, 0), ScanOf({0}, 1, 5, 1, 0)});
    struct Case {
        const char* name;
        JpegOptions options;
        int shrink;
        int needed;   // scans, of all of them
    } const cases[] = {
        {"4:2:0 at 1/8", yuv420, 8, 9},
        {"4:2:0 at 1/4", yuv420, 4, 10},
        {"4:2:0 at 1/2", yuv420, 2, 10},
        {"4:4:4 at 1/8", yuv444, 8, 7},
        {"4:4:4 at 1/4", yuv444, 4, 10},
        {"grey at 1/8", grey, 8, 5},
        {"grey at 1/4", grey, 4, 6},
        {"even rows last, 1/8", evenLast, 8, 1},
        {"even rows last, 1/4", evenLast, 4, 4},
        {"even rows last, 1/2", evenLast, 2, 6},
        {"low AC late, 1/8", lowLate, 8, 4},
        {"low AC late, 1/4", lowLate, 4, 6},
        {"low AC late, 1/2", lowLate, 2, 6},
    };
    // Not a multiple of 16: the MCUs at the edges are padded.
    const QImage image = Textured(248, 184);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray jpeg = WriteJpeg(image, c.options);
        const std::vector<int> starts = ScanStarts(jpeg);
        ASSERT_GE(int(starts.size()), c.needed);
        const Scaled reference = LibjpegDecode(jpeg, c.shrink);
        auto decodes = [&](const QByteArray& bytes, bool& same) {
            qm::CellPicture cell;
            if (!qm::DecodeJpegBytes(bytes, reference.width, reference.height, 1, cell)) return false;
            same = cell.picture.Width() == reference.width && cell.picture.Height() == reference.height;
            for (int y = 0; same && y < reference.height; ++y)
                same = std::memcmp(cell.picture.ScanLine(y), reference.rgb.data() + size_t(y) * reference.width * 3,
                                   size_t(reference.width) * 3) == 0;
            return true;
        };
        bool same = false;
        ASSERT_TRUE(decodes(jpeg, same));
        EXPECT_TRUE(same) << "the whole file";
        // The SOS header of a scan of up to three components is at most 14 bytes.
        if (c.needed < int(starts.size())) {
            same = false;
            EXPECT_TRUE(decodes(jpeg.left(starts[size_t(c.needed)] + 20), same)) << "cut after the needed scans";
            EXPECT_TRUE(same) << "cut after the needed scans";
        }
        EXPECT_FALSE(decodes(jpeg.left(starts[size_t(c.needed - 1)] + 16), same)) << "cut inside the last needed one";
    }
}

}   // namespace
