// The cells' TIFF path against the general decoder, on TIFFs libvips writes: plain strip
// files of 8- or 16-bit RGB or grey give the general decoder's size and (near) colours whatever
// their compression; everything else is left to it and gets its answer.
// libvips (through glib) first: glib names struct members "signals", which Qt defines away.
#include <vips/vips.h>

#include "imaging/PictureHelpers.h"
#include "imaging/decode/CellDecode.h"
#include "imaging/decode/TiffCell.h"
#include "tests/support/GeneralDecode.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using qmtest::General;
using qmtest::GeneralDecode;

namespace {

// Smooth colours (any resampling gives nearly the same), `bands` of them, 8 or 16 bits.
VipsImage* Picture(int w, int h, int bands, bool sixteen = false)
{
    // Samples are interleaved by pixel, 8 bits each, also when 16 bits are asked for; the widening
    // comes afterwards.
    std::vector<uint8_t> pixels(size_t(w) * h * bands);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < bands; ++b) {
                // The maximum keeps a picture one pixel wide or high from dividing by zero. Both u
                // and v run from 0 to 1 across the picture.
                const double u = double(x) / std::max(1, w - 1), v = double(y) / std::max(1, h - 1);
                // Every formula stays within 0 to 1, so the cast to 8 bits below cannot wrap. Band
                // 0, for example, starts at 0.15 * 255 = 38.25, stored as 38.
                const double t = b == 0 ? 0.15 + 0.7 * u
                    : b == 1            ? 0.2 + 0.6 * v
                    : b == 2            ? 0.9 - 0.5 * u * v
                                        : 0.5 + 0.5 * u;
                pixels[(size_t(y) * w + x) * bands + b] = uint8_t(std::lround(t * 255));
            }
    // The copying constructor is needed because the vector is gone when this function returns,
    // while libvips may read the pixels as late as the save.
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), w, h, bands, VIPS_FORMAT_UCHAR);
    // Each sample becomes v * 256 + 128, so 38 turns into 9856, or 0x2680: the old value in the
    // high byte and 0x80 in the low one. The largest, 255, gives 65408 and still fits 16 bits. The
    // scaling yields floating point, hence the second cast.
    if (sixteen) {
        VipsImage* wide = nullptr;
        vips_cast(image, &wide, VIPS_FORMAT_USHORT, nullptr);
        VipsImage* scaled = nullptr;
        // A low byte unlike the high one, so that reading the wrong one shows.
        vips_linear1(wide, &scaled, 256.0, 128.0, "uchar", FALSE, nullptr);
        VipsImage* out = nullptr;
        vips_cast(scaled, &out, VIPS_FORMAT_USHORT, nullptr);
        // libvips images hold references to the images they are computed from, so the steps can be
        // released here while the result stays usable. The caller owns the one reference returned.
        g_object_unref(image);
        g_object_unref(wide);
        g_object_unref(scaled);
        image = out;
    }
    return image;
}

// `save` writes the image to the path with its options; false when libvips failed.
using Save = std::function<int(VipsImage*, const char*)>;

// Takes over the caller's reference and releases it whether or not the save worked, so a new
// picture can be passed straight in. After a failure the libvips error text is cleared, as it
// would otherwise pile up in front of later messages.
bool Write(VipsImage* image, const QString& path, const Save& save)
{
    const QByteArray name = QFile::encodeName(path);
    const bool ok = save(image, name.constData()) == 0;
    if (!ok) vips_error_clear();
    g_object_unref(image);
    return ok;
}

// Metadata is changed on a copy because a libvips image may be shared; the copy has its own header
// over the same pixels. The reference passed in is used up and the new one belongs to the caller,
// which lets calls nest.
VipsImage* Copy(VipsImage* image, const std::function<void(VipsImage*)>& change)
{
    VipsImage* copy = nullptr;
    vips_copy(image, &copy, nullptr);
    g_object_unref(image);
    change(copy);
    return copy;
}

