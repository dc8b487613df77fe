// The viewer widget: geometry before it is shown, zoom and fitting, scrolling by wheel and
// drag, clearing, painting of the visible part and the signals the window relies on.
#include "widgets/ImageView.h"
#include "tests/support/TestSupport.h"
#include "widgets/ViewLayout.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using qm::ImageView;

namespace {

constexpr int kBar = 40;   // a scroll-bar extent that no style uses, so the cases are unambiguous

struct LayoutCase {
    QSize avail, content;
    int clientW, clientH;
    bool hbar, vbar;
};

TEST(ViewLayout, ScrollBarsAndClientArea)
{
    const LayoutCase cases[] = {
        {{800, 500}, {800, 500}, 800, 500, false, false},   // exactly fits
        {{800, 500}, {801, 300}, 800, 460, true, false},    // too wide only
        {{800, 500}, {300, 501}, 760, 500, false, true},    // too tall only
        {{800, 500}, {801, 480}, 760, 460, true, true},     // the horizontal bar makes it too tall
        {{800, 500}, {780, 900}, 760, 460, true, true},     // the vertical bar makes it too wide
        {{800, 500}, {760, 900}, 760, 500, false, true},    // still fits beside the vertical bar
        {{800, 500}, {0, 0}, 800, 500, false, false},       // no picture
        {{30, 30}, {100, 100}, 0, 0, true, true},           // bars larger than the view
    };
    for (const auto& c : cases) {
        const qm::ViewGeometry g = qm::LayoutView(c.avail, c.content, kBar, kBar);
        SCOPED_TRACE(testing::Message() << c.content.width() << "x" << c.content.height());
        EXPECT_EQ(g.clientWidth, c.clientW);
        EXPECT_EQ(g.clientHeight, c.clientH);
        EXPECT_EQ(g.horizontalBar, c.hbar);
        EXPECT_EQ(g.verticalBar, c.vbar);
    }
}

TEST(ViewLayout, FitZoomAndZoomedSides)
{
    struct Case {
        QSize picture, avail;
        bool stretch;
        double zoom;
    } cases[] = {
        {{1600, 800}, {800, 500}, true, 50.0},
        {{1600, 800}, {800, 500}, false, 50.0},
        {{200, 100}, {800, 500}, true, 400.0},
        {{200, 100}, {800, 500}, false, 100.0},
        {{798, 497}, {819, 495}, true, 100.0 * 495 / 497},
        {{0, 0}, {800, 500}, true, 100.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(qm::FitZoom(c.picture, c.avail, c.stretch), c.zoom, 1e-9);
        // The fitted picture never needs a scroll bar.
        const QSize z = qm::ZoomedSize(c.picture, qm::FitZoom(c.picture, c.avail, c.stretch));
        EXPECT_LE(z.width(), c.avail.width());
        EXPECT_LE(z.height(), c.avail.height());
    }
    EXPECT_EQ(qm::ZoomedSide(3, 10.0), 1);   // a picture never vanishes
    EXPECT_EQ(qm::ZoomedSide(0, 50.0), 0);
    EXPECT_EQ(qm::ZoomedSide(1001, 50.0), 501);
}

// A viewer laid out like the window does it: sized explicitly, never shown.
struct ViewFixture : testing::Test {
    ImageView view;
    void SetUp() override
    {
        view.setFrameShape(QFrame::NoFrame);
        view.resize(835, 495);
    }
    int BarWidth() { return view.verticalScrollBar()->sizeHint().width(); }
    int BarHeight() { return view.horizontalScrollBar()->sizeHint().height(); }
    void SetPicture(int w, int h, QRgb fill = qRgb(255, 255, 255))
    {
        view.IEBitmap().Allocate(w, h, qm::PixelFormat::ie24RGB, fill, 255);
        view.ImageChanged();
    }
    QImage Shot()
    {
        if (!view.isVisible()) view.show();   // lays out the viewport
        QCoreApplication::processEvents();
        QImage img(view.viewport()->size(), QImage::Format_RGB32);
        view.viewport()->render(&img);
        return img;
    }
    // A 400 x 300 view of a tall white picture scrolled to (100, 1000), painted.
    qm::Bitmap& ShowTallWhitePicture()
    {
        view.resize(400, 300);
        qm::Bitmap& b = view.IEBitmap();
        b.Allocate(1000, 3000, qm::PixelFormat::ie24RGB, qRgb(255, 255, 255), 255);
        view.Update();
        view.SetViewX(100);
        view.SetViewY(1000);
        Shot();
        return b;
    }
};

void FillArea(qm::Bitmap& b, const QRect& area, QRgb colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) b.SetPixel(x, y, colour);
}

TEST_F(ViewFixture, ClientAreaBeforeShowFollowsScrollBars)
{
    ASSERT_FALSE(view.isVisible());
    SetPicture(835 - 16, 495 - 16);
    EXPECT_EQ(view.ClientWidth(), 835);
    EXPECT_EQ(view.ClientHeight(), 495);
    EXPECT_EQ(view.ExtentX(), 819);
    EXPECT_EQ(view.ExtentY(), 479);

    SetPicture(700, 2000);   // tall: a vertical bar takes width
    EXPECT_EQ(view.ClientWidth(), 835 - BarWidth());
    EXPECT_EQ(view.ClientHeight(), 495);
    EXPECT_EQ(view.ExtentX(), 700);
    EXPECT_EQ(view.ExtentY(), 495);

    view.resize(1000, 600);   // the window resizes the viewer before it is ever shown
    EXPECT_EQ(view.ClientWidth(), 1000 - BarWidth());
    EXPECT_EQ(view.ClientHeight(), 600);
}

TEST_F(ViewFixture, FitStretchSmallAndZoom)
{
    SetPicture(1670, 495);   // twice as wide as the view
    view.Fit(true);
    EXPECT_NEAR(view.Zoom(), 50.0, 1e-9);
    EXPECT_EQ(view.ExtentX(), 835);
    EXPECT_EQ(view.ExtentY(), 248);
    EXPECT_EQ(view.ClientWidth(), 835);   // fitted: no bar

    SetPicture(100, 50);
    view.Fit(true);
    EXPECT_NEAR(view.Zoom(), 835.0, 1e-9);
    view.Fit(false);
    EXPECT_DOUBLE_EQ(view.Zoom(), 100.0);

    view.SetZoom(200);
    EXPECT_EQ(view.ExtentX(), 200);
    EXPECT_EQ(view.ExtentY(), 100);
}

TEST_F(ViewFixture, AutoShrinkFollowsPictureAndViewSize)
{
    view.SetAutoShrink(true);
    SetPicture(400, 200);   // fits: left alone
    EXPECT_DOUBLE_EQ(view.Zoom(), 100.0);

    SetPicture(1670, 990);   // larger than the view: shrunk to fit
    EXPECT_NEAR(view.Zoom(), 50.0, 1e-9);
    EXPECT_EQ(view.ClientWidth(), 835);
    EXPECT_EQ(view.ClientHeight(), 495);

    // A smaller picture after it is not left at the larger one's shrink.
    SetPicture(80, 60);
    EXPECT_DOUBLE_EQ(view.Zoom(), 100.0);
    EXPECT_EQ(view.ExtentX(), 80);
    SetPicture(1000, 990);   // only a little shrink: just fits
    EXPECT_NEAR(view.Zoom(), 50.0, 1e-9);
    SetPicture(1670, 990);
    EXPECT_NEAR(view.Zoom(), 50.0, 1e-9);

    view.show();             // Qt delivers resize events to shown widgets only
    view.resize(417, 600);   // the view shrinks: so does the picture
    EXPECT_NEAR(view.Zoom(), 417.0 * 100 / 1670, 1e-9);

    view.SetAutoShrink(false);
    view.SetZoom(100);
    view.resize(300, 300);
    EXPECT_DOUBLE_EQ(view.Zoom(), 100.0);
}

TEST_F(ViewFixture, ViewPositionStaysInScrollRange)
{
    SetPicture(700, 2000);
    const int maxY = 2000 - view.ClientHeight();
    struct Case {
        int set, expect;
    } cases[] = {{0, 0}, {300, 300}, {maxY + 1024, maxY}, {-1024, 0}};
    for (const auto& c : cases) {
        view.SetViewY(c.set);
        EXPECT_EQ(view.ViewY(), c.expect) << c.set;
    }
    view.SetViewX(50);   // nothing to scroll sideways
    EXPECT_EQ(view.ViewX(), 0);

    view.SetViewY(maxY);
    SetPicture(700, 1000);   // a smaller picture pulls the position back into range
    EXPECT_EQ(view.ViewY(), 1000 - view.ClientHeight());
    SetPicture(700, 300);
    EXPECT_EQ(view.ViewY(), 0);
}

TEST_F(ViewFixture, WheelScrollsNinetyPercentOfTheVisibleSide)
{
    view.SetWheelScrollPercent(90);
    auto wheel = [&](int dy) {
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &e);
    };
    SetPicture(700, 5000);
    wheel(-120);
    EXPECT_EQ(view.ViewY(), int(std::lround(0.9 * view.ClientHeight())));
    wheel(120);
    EXPECT_EQ(view.ViewY(), 0);

