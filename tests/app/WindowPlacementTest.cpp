// Where start-up puts the window: a first start on screen with its frame, a restored
// rectangle kept within the screen's available area.
#include "app/WindowPlacement.h"
#include "tests/support/WindowFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

using namespace qmtest;

namespace {

QByteArray Ini(const QRect& r)
{
    return QStringLiteral("[Main Form]\nWidth=%1\nHeight=%2\nLeft=%3\nTop=%4\nState=0\n")
        .arg(r.width())
        .arg(r.height())
        .arg(r.x())
        .arg(r.y())
        .toUtf8();
}

}   // namespace

TEST(WindowPlacement, FirstStartAndRestoredRectanglesTable)
{
    // A screen with a 28-pixel panel at its top and one at its left.
    const QRect area(40, 28, 1880, 1052);
    struct Case {
        const char* what;
        QRect stored;
        bool placed;
        QRect expected;
        bool framePosition;
    };
    const Case cases[] = {
        {"first start: the frame at the area's corner", QRect(0, 0, 994, 641), false, QRect(40, 28, 994, 641), true},
        {"first start on a small screen: no larger than it", QRect(0, 0, 994, 641), false, QRect(40, 28, 994, 641),
         true},
        {"restored inside: unchanged", QRect(100, 80, 1100, 700), true, QRect(100, 80, 1100, 700), false},
        {"restored larger than the area: clamped to it", QRect(0, 0, 3840, 2160), true, area, false},
        {"restored off the right and bottom: moved back", QRect(1500, 900, 994, 641), true,
         QRect(1920 - 994, 1080 - 641, 994, 641), false},
        {"restored above and left of the area", QRect(-500, -300, 994, 641), true, QRect(40, 28, 994, 641), false},
        {"restored at another scale: too wide and too far", QRect(5000, 10, 2500, 600), true, QRect(40, 28, 1880, 600),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qm::WindowPlacement p = qm::PlaceWindow(c.stored, c.placed, area);
        EXPECT_EQ(p.rect, c.expected);
        EXPECT_EQ(p.framePosition, c.framePosition);
        EXPECT_TRUE(area.contains(p.rect));
    }
    // A small screen limits the first start too.
    const qm::WindowPlacement small = qm::PlaceWindow(QRect(0, 0, 994, 641), false, QRect(0, 0, 800, 600));
    EXPECT_EQ(small.rect, QRect(0, 0, 800, 600));
    // No screen: as stored.
    EXPECT_EQ(qm::PlaceWindow(QRect(-9, -9, 50, 50), true, QRect()).rect, QRect(-9, -9, 50, 50));
}

TEST(WindowPlacement, RestoredGeometryLargerThanTheScreenComesBackWithinIt)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        QRect stored;
    };
    const Case cases[] = {
        {"saved at twice the scale", QRect(0, 0, area.width() * 2, area.height() * 2)},
        {"saved on a screen to the right", QRect(area.right() + 400, 100, 1100, 700)},
        {"saved above the screen", QRect(50, -2000, 1100, 700)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        QDir().mkpath(QFileInfo(f.home.iniPath()).path());
        WriteTextFile(f.home.iniPath(), Ini(c.stored));
        f.create();
        EXPECT_TRUE(area.contains(f.form->geometry())) << f.form->geometry().x() << "," << f.form->geometry().y() << " "
                                                       << f.form->width() << "x" << f.form->height();
    }
}

TEST(WindowPlacement, FirstStartPlacesTheFrameNotTheClientAtTheCorner)
{
    FormFixture f;
    f.create();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A window's pos() is its frame's place; the window was moved there, not given a client
    // rectangle at 0,0 that leaves the title bar above the screen.
    EXPECT_TRUE(f.form->testAttribute(Qt::WA_Moved));
    EXPECT_EQ(f.form->pos(), area.topLeft());
    f.form->show();
    ASSERT_TRUE(WaitUntil([&] { return f.form->isVisible(); }));
    EXPECT_GE(f.form->frameGeometry().top(), area.top());
    EXPECT_GE(f.form->frameGeometry().left(), area.left());
}
