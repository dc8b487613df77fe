// The cells' WebP path against the general decoder, on WebPs libvips writes: stills, lossy or
// lossless, with alpha or turned by their Exif orientation, give the general decoder's size
// and near colours; everything else is left to it and gets its answer.
// libvips (through glib) first: glib names struct members "signals", which Qt defines away.
#include <vips/vips.h>

#include "imaging/decode/CellDecode.h"
#include "imaging/decode/WebpCell.h"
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

// Smooth colours, `bands` of them (the fourth an alpha ramp), and a dark corner so that a turn
// shows.
VipsImage* Picture(int w, int h, int bands)
{
    std::vector<uint8_t> pixels(size_t(w) * h * bands);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < bands; ++b) {
                const double u = double(x) / std::max(1, w - 1), v = double(y) / std::max(1, h - 1);
                double t = b == 0 ? 0.15 + 0.7 * u
                    : b == 1      ? 0.2 + 0.6 * v
                    : b == 2      ? 0.9 - 0.5 * u * v
                                  : 0.3 + 0.7 * u;
                if (b < 3 && u < 0.25 && v < 0.25) t *= 0.2;
                pixels[(size_t(y) * w + x) * bands + b] = uint8_t(std::lround(t * 255));
            }
    return vips_image_new_from_memory_copy(pixels.data(), pixels.size(), w, h, bands, VIPS_FORMAT_UCHAR);
}

using Save = std::function<int(VipsImage*, const char*)>;

bool Write(VipsImage* image, const QString& path, const Save& save)
{
    const QByteArray name = QFile::encodeName(path);
    const bool ok = save(image, name.constData()) == 0;
    if (!ok) vips_error_clear();
    g_object_unref(image);
    return ok;
}

VipsImage* Copy(VipsImage* image, const std::function<void(VipsImage*)>& change)
{
    VipsImage* copy = nullptr;
    vips_copy(image, &copy, nullptr);
    g_object_unref(image);
    change(copy);
    return copy;
}

const Save kLossy = [](VipsImage* i, const char* p) { return vips_webpsave(i, p, "Q", 90, nullptr); };

// Worst difference of colours as they show (weighted by alpha) and of alpha, a frame of one
// pixel left out where the general decoder's Lanczos reaches past the edge.
int Worst(const qm::Bitmap& a, const qm::Bitmap& b)
{
    int worst = 0;
    for (int y = 1; y + 1 < a.Height(); ++y)
        for (int x = 1; x + 1 < a.Width(); ++x) {
            const int ka = a.HasAlpha() ? a.AlphaLine(y)[x] : 255, kb = b.HasAlpha() ? b.AlphaLine(y)[x] : 255;
            const QRgb p = a.Pixel(x, y), q = b.Pixel(x, y);
            auto shown = [](int c, int k) { return (c * k + 127) / 255; };
            worst = std::max({worst, std::abs(ka - kb), std::abs(shown(qRed(p), ka) - shown(qRed(q), kb)),
                              std::abs(shown(qGreen(p), ka) - shown(qGreen(q), kb)),
                              std::abs(shown(qBlue(p), ka) - shown(qBlue(q), kb))});
        }
    return worst;
}

}   // namespace