    SetPicture(5000, 300);   // only sideways: the wheel moves along the width
    wheel(-120);
    EXPECT_EQ(view.ViewY(), 0);
    EXPECT_EQ(view.ViewX(), int(std::lround(0.9 * view.ClientWidth())));
}

TEST_F(ViewFixture, DraggingScrollsAndEveryButtonReportsMouseDown)
{
    SetPicture(3000, 3000);
    view.SetViewX(500);
    view.SetViewY(500);
    int downs = 0;
    QObject::connect(&view, &ImageView::MouseDown, [&](QMouseEvent*) { ++downs; });
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), view.viewport()->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &e);
    };
    send(QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, {150, 120}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(view.ViewX(), 550);
    EXPECT_EQ(view.ViewY(), 580);
    send(QEvent::MouseButtonRelease, {150, 120}, Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseMove, {0, 0}, Qt::NoButton, Qt::NoButton);   // released: no more scrolling
    EXPECT_EQ(view.ViewX(), 550);

    send(QEvent::MouseButtonPress, {10, 10}, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, {10, 10}, Qt::RightButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, {10, 10}, Qt::MiddleButton, Qt::MiddleButton);
    EXPECT_EQ(downs, 3);
}

TEST_F(ViewFixture, KeysReportEveryPressButOneRelease)
{
    int downs = 0;
    QObject::connect(&view, &ImageView::KeyDown, [&](QKeyEvent*) { ++downs; });
    QSignalSpy ups(&view, &ImageView::KeyUp);
    auto key = [&](QEvent::Type type, int k, bool repeat) {
        QKeyEvent e(type, k, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(&view, &e);
    };
    key(QEvent::KeyPress, Qt::Key_A, false);
    key(QEvent::KeyRelease, Qt::Key_A, true);   // auto-repeat as X11 reports it
    key(QEvent::KeyPress, Qt::Key_A, true);
    key(QEvent::KeyRelease, Qt::Key_A, true);
    key(QEvent::KeyPress, Qt::Key_A, true);
    key(QEvent::KeyRelease, Qt::Key_A, false);
    key(QEvent::KeyPress, Qt::Key_PageDown, false);
    key(QEvent::KeyRelease, Qt::Key_PageDown, false);
    EXPECT_EQ(downs, 4);
    ASSERT_EQ(ups.count(), 2);
    EXPECT_EQ(ups.at(0).at(0).toInt(), int(Qt::Key_A));
    EXPECT_EQ(ups.at(1).at(0).toInt(), int(Qt::Key_PageDown));
}

TEST_F(ViewFixture, ClearKeepsSizeFillsBackgroundAndReportsChange)
{
    SetPicture(300, 200, qRgb(10, 20, 30));
    view.SetBackground(QColor(1, 2, 3));
    QSignalSpy changes(&view, &ImageView::ImageChange);
    view.Clear();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(view.IEBitmap().Width(), 300);
    EXPECT_EQ(view.IEBitmap().Height(), 200);
    EXPECT_EQ(view.IEBitmap().Pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(view.IEBitmap().Pixel(299, 199), qRgb(1, 2, 3));
}

// The processing object's progress reaches the same signals through the window (tests/app).
TEST_F(ViewFixture, ProgressAndFinishComeFromIO)
{
    QSignalSpy progress(&view, &ImageView::Progress);
    QSignalSpy finish(&view, &ImageView::FinishWork);
    view.IO().OnProgress(42);
    view.IO().OnFinishWork();
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress.at(0).at(0).toInt(), 42);
    EXPECT_EQ(finish.count(), 1);
}

TEST_F(ViewFixture, PaintsVisiblePartExactlyAtFullZoom)
{
    // A tall canvas with a distinct colour per row band: the scrolled view must show
    // exactly the rows under it.
    view.resize(400, 300);
    qm::Bitmap& b = view.IEBitmap();
    b.Allocate(1400, 20000);
    for (int y = 0; y < b.Height(); ++y) {
        uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x) {
            row[3 * x] = uint8_t(y & 255);
            row[3 * x + 1] = uint8_t((y >> 8) & 255);
            row[3 * x + 2] = uint8_t(x & 255);
        }
    }
    view.Update();
    view.SetViewX(333);
    view.SetViewY(15000);
    const QImage shot = Shot();
    for (QPoint p : {QPoint(0, 0), QPoint(17, 123), QPoint(shot.width() - 1, shot.height() - 1)}) {
        const int px = 333 + p.x(), py = 15000 + p.y();
        EXPECT_EQ(QColor(shot.pixel(p)).rgb(), qRgb(py & 255, (py >> 8) & 255, px & 255)) << p.x() << "," << p.y();
    }
}

