// The window's layout: bars, panels, control places, status panels, and what follows the
// right edge when the window widens.
#include "tests/support/WindowFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace qmtest;

namespace {

QWidget* Widget(TForm1& form, const char* name)
{
    auto* w = qobject_cast<QWidget*>(Control(&form, QString::fromLatin1(name)));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// The geometry of a widget in the window's client area (below the menu bar).
QRect InClient(TForm1& form, QWidget* w) { return QRect(w->mapTo(form.centralWidget(), QPoint(0, 0)), w->size()); }

struct Shown {
    FormFixture f;
    Shown()
    {
        f.create();
        f.form->show();
        EXPECT_TRUE(WaitUntil([&] { return f.form->isVisible() && f.form->centralWidget()->width() > 0; }));
    }
};

}   // namespace

TEST(WindowLayout, BarsPanelsStripAndViewerStackFromTopToBottom)
{
    Shown s;
    TForm1& form = *s.f.form;
    const int w = form.centralWidget()->width();
    const int h = form.centralWidget()->height();
    // The client area is the design's 994; the design's minimum 1010 is of the framed window.
    EXPECT_EQ(w, 994);
    EXPECT_EQ(form.minimumWidth(), 994);
    struct Case {
        const char* name;
        QRect rect;
    };
    const Case cases[] = {
        {"ProcessingPanel1", QRect(0, 0, w, 32)},
        {"Panel3", QRect(0, 32, w, 4)},
        {"ImageEnMView1", QRect(0, 36, 175, h - 32 - 4 - 4 - 32 - 19)},
        {"ImageEnView1", QRect(175, 36, w - 175, h - 32 - 4 - 4 - 32 - 19)},
        {"Panel4", QRect(0, h - 19 - 32 - 4, w, 4)},
        {"Panel2", QRect(0, h - 19 - 32, w, 32)},
        {"StatusBar1", QRect(0, h - 19, w, 19)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InClient(form, Widget(form, c.name)), c.rect);
    }
    for (const char* bar : {"Panel3", "Panel4"})
        EXPECT_EQ(Widget(form, bar)->palette().color(QPalette::Window), QColor(128, 128, 128)) << bar;
    EXPECT_EQ(form.ProcessingPanel1->palette().color(QPalette::Window), QColor(192, 220, 192));
    EXPECT_EQ(form.font().pixelSize(), 12);
    EXPECT_EQ(form.font().families().value(0), QStringLiteral("Segoe UI"));
    EXPECT_GT(form.font().families().size(), 1);           // a fallback where Segoe UI is not installed
    EXPECT_FALSE(form.windowIcon().pixmap(32).isNull());   // loads, with or without an SVG plug-in
}

TEST(WindowLayout, ControlsSitWhereTheDesignPutsThem)
{
    Shown s;
    TForm1& form = *s.f.form;
    struct Case {
        const char* name;
        int x, y, width, height;
    };   // -1: not checked
    const Case cases[] = {
        {"Folder2", 4, 3, 75, 25},          {"Fill2", 85, 3, 32, 25},
        {"Open2", 123, 3, 46, 25},          {"Save2", 175, 3, 44, 25},
        {"SaveAs2", 225, 3, 56, 25},        {"PrintThumbnails2", 287, 3, 44, 25},
        {"VerticalGrid2", 337, 3, 38, 25},  {"Tile2", 381, 3, 34, 25},
        {"Flash1", 421, 3, 42, 25},         {"Print2", 469, 3, 42, 25},
        {"PrintWizard2", 517, 3, 54, 25},   {"Enhance1", 577, 3, 75, 25},
        {"Undo2", 658, 3, 49, 25},          {"Cancel1", 713, 3, 52, 25},
        {"LabelThread1", 780, 7, -1, -1},   {"Fit1", 3, -1, -1, -1},
        {"Thumbnail1", 46, -1, -1, -1},     {"Label5", 131, -1, -1, -1},
        {"Delay1", 166, -1, 35, -1},        {"UpDown5", 201, -1, 16, -1},
        {"Loop1", 223, -1, -1, -1},         {"SetThumbnailIndex1", 275, -1, -1, -1},
        {"Label1", 350, -1, -1, -1},        {"Columns1", 404, -1, 35, -1},
        {"UpDown1", 439, -1, 16, -1},       {"Label2", 460, -1, -1, -1},
        {"Width1", 495, -1, 35, -1},        {"UpDown2", 530, -1, 16, -1},
        {"Label3", 552, -1, -1, -1},        {"Height1", 593, -1, 35, -1},
        {"UpDown3", 628, -1, 16, -1},       {"Label4", 650, -1, -1, -1},
        {"Padding1", 701, -1, 35, -1},      {"UpDown4", 736, -1, 16, -1},
        {"ProgressBar1", 758, -1, 151, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* w = Widget(form, c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->x(), c.x);
        if (c.y >= 0) {
            EXPECT_EQ(w->y(), c.y);
        }
        if (c.width >= 0) {
            EXPECT_EQ(w->width(), c.width);
        }
        if (c.height >= 0) {
            EXPECT_EQ(w->height(), c.height);
        }
        // Nothing reaches out of its panel at design size.
        EXPECT_LE(w->geometry().bottom(), 31);
    }
    // The thread label is 133 wide, or as wide as a fallback font needs for its caption.
    EXPECT_GE(form.LabelThread1->width(), 133);
    EXPECT_GE(form.LabelThread1->width(), form.LabelThread1->sizeHint().width());
    EXPECT_LT(form.LabelThread1->geometry().right(), form.Exit3->x());
    // Each spinner sits right of its edit and writes into it.
    for (auto [edit, spin] : {std::pair{form.Delay1, form.UpDown5},
                              {form.Columns1, form.UpDown1},
                              {form.Width1, form.UpDown2},
                              {form.Height1, form.UpDown3},
                              {form.Padding1, form.UpDown4}}) {
        EXPECT_EQ(spin->x(), edit->x() + edit->width());
        EXPECT_EQ(spin->Associate(), edit);
        EXPECT_FALSE(edit->toolTip().isEmpty());   // every edit shows its hint
    }
}

TEST(WindowLayout, ExitStaysAtTheRightEdgeAndStatusPanelsKeepTheirWidths)
{
    Shown s;
    TForm1& form = *s.f.form;
    const int widths[] = {350, 250, 125, 125, 125, 125, 125, 50};
    for (int width : {1010, 1400, 2000}) {
        SCOPED_TRACE(width);
        form.resize(width, form.height());
        ASSERT_TRUE(WaitUntil([&] { return form.centralWidget()->width() == width; }));
        ASSERT_TRUE(WaitUntil([&] { return form.Exit3->x() == width - 80; }));
        EXPECT_EQ(form.Exit3->width(), 75);
        // The status panels: given widths side by side, the last one reaching to the edge.
        QWidget* bar = Widget(form, "StatusBar1");
        int x = 0;
        for (int i = 0; i < TForm1::kPanelCount; ++i) {
            auto* panel = bar->findChild<QLabel*>(QStringLiteral("StatusBar1Panel%1").arg(i));
            ASSERT_NE(panel, nullptr);
            EXPECT_EQ(panel->x(), x) << i;
            const int expected = i + 1 < TForm1::kPanelCount ? widths[i] : std::max(widths[i], width - x);
            EXPECT_EQ(panel->width(), expected) << i;
            x += widths[i];
        }
        // The controls left of Exit keep their places.
        EXPECT_EQ(form.Cancel1->x(), 713);
    }
    // The panels' 1275 pixels do not hold the window wider than its minimum.
    form.resize(1010, form.height());
    ASSERT_TRUE(WaitUntil([&] { return form.width() == 1010; }));
}
