// On a scaled screen (QT_SCALE_FACTOR=2, the hidpi_scale2 test) the strip's thumbnails and the
// viewer's zoomed picture are made and drawn at device pixels, not at logical size and then
// doubled; the viewer's picture itself keeps its pixels. Skipped at scale 1. On the two-screen
// platform (the hidpi_screens test) a strip moved between screens makes its thumbnails again.
#include "tests/support/HiDpiSupport.h"
#include "tests/support/TestSupport.h"
#include "widgets/ImageView.h"
#include "widgets/ThumbStrip.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using qmtest::DoubledShare;
using qmtest::Noise;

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

TEST(HiDpiScreens, TheStripMakesItsThumbnailsAgainOnAnotherScreen)
{
    const qmtest::TwoScreens screens = qmtest::FindTwoScreens();
    if (!screens.Found()) GTEST_SKIP() << "needs a screen at ratio 1 and one at 2 (the hidpi_screens test)";
    qm::ThumbStrip strip;
    strip.resize(175, 400);
    strip.show();
    qmtest::MoveToScreen(strip, screens.plain);
    ASSERT_TRUE(qmtest::WaitUntil([&] { return strip.devicePixelRatioF() == 1.0; }));
    QTemporaryDir dir;
    qmtest::WriteImage(dir.filePath("a.png"), Noise(1200, 800), "PNG");
    strip.FillFromDirectory(dir.path());
    ASSERT_TRUE(qmtest::WaitUntil([&] { return strip.State(0) == qm::ThumbState::Loaded; }));
    EXPECT_EQ(strip.Thumbnail(0).height(), 100);
    // Across and back: each time the thumbnail is made for the screen's pixels.
    for (const auto& [screen, height] : {std::pair{screens.scaled, 200}, std::pair{screens.plain, 100}}) {
        SCOPED_TRACE(height);
        qmtest::MoveToScreen(strip, screen);
        ASSERT_TRUE(qmtest::WaitUntil([&, height = height] {
            return strip.State(0) == qm::ThumbState::Loaded && strip.Thumbnail(0).height() == height;
        }));
        EXPECT_EQ(strip.Thumbnail(0).devicePixelRatio(), screen->devicePixelRatio());
        EXPECT_EQ(strip.Thumbnail(0).deviceIndependentSize().toSize().height(), 100);
    }
}