TEST_F(ViewFixture, ZoomedOutIsFilteredAndSmallPicturesAreCentred)
{
    view.resize(400, 300);
    // One-pixel black and white stripes: shown at 25 % they must average to grey, not
    // alias to black or white.
    qm::Bitmap& b = view.IEBitmap();
    b.Allocate(1600, 1200);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) b.SetPixel(x, y, (x % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    view.ImageChanged();
    view.SetZoom(25);
    QImage shot = Shot();
    const int grey = qRed(shot.pixel(200, 150));
    EXPECT_GT(grey, 100);
    EXPECT_LT(grey, 155);

    view.SetBackground(QColor(0, 0, 255));
    view.SetZoom(100);
    SetPicture(100, 50, qRgb(255, 0, 0));
    shot = Shot();
    EXPECT_EQ(QColor(shot.pixel(200, 150)).rgb(), qRgb(255, 0, 0));   // centred
    EXPECT_EQ(QColor(shot.pixel(150, 125)).rgb(), qRgb(255, 0, 0));   // its top-left pixel
    EXPECT_EQ(QColor(shot.pixel(149, 124)).rgb(), qRgb(0, 0, 255));   // background around it
    EXPECT_EQ(QColor(shot.pixel(0, 0)).rgb(), qRgb(0, 0, 255));
}

// Records the rectangles the viewport is asked to paint.
struct PaintRecorder : QObject {
    std::vector<QRect> rects;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(e)->rect());
        return false;
    }
};