// Gives the largest difference in any one colour channel, leaving alpha out. The loops follow the
// size of the first picture, so the caller has to make sure that both have the same size. With
// fewer than three rows or columns nothing is compared and the result is 0.
int Worst(const qm::Bitmap& a, const qm::Bitmap& b)
{
    int worst = 0;
    // A frame of one pixel left out, where Lanczos reaches past the edge.
    for (int y = 1; y + 1 < a.Height(); ++y)
        for (int x = 1; x + 1 < a.Width(); ++x) {
            const QRgb p = a.Pixel(x, y), q = b.Pixel(x, y);
            worst = std::max(
                {worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

}   // namespace

// The TIFF path is called directly here, so a file it declines fails the test instead of being
// quietly decoded by the general way. The general decoder then supplies the expected size and
// colours for the same file and box.
TEST(TiffCell, PlainStripFilesGiveTheGeneralDecodersSizeAndColours)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.tif"));
    struct Case {
        const char* name;
        int bands;
        Save save;
        // The default lets the 8-bit cases leave this field out of their initialisers.
        bool sixteen = false;
    };
    const Save lzw = [](VipsImage* i, const char* p) {
        return vips_tiffsave(i, p, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW, nullptr);
    };
    const Case cases[] = {
        {"RGB, LZW with the horizontal predictor", 3,
         [](VipsImage* i, const char* p) {
             return vips_tiffsave(i, p, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW, "predictor",
                                  VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, nullptr);
         }},
        {"RGB, deflate", 3,
         [](VipsImage* i, const char* p) {
             return vips_tiffsave(i, p, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, nullptr);
         }},
        {"RGB, packbits", 3,
         [](VipsImage* i, const char* p) {
             return vips_tiffsave(i, p, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_PACKBITS, nullptr);
         }},
        {"RGB, uncompressed", 3, [](VipsImage* i, const char* p) { return vips_tiffsave(i, p, nullptr); }},
        {"grey, LZW", 1, lzw},
        {"RGB, 16 bits, LZW", 3, lzw, true},
        {"grey, 16 bits, LZW", 1, lzw, true},
        {"RGB, 16 bits, LZW with the horizontal predictor", 3,
         [](VipsImage* i, const char* p) {
             return vips_tiffsave(i, p, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW, "predictor",
                                  VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, nullptr);
         },
         true},
    };
    // One size is wide and the other tall, so the width limits the first (401 against 240) and the
    // height the second (457 against 190). Both exceed each box on at least one side; a picture
    // that fits inside its box is left to the general decoder, as the next test expects.
    for (const Case& c : cases)
        for (const QSize size : {QSize(401, 299), QSize(123, 457)}) {
            ASSERT_TRUE(Write(Picture(size.width(), size.height(), c.bands, c.sixteen), file, c.save)) << c.name;
            for (const QSize box : {QSize(240, 190), QSize(100, 100)}) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << size.width() << " x " << size.height() << " for "
                                                << box.width() << " x " << box.height());
                qm::CellPicture cell;
                ASSERT_TRUE(qm::DecodePlainTiff(file, box.width(), box.height(), cell));
                const General general = GeneralDecode(file, box.width(), box.height());
                ASSERT_TRUE(general.ok);
                // The original size is that of the file, not of the reduced picture.
                EXPECT_EQ(cell.originalWidth, size.width());
                EXPECT_EQ(cell.originalHeight, size.height());
                // The sizes are asserted before the colours because Worst reads both pictures at
                // the same coordinates.
                ASSERT_EQ(cell.picture.Width(), general.picture.Width());
                ASSERT_EQ(cell.picture.Height(), general.picture.Height());
                EXPECT_FALSE(cell.picture.HasAlpha());
                // The two paths need not resample alike, so a small difference is accepted. On
                // pictures this smooth, swapped channels or a wrongly undone predictor would go
                // far beyond 6 of 255.
                EXPECT_LE(Worst(cell.picture, general.picture), 6);
            }
        }
}

