// Viewer input: Page Down/Up scrolling, keys and mouse toggling, and the paused prompt.
#include "tests/app/RunSupport.h"

#include <QTest>
#include <QToolButton>

using namespace qmtest;

namespace {

// The darkest and lightest pixel of the band where the prompt goes.
std::pair<int, int> PromptBand(const QImage& buffer)
{
    // Starts from the opposite extremes, so the first pixel sets both. In a buffer 400 high the
    // band is rows 200 to 213.
    int darkest = 255, lightest = 0;
    for (int y = buffer.height() / 2; y < buffer.height() / 2 + 14; ++y)
        for (int x = 0; x < buffer.width(); ++x) {
            const int g = qGray(buffer.pixel(x, y));
            darkest = std::min(darkest, g);
            lightest = std::max(lightest, g);
        }
    return {darkest, lightest};
}

}   // namespace

TEST(ViewerInput, PageKeysScrollByTheStepWithinTheRange)
{
    FormFixture f;
    f.create();
    f.form->resize(1200, 800);
    f.form->show();
    qm::ImageView& view = *f.form->ImageEnView1;
    view.IEBitmap().Allocate(600, 5000);
    view.SetZoom(100);
    view.Update();
    ASSERT_TRUE(WaitUntil([&] { return view.ClientHeight() > 100; }));
    // The furthest the view can scroll, which depends on the height the window gave the viewer;
    // that is why the test waits for the layout first.
    const int maxY = 5000 - view.ClientHeight();
    // Each entry is a key and the position expected after it, carried on from the entry before. A
    // leaves the view at 1024, and the second Page Up at the top must stay at 0 instead of going
    // negative.
    const std::pair<int, int> steps[] = {{Qt::Key_PageDown, 1024}, {Qt::Key_PageDown, 2048}, {Qt::Key_PageUp, 1024},
                                         {Qt::Key_A, 1024},        {Qt::Key_PageUp, 0},      {Qt::Key_PageUp, 0}};
    for (const auto& [key, y] : steps) {
        f.form->ImageEnView1KeyUp(key);
        EXPECT_EQ(view.ViewY(), y) << key;
    }
    // Six steps would reach 6 * 1024 = 6144, past the 5000 rows of the picture, so the position
    // has to stop at maxY.
    for (int k = 0; k < 6; ++k) f.form->ImageEnView1KeyUp(Qt::Key_PageDown);
    EXPECT_EQ(view.ViewY(), maxY);
}

TEST(ViewerInput, EveryKeyDownAndMouseButtonToggles)
{
    FormFixture f;
    f.create();
    f.form->show();
    qm::ImageView& view = *f.form->ImageEnView1;
    view.setFocus();
    // The checks compare with this value, so they hold whichever way the flag starts.
    const bool start = f.form->ARestartThread;
    QTest::keyPress(&view, Qt::Key_X);
    EXPECT_EQ(f.form->ARestartThread, !start);
    QTest::keyPress(&view, Qt::Key_X, Qt::NoModifier, -1);   // an auto-repeat counts too
    EXPECT_EQ(f.form->ARestartThread, start);
    // Mouse presses are sent to the viewport, the child that receives them in a scroll area, while
    // keys go to the view that has the focus.
    QTest::mousePress(view.viewport(), Qt::RightButton);
    EXPECT_EQ(f.form->ARestartThread, !start);
    QTest::mousePress(view.viewport(), Qt::MiddleButton);
    EXPECT_EQ(f.form->ARestartThread, start);
    EXPECT_TRUE(NoWorkersAlive());   // Flash is up: nothing starts
}

TEST(ViewerInput, PromptColourFollowsThePictureTable)
{
    struct Case {
        const char* name;
        QSize picture;
        QRgb fill;
        bool flashDown;
        bool flashing;
        int expect;   // 0: dark text, 255: light text, -1: nothing drawn
    };
    // qGray gives 127 for pure green and 87 for pure red, so these two lie on either side of the
    // switch between black and white text.
    const Case cases[] = {
        {"over white: black", {600, 400}, qRgb(255, 255, 255), true, false, 0},
        {"over black: white", {600, 400}, qRgb(0, 0, 0), true, false, 255},
        {"over green: black", {600, 400}, qRgb(0, 255, 0), true, false, 0},
        {"over red: white", {600, 400}, qRgb(255, 0, 0), true, false, 255},
        {"sample outside a small picture: black on white", {20, 20}, qRgb(0, 0, 0), true, false, 0},
        {"Flash up: no prompt", {600, 400}, qRgb(0, 0, 0), false, false, -1},
        {"while flashing: no prompt", {600, 400}, qRgb(0, 0, 0), true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormFixture f;
        f.create();
        f.form->ImageEnView1->IEBitmap().Allocate(c.picture.width(), c.picture.height(), qm::PixelFormat::ie24RGB,
                                                  c.fill);
        f.form->Flash1->setChecked(c.flashDown);
        // Set by hand, so the flashing case needs no flash run.
        f.form->AFlashing = c.flashing;
        // What lies behind the prompt: a 600 x 400 picture fills the buffer, but a 20 x 20 one
        // does not reach the prompt, so its black fill must not turn the text white.
        const QRgb under = c.picture.width() > 100 ? c.fill : qRgb(255, 255, 255);
        QImage buffer(600, 400, QImage::Format_RGB32);
        buffer.fill(QColor::fromRgb(under));
        // Shares its pixels with buffer until the handler draws, when buffer gets its own copy and
        // this one keeps the old picture.
        const QImage before = buffer;
        f.form->ImageEnView1DrawBackBuffer(buffer);
        if (c.expect < 0) {
            EXPECT_EQ(buffer, before);
            continue;
        }
        ASSERT_NE(buffer, before);
        const auto [darkest, lightest] = PromptBand(buffer);
        // A margin of 100 greys proves the text's colour as well as its presence: over green the
        // darkest pixel must be below 27, and over red the lightest must be above 187.
        if (c.expect == 0) EXPECT_LT(darkest, qGray(under) - 100);
        else EXPECT_GT(lightest, qGray(under) + 100);
        // Nothing above the middle: the text's top edge is at the vertical middle.
        EXPECT_EQ(buffer.copy(0, 0, 600, 199), before.copy(0, 0, 600, 199));
    }
}