TEST_F(ViewFixture, ChangedAreaRepaintsOnlyItsPartOnScreen)
{
    qm::Bitmap& b = ShowTallWhitePicture();
    PaintRecorder paints;
    view.viewport()->installEventFilter(&paints);

    struct Case {
        double zoom;
        QRect area;       // picture pixels changed
        QRect onScreen;   // where they are shown (empty: out of view)
    };
    const Case cases[] = {
        {100, {150, 1100, 50, 40}, {50, 100, 50, 40}},
        {100, {0, 1000, 10, 10}, {-100, 0, 10, 10}},   // left of the view
        {100, {150, 2800, 50, 40}, {}},                // below it
        {50, {300, 700, 40, 40}, {}},                  // set below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        SCOPED_TRACE(c.area.y());
        view.SetZoom(c.zoom);
        if (c.zoom != 100) {
            view.SetViewX(0);
            view.SetViewY(0);
        }
        Shot();
        paints.rects.clear();
        FillArea(b, c.area, qRgb(255, 0, 0));
        view.UpdateArea(c.area);
        QCoreApplication::processEvents();
        QRect expected = c.zoom == 100 ? c.onScreen : QRect(150, 350, 20, 20);
        expected = expected.intersected(QRect(QPoint(0, 0), view.viewport()->size()));
        if (expected.isEmpty()) {
            EXPECT_TRUE(paints.rects.empty()) << "a change out of view paints nothing";
            continue;
        }
        ASSERT_EQ(paints.rects.size(), 1u);
        const QRect painted = paints.rects.front();
        EXPECT_TRUE(painted.contains(expected)) << painted.x() << "," << painted.y() << " " << painted.width();
        EXPECT_TRUE(expected.adjusted(-2, -2, 2, 2).contains(painted)) << "no more than the change and a pixel";
        // What that partial paint composes, and a pixel round it, is the picture as it is now.
        QImage part(view.viewport()->size(), QImage::Format_RGB32);
        part.fill(Qt::black);
        const QRect around = painted.adjusted(-1, -1, 1, 1);
        view.viewport()->render(&part, around.topLeft(), QRegion(around));
        const QPoint centre = expected.center();
        EXPECT_EQ(QColor(part.pixel(centre)).rgb(), qRgb(255, 0, 0));
        if (c.zoom == 100 && expected.left() > 0) {
            EXPECT_EQ(QColor(part.pixel(expected.left() - 1, centre.y())).rgb(), qRgb(255, 255, 255));
        }
    }
    view.viewport()->removeEventFilter(&paints);
}