// Two things are asked for each file: the TIFF path itself must decline it, and the front door
// must then end with the same success and size as the general decoder. Colours are not compared
// here.
TEST(TiffCell, EverythingElseGetsTheGeneralDecodersAnswer)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.tif"));
    const Save lzw = [](VipsImage* i, const char* p) {
        return vips_tiffsave(i, p, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW, nullptr);
    };
    struct Case {
        const char* name;
        // A function and not an image, so that each picture is built when its case runs and its
        // single reference can be handed to Write.
        std::function<VipsImage*()> image;
        Save save;
        // Works on the bytes of the finished file, after libvips has written it correctly; cases
        // that are odd by their layout alone pass them on unchanged.
        std::function<QByteArray(QByteArray)> damage;
    };
    const auto same = [](QByteArray b) { return b; };
    // The 400 x 300 pictures exceed the 240 x 190 box but fit inside 784 x 500, so the smaller box
    // is the one that shows a refusal due to the layout or the damage. The two-page case is a 400
    // x 600 picture split by a page height of 300.
    const Case cases[] = {
        {"tiled", [] { return Picture(400, 300, 3); },
         [](VipsImage* i, const char* p) { return vips_tiffsave(i, p, "tile", TRUE, nullptr); }, same},
        {"a pyramid", [] { return Picture(900, 700, 3); },
         [](VipsImage* i, const char* p) { return vips_tiffsave(i, p, "tile", TRUE, "pyramid", TRUE, nullptr); }, same},
        {"RGBA", [] { return Picture(400, 300, 4); }, lzw, same},
        {"turned by its orientation",
         [] { return Copy(Picture(400, 300, 3), [](VipsImage* i) { vips_image_set_int(i, "orientation", 6); }); }, lzw,
         same},
        {"two pages",
         [] { return Copy(Picture(400, 600, 3), [](VipsImage* i) { vips_image_set_int(i, "page-height", 300); }); },
         lzw, same},
        {"BigTIFF", [] { return Picture(400, 300, 3); },
         [](VipsImage* i, const char* p) { return vips_tiffsave(i, p, "bigtiff", TRUE, nullptr); }, same},
        {"smaller than the box", [] { return Picture(120, 90, 3); }, lzw, same},
        {"cut in the middle", [] { return Picture(400, 300, 3); }, lzw,
         [](QByteArray b) { return b.left(b.size() / 2); }},
        {"cut after the header", [] { return Picture(400, 300, 3); }, lzw, [](QByteArray b) { return b.left(16); }},
        {"its strips scrambled", [] { return Picture(400, 300, 3); }, lzw,
         [](QByteArray b) {
             // Flips bits in every seventh byte but leaves the first 100 and the last 400 as
             // written. The exclusive or with a value other than zero changes each byte it
             // touches. The index is signed, so a file too short for these margins would give a
             // negative limit and no change.
             for (qsizetype k = 100; k < b.size() - 400; k += 7) b[k] = char(b[k] ^ 0x5A);
             return b;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString written = dir.filePath(QStringLiteral("w.tif"));
        // The intact file goes to its own path; the decoders read the other one, which receives
        // the possibly damaged bytes.
        ASSERT_TRUE(Write(c.image(), written, c.save));
        QFile in(written);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        qmtest::WriteTextFile(file, c.damage(in.readAll()));
        for (const QSize box : {QSize(240, 190), QSize(784, 500)}) {
            qm::CellPicture own;
            // A separate result is used for the declined attempt, so that anything it may have
            // filled in cannot mix with the front door's answer below.
            EXPECT_FALSE(qm::DecodePlainTiff(file, box.width(), box.height(), own));
            qm::CellPicture cell;
            const bool ok = qmtest::CellThroughFrontDoor(file, box.width(), box.height(), cell);
            const General general = GeneralDecode(file, box.width(), box.height());
            // Success is not required, just agreement: a damaged file may fail in both ways, and
            // then the sizes of the two results must still match.
            EXPECT_EQ(ok, general.ok);
            EXPECT_EQ(cell.picture.Width(), general.picture.Width());
            EXPECT_EQ(cell.picture.Height(), general.picture.Height());
        }
    }
}
