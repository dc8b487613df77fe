// On a scaled screen (QT_SCALE_FACTOR=2, the hidpi_scale2 test) the strip's thumbnails and the
// viewer's zoomed picture are made and drawn at device pixels, not at logical size and then
// doubled; the viewer's picture itself keeps its pixels. Skipped at scale 1.
#include "tests/support/TestSupport.h"
#include "widgets/ImageView.h"
#include "widgets/ThumbStrip.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Fine detail that a doubled picture cannot show: every pixel differs from its neighbours.
QImage Noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            image.setPixel(x, y, qRgb(int(seed >> 24), int((seed >> 16) & 0xff), int((seed >> 8) & 0xff)));
        }
    return image;
}

// The share of 2 x 2 blocks (at even positions) whose four pixels are one colour.
double DoubledShare(const QImage& image)
{
    int same = 0, all = 0;
    for (int y = 0; y + 1 < image.height(); y += 2)
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            ++all;
            if (image.pixel(x + 1, y) == p && image.pixel(x, y + 1) == p && image.pixel(x + 1, y + 1) == p) ++same;
        }
    return all ? double(same) / all : 1.0;
}

}   // namespace

TEST(HiDpi, StripThumbnailsAreDrawnAtDevicePixels)
{
    qm::ThumbStrip strip;
    strip.resize(175, 400);
    strip.show();
    const qreal dpr = strip.devicePixelRatioF();
    if (qgetenv("QT_SCALE_FACTOR") != "2") GTEST_SKIP() << "run with QT_SCALE_FACTOR=2 (the hidpi_scale2 test)";
    ASSERT_EQ(dpr, 2.0);
    QTemporaryDir dir;
    qmtest::WriteImage(dir.filePath("a.png"), Noise(1200, 800), "PNG");
    QSignalSpy all(&strip, &qm::ThumbStrip::AllDisplayed);
    strip.FillFromDirectory(dir.path());
    ASSERT_TRUE(qmtest::WaitUntil([&] { return all.count() >= 1; }));
    const QImage thumb = strip.Thumbnail(0);
    // The 150 x 100 box in device pixels (the fit may round a pixel off), drawn at logical size.
    EXPECT_EQ(thumb.height(), 200);
    EXPECT_GE(thumb.width(), 298);
    EXPECT_EQ(thumb.devicePixelRatio(), dpr);
    // As the screen gets it: the picture box of the first cell, in device pixels.
    const QImage shot = strip.viewport()->grab().toImage();
    ASSERT_EQ(shot.devicePixelRatio(), dpr);
    const QRect box = strip.EntryRect(0);
    const QImage picture = shot.copy(int(box.x() * dpr) + 20, int(box.y() * dpr) + 20, 200, 120);
    EXPECT_LT(DoubledShare(picture), 0.1) << "the thumbnail is a logical-size picture doubled";
}

TEST(HiDpi, AZoomedPictureIsScaledToDevicePixels)
{
    qm::ImageView view;
    view.resize(600, 400);
    view.show();
    const qreal dpr = view.viewport()->devicePixelRatioF();
    if (qgetenv("QT_SCALE_FACTOR") != "2") GTEST_SKIP() << "run with QT_SCALE_FACTOR=2 (the hidpi_scale2 test)";
    ASSERT_EQ(dpr, 2.0);
    view.IEBitmap() = qm::Bitmap::FromImage(Noise(1500, 1000));
    view.SetAutoShrink(true);
    view.ImageChanged();
    view.Fit(true);
    ASSERT_LT(view.Zoom(), 100.0);
    EXPECT_EQ(view.IEBitmap().Width(), 1500);   // what Save and Print see does not change
    const QImage shot = view.viewport()->grab().toImage();
    ASSERT_EQ(shot.devicePixelRatio(), dpr);
    const QImage middle = shot.copy(shot.width() / 2 - 100, shot.height() / 2 - 100, 200, 200);
    EXPECT_LT(DoubledShare(middle), 0.1) << "the picture was scaled to logical pixels and doubled";
    // At 100 % a picture pixel is a logical pixel: doubled on purpose.
    view.SetAutoShrink(false);
    view.SetZoom(100);
    const QImage actual = view.viewport()->grab().toImage();
    EXPECT_GT(DoubledShare(actual.copy(actual.width() / 2 - 100, actual.height() / 2 - 100, 200, 200)), 0.9);
}