// A draw step of many cells holds the refresh: nothing is composed or painted until the
// release, which shows every held area (and a picture replaced meanwhile) at once.
TEST_F(ViewFixture, HeldAreasAreShownTogetherAtTheRelease)
{
    qm::Bitmap& b = ShowTallWhitePicture();
    PaintRecorder paints;
    view.viewport()->installEventFilter(&paints);
    const auto paintRed = [&](const QRect& area) {
        FillArea(b, area, qRgb(255, 0, 0));
        view.UpdateArea(area);
    };

    view.HoldRefresh();
    paintRed({150, 1100, 50, 40});
    view.HoldRefresh();   // held twice: only the outer release shows
    paintRed({300, 1200, 30, 30});
    view.ReleaseRefresh();
    QCoreApplication::processEvents();
    EXPECT_TRUE(paints.rects.empty()) << "nothing is painted while held";
    view.ReleaseRefresh();
    QCoreApplication::processEvents();
    ASSERT_EQ(paints.rects.size(), 1u);
    EXPECT_TRUE(paints.rects.front().contains(QRect(50, 100, 180, 130))) << "both areas in the one paint";
    QImage shot = Shot();
    EXPECT_EQ(QColor(shot.pixel(60, 110)).rgb(), qRgb(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(210, 210)).rgb(), qRgb(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(20, 20)).rgb(), qRgb(255, 255, 255));

    // A picture replaced in place while held: the release shows it whole.
    view.HoldRefresh();
    b.Allocate(200, 100, qm::PixelFormat::ie24RGB, qRgb(0, 0, 255), 255);
    view.UpdateArea({0, 0, 10, 10});
    view.ReleaseRefresh();
    shot = Shot();
    EXPECT_EQ(QColor(shot.pixel(200, 150)).rgb(), qRgb(0, 0, 255));   // centred in the view
    view.ReleaseRefresh();                                            // an unmatched release changes nothing
    view.viewport()->removeEventFilter(&paints);
}