TEST(WebpCell, StillsGiveTheGeneralDecodersSizeAndColours)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("w.webp"));
    struct Case {
        const char* name;
        std::function<VipsImage*(int w, int h)> image;
        Save save;
        bool alpha = false;
        bool swaps = false;   // turned a quarter: shown as tall as it is stored wide
    };
    const Case cases[] = {
        {"lossy", [](int w, int h) { return Picture(w, h, 3); }, kLossy},
        {"lossless", [](int w, int h) { return Picture(w, h, 3); },
         [](VipsImage* i, const char* p) { return vips_webpsave(i, p, "lossless", TRUE, nullptr); }},
        {"lossy with alpha", [](int w, int h) { return Picture(w, h, 4); }, kLossy, true},
        {"turned by its orientation (6)",
         [](int w, int h) {
             return Copy(Picture(w, h, 3), [](VipsImage* i) { vips_image_set_int(i, "orientation", 6); });
         },
         kLossy, false, true},
        {"turned by its orientation (3)",
         [](int w, int h) {
             return Copy(Picture(w, h, 3), [](VipsImage* i) { vips_image_set_int(i, "orientation", 3); });
         },
         kLossy},
    };
    for (const Case& c : cases)
        for (const QSize size : {QSize(401, 299), QSize(123, 457)}) {
            ASSERT_TRUE(Write(c.image(size.width(), size.height()), file, c.save)) << c.name;
            for (const QSize box : {QSize(240, 190), QSize(100, 100)}) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << size.width() << " x " << size.height() << " for "
                                                << box.width() << " x " << box.height());
                qm::CellPicture cell;
                ASSERT_TRUE(qm::DecodePlainWebp(file, box.width(), box.height(), cell));
                const General general = GeneralDecode(file, box.width(), box.height());
                ASSERT_TRUE(general.ok);
                qm::IOParams params;
                qm::Bitmap ignored;
                ASSERT_TRUE(qm::LoadImageForDisplay(ignored, file, box.width(), box.height(), true, &params));
                EXPECT_EQ(cell.originalWidth, c.swaps ? size.height() : size.width());
                EXPECT_EQ(cell.originalWidth, params.OriginalWidth);
                EXPECT_EQ(cell.originalHeight, params.OriginalHeight);
                ASSERT_EQ(cell.picture.Width(), general.picture.Width());
                ASSERT_EQ(cell.picture.Height(), general.picture.Height());
                EXPECT_EQ(cell.picture.HasAlpha(), c.alpha);
                EXPECT_EQ(general.picture.HasAlpha(), c.alpha);
                // libwebp's scaler against Lanczos: near on the ramps, up to a tenth of the step at
                // the dark corner's edge (a picture turned wrong is off by the whole step).
                EXPECT_LE(Worst(cell.picture, general.picture), 24);
            }
        }
}

TEST(WebpCell, EverythingElseGetsTheGeneralDecodersAnswer)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("w.webp"));
    struct Case {
        const char* name;
        std::function<VipsImage*()> image;
        std::function<QByteArray(QByteArray)> damage;
    };
    const auto same = [](QByteArray b) { return b; };
    const Case cases[] = {
        {"an animation",
         [] { return Copy(Picture(400, 600, 3), [](VipsImage* i) { vips_image_set_int(i, "page-height", 300); }); },
         same},
        {"smaller than the box", [] { return Picture(120, 90, 3); }, same},
        {"cut in the middle", [] { return Picture(400, 300, 3); }, [](QByteArray b) { return b.left(b.size() / 2); }},
        {"cut after the header", [] { return Picture(400, 300, 3); }, [](QByteArray b) { return b.left(20); }},
        {"its data scrambled", [] { return Picture(400, 300, 3); },
         [](QByteArray b) {
             for (qsizetype k = 40; k < b.size(); k += 5) b[k] = char(b[k] ^ 0x5A);
             return b;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString written = dir.filePath(QStringLiteral("w0.webp"));
        ASSERT_TRUE(Write(c.image(), written, kLossy));
        QFile in(written);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        qmtest::WriteTextFile(file, c.damage(in.readAll()));
        for (const QSize box : {QSize(240, 190), QSize(784, 500)}) {
            qm::CellPicture own;
            EXPECT_FALSE(qm::DecodePlainWebp(file, box.width(), box.height(), own));
            qm::CellPicture cell;
            const bool ok = qmtest::CellThroughFrontDoor(file, box.width(), box.height(), cell);
            const General general = GeneralDecode(file, box.width(), box.height());
            EXPECT_EQ(ok, general.ok);
            EXPECT_EQ(cell.picture.Width(), general.picture.Width());
            EXPECT_EQ(cell.picture.Height(), general.picture.Height());
        }
    }
}
