// Every reader behind the front door answers as the general reader does: the same picture size
// and file size exactly, the pixels within the tolerance each case states, and the plain reader
// (not the general one) is the one that answered.
// libvips first: its GLib headers use a name Qt defines as a macro.
#include <vips/vips8>

#include "imaging/decode/Decode.h"
#include "imaging/decode/GeneralReader.h"
#include "tests/support/DngWriter.h"
#include "tests/support/HeifGridWriter.h"
#include "tests/support/TestSupport.h"

#include <QImageWriter>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// Smooth colour with a few hard edges, so that both resampling and placement show.
QImage Scene(int w, int h, bool alpha = false)
{
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool block = (x / (w / 4) + y / (h / 4)) % 2 == 0;
            const int a = alpha ? (x < w / 2 ? 255 : 96) : 255;
            image.setPixel(x, y,
                           qRgba(block ? 200 : 30 + 180 * x / w, 40 + 160 * y / h, block ? 60 : 220 - 150 * x / w, a));
        }
    return image;
}

void WriteWithVips(const QString& path, const QImage& scene, const char* options)
{
    const QImage rgb = scene.convertToFormat(QImage::Format_RGB888);
    std::vector<uint8_t> pixels;
    for (int y = 0; y < rgb.height(); ++y)
        pixels.insert(pixels.end(), rgb.constScanLine(y), rgb.constScanLine(y) + size_t(rgb.width()) * 3);
    vips::VImage image =
        vips::VImage::new_from_memory(pixels.data(), pixels.size(), rgb.width(), rgb.height(), 3, VIPS_FORMAT_UCHAR);
    image.write_to_file((path + QString::fromLatin1(options)).toUtf8().constData());
}

struct Case {
    const char* name;
    std::function<void(const QString&)> write;
    DecodePurpose purpose;
    QSize box;
    // Box averages against the general reader's Lanczos: hard edges differ most where a JPEG is
    // shrunk by 8 on load.
    int worst;     // largest difference of one channel of one pixel
    double mean;   // mean difference over all channels
};

TEST(FrontDoor, EveryReaderAgreesWithTheGeneralOne)
{
    QTemporaryDir dir;
    const QImage scene = Scene(1203, 805);
    const auto jpeg = [&](bool progressive) {
        return [&, progressive](const QString& path) {
            QImageWriter writer(path, "jpeg");
            writer.setQuality(92);
            writer.setProgressiveScanWrite(progressive);
            ASSERT_TRUE(writer.write(scene));
        };
    };
    const auto png = [&](const QString& p) { qmtest::WriteImage(p, scene, "PNG"); };
    const auto alphaPng = [&](const QString& p) { qmtest::WriteImage(p, Scene(601, 403, true), "PNG"); };
    const auto tiff = [&](const QString& p) { WriteWithVips(p, scene, "[compression=none]"); };
    const auto lzwTiff = [&](const QString& p) { WriteWithVips(p, scene, "[compression=lzw]"); };
    const auto gif = [&](const QString& p) { WriteWithVips(p, scene, ""); };
    const auto dng = [&](const QString& p) {
        qmtest::DngLayout layout;
        layout.sensorWidth = 400;
        layout.sensorHeight = 300;
        layout.previewJpeg = qmtest::EncodeJpeg(scene.scaled(640, 428), 92);
        layout.previewWidth = 640;
        layout.previewHeight = 428;
        qmtest::WriteTextFile(p, qmtest::MakeDng(layout));
    };
    // libheif wraps an odd-sized picture in a grid of one tile; an even one is a plain picture.
    // (4:2:0 below quality 90.)
    const auto heic = [&](const QString& p) { WriteWithVips(p, scene, "[Q=80]"); };
    const auto evenHeic = [&](const QString& p) { WriteWithVips(p, Scene(1200, 800), "[Q=80]"); };
    QByteArray gridBytes;   // encoded once: a tile at a time is slow
    const auto gridHeic = [&](const QString& p) {
        if (gridBytes.isEmpty()) {
            const QImage rgb = scene.convertToFormat(QImage::Format_RGB888);
            qmtest::HeifGridOptions options;
            options.quality = 90;
            const std::vector<uint8_t> bytes =
                qmtest::WriteGridHeif(rgb.constBits(), rgb.width(), rgb.height(), int(rgb.bytesPerLine()), options);
            ASSERT_FALSE(bytes.empty());
            gridBytes = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        }
        qmtest::WriteTextFile(p, gridBytes);
    };
    const QSize tile(240, 190), grid(784, 500);
    const Case cases[] = {
        {"plain.jpg", jpeg(false), DecodePurpose::Cell, tile, 160, 2.0},
        {"grid.jpg", jpeg(false), DecodePurpose::Cell, grid, 24, 0.5},
        {"progressive.jpg", jpeg(true), DecodePurpose::Cell, tile, 160, 2.0},
        {"plain.png", png, DecodePurpose::Cell, tile, 24, 0.75},
        {"alpha.png", alphaPng, DecodePurpose::Cell, tile, 24, 1.0},
        {"strips.tif", tiff, DecodePurpose::Cell, tile, 24, 0.75},
        {"lzw.tif", lzwTiff, DecodePurpose::Cell, tile, 24, 0.75},
        {"frame.gif", gif, DecodePurpose::Cell, tile, 24, 1.0},
        {"fitted.gif", gif, DecodePurpose::Viewer, tile, 24, 1.0},
        {"camera.dng", dng, DecodePurpose::Cell, tile, 96, 1.5},
        {"wrapped.heic", heic, DecodePurpose::Cell, tile, 24, 1.0},
        {"even.heic", evenHeic, DecodePurpose::Cell, tile, 24, 1.0},
        {"tiles.heic", gridHeic, DecodePurpose::Cell, tile, 24, 1.0},
        {"grid.heic", gridHeic, DecodePurpose::Cell, grid, 32, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString::fromLatin1(c.name));
        c.write(file);
        const DecodeResult door = Decode(DecodeRequest::File(file, c.purpose, c.box));
        ASSERT_TRUE(door.Ok()) << door.reason.toStdString();
        EXPECT_EQ(door.fileType, QString()) << "the general reader answered, not the plain one";

        Bitmap general;
        IOParams params;
        LoadRequest request;
        request.boxWidth = c.box.width();
        request.boxHeight = c.box.height();
        request.adjustOrientation = true;
        ASSERT_TRUE(DecodeGeneral(file, general, request, &params)) << params.Error.toStdString();
        EXPECT_EQ(door.fullSize, QSize(params.OriginalWidth, params.OriginalHeight));
        ASSERT_EQ(door.picture.Width(), general.Width());
        ASSERT_EQ(door.picture.Height(), general.Height());
        EXPECT_EQ(door.picture.HasAlpha(), general.HasAlpha());
        int worst = 0;
        const double mean = qmtest::MeanDifference(door.picture, general, &worst);
        EXPECT_LE(worst, c.worst) << "mean " << mean;
        EXPECT_LE(mean, c.mean) << "worst " << worst;
    }
}

}   // namespace