// A change larger than a band (a flashed picture) reaches the screen in bands from the top, one
// a turn of the event loop, so that input is handled between them; together they show it all.
TEST_F(ViewFixture, ALargeChangeIsShownInBandsFromTheTop)
{
    view.resize(900, 700);
    SetPicture(880, 680);
    Shot();
    PaintRecorder paints;
    view.viewport()->installEventFilter(&paints);
    view.IEBitmap().Fill(qRgb(255, 0, 0));
    view.Update();
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    ASSERT_GE(paints.rects.size(), 2u);
    QRegion shown;
    int below = 0;
    for (const QRect& r : paints.rects) {
        EXPECT_LE(qint64(r.width()) * r.height() * 4, qint64(1) << 20) << "one band at most a paint";
        EXPECT_GE(r.top(), below) << "from the top down";
        below = r.bottom() + 1;
        shown += r;
    }
    const QPoint origin((view.viewport()->width() - 880) / 2, (view.viewport()->height() - 680) / 2);
    EXPECT_TRUE(shown.contains(QRect(origin, QSize(880, 680)))) << "the bands together show the change";
    const QImage shot = Shot();
    EXPECT_EQ(QColor(shot.pixel(origin + QPoint(440, 679))).rgb(), qRgb(255, 0, 0));
    view.viewport()->removeEventFilter(&paints);
}

// Every notice of a change repaints the pixels that change on screen and nothing else: a run
// clears a white sheet, swaps in a white canvas and repaints at its end, which were each a whole
// view's image for the X server.
TEST_F(ViewFixture, OnlyThePixelsThatChangeOnScreenAreRepainted)
{
    view.resize(400, 300);
    SetPicture(300, 200);
    bool overlay = false;
    view.OnDrawBackBuffer = [&](QImage& buffer) {
        if (overlay) QPainter(&buffer).fillRect(QRect(0, 0, 8, 8), Qt::blue);
    };
    PaintRecorder paints;
    view.viewport()->installEventFilter(&paints);
    struct Case {
        const char* name;
        std::function<void()> change;
        bool exact;   // false: the view cannot know where the overlay paints, so it repaints all
    };
    const Case cases[] = {
        {"clearing a white picture", [&] { view.Clear(); }, true},
        {"the same picture noticed again", [&] { view.Update(); }, true},
        {"a repaint with nothing changed", [&] { view.Repaint(); }, true},
        {"a new white canvas of another size",
         [&] {
             view.IEBitmap().Allocate(320, 250, qm::PixelFormat::ie24RGB, qRgb(255, 255, 255), 255);
             view.Update();
         },
         true},
        {"a few pixels",
         [&] {
             view.IEBitmap().SetPixel(10, 20, qRgb(255, 0, 0));
             view.IEBitmap().SetPixel(40, 26, qRgb(0, 0, 255));
             view.UpdateArea(QRect(0, 0, 300, 300));
         },
         true},
        {"the background around the picture", [&] { view.SetBackground(Qt::gray); }, true},
        {"the overlay switched on, the picture as it was",
         [&] {
             overlay = true;
             view.Repaint();
         },
         false},
        {"and off again",
         [&] {
             overlay = false;
             view.Repaint();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage before = Shot();
        paints.rects.clear();
        c.change();
        QCoreApplication::processEvents();
        QRegion painted;
        for (const QRect& r : paints.rects) painted += r;
        const QImage after = Shot();
        QRect differs;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (after.pixel(x, y) != before.pixel(x, y)) differs |= QRect(x, y, 1, 1);
        if (c.exact) EXPECT_EQ(painted.boundingRect(), differs);
        else EXPECT_TRUE(painted.contains(differs));
        EXPECT_FALSE(differs.isEmpty() && !c.exact);
    }
    view.viewport()->removeEventFilter(&paints);
}

TEST_F(ViewFixture, OverlayIsDrawnOnceWhateverThePartialPaints)
{
    view.resize(300, 200);
    SetPicture(280, 184, qRgb(255, 255, 255));
    view.OnDrawBackBuffer = [&](QImage& buffer) {
        QPainter p(&buffer);
        p.fillRect(QRect(0, 0, 20, 20), QColor(0, 0, 0, 128));   // half-transparent: repeats darken
    };
    const QImage first = Shot();
    QImage again(view.viewport()->size(), QImage::Format_RGB32);
    for (int k = 0; k < 3; ++k) view.viewport()->render(&again, QPoint(), QRegion(QRect(0, 0, 30, 30)));
    EXPECT_EQ(QColor(again.pixel(5, 5)).rgb(), QColor(first.pixel(5, 5)).rgb());
    EXPECT_LT(qRed(first.pixel(5, 5)), 200);
    EXPECT_EQ(QColor(again.pixel(25, 25)).rgb(), qRgb(255, 255, 255));
}

TEST_F(ViewFixture, BackBufferHookDrawsOverTheComposedImage)
{
    view.resize(300, 200);
    SetPicture(280, 184, qRgb(255, 255, 255));
    QSize seen;
    view.OnDrawBackBuffer = [&](QImage& buffer) {
        seen = buffer.size();
        QPainter p(&buffer);
        p.fillRect(QRect(0, 0, 10, 10), Qt::green);
    };
    const QImage shot = Shot();
    EXPECT_EQ(seen, view.viewport()->size());
    EXPECT_EQ(QColor(shot.pixel(5, 5)).rgb(), qRgb(0, 255, 0));
    EXPECT_EQ(QColor(shot.pixel(150, 100)).rgb(), qRgb(255, 255, 255));
}

TEST(ImageViewFocus, ClickTakesFocus)
{
    QWidget window;
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    auto* view = new ImageView(&window);
    view->setGeometry(0, 20, 200, 100);
    window.resize(200, 120);
    window.show();
    window.activateWindow();
    other->setFocus();
    ASSERT_TRUE(qmtest::WaitUntil([&] { return other->hasFocus(); }, 2000));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), view->viewport()->mapToGlobal(QPointF(20, 20)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    EXPECT_TRUE(view->hasFocus());
}

}   // namespace

TEST_F(ViewFixture, TransparentPartsShowWhiteAtEveryZoom)
{
    // Left half fully transparent over black pixels, right half opaque red.
    view.resize(400, 300);
    qm::Bitmap& b = view.IEBitmap();
    b.Allocate(400, 300, qm::PixelFormat::ie24RGB, qRgb(0, 0, 0), 255);
    for (int y = 0; y < 300; ++y)
        for (int x = 200; x < 400; ++x) b.SetPixel(x, y, qRgb(255, 0, 0));
    b.AllocateAlpha(255);
    for (int y = 0; y < 300; ++y) std::fill(b.AlphaLine(y), b.AlphaLine(y) + 200, uint8_t(0));
    view.SetBackground(QColor(0, 0, 255));   // the view's own background is not the picture's
    view.ImageChanged();
    for (double zoom : {100.0, 50.0}) {
        SCOPED_TRACE(zoom);
        view.SetZoom(zoom);
        const QImage shot = Shot();
        const QSize on = qm::ZoomedSize(QSize(400, 300), zoom);
        const QPoint origin = qm::PictureOrigin(on, shot.size(), 0, 0);
        EXPECT_EQ(QColor(shot.pixel(origin + QPoint(on.width() / 4, on.height() / 2))).rgb(), qRgb(255, 255, 255));
        EXPECT_EQ(QColor(shot.pixel(origin + QPoint(on.width() * 3 / 4, on.height() / 2))).rgb(), qRgb(255, 0, 0));
    }
}
