// The spinner bound to an edit: steps, clamps, plain digits, its own click, and an edit that
// takes any text.
#include "widgets/UpDown.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using qm::UpDown;

namespace {

// Checks a spinner tied to a line edit, through a fixture that builds both under one host widget,
// which deletes them with itself. The range is set before the position, which is clamped to it,
// and the edit is attached last and then shows that position. One test steps a fresh fixture per
// table row, another sets positions directly, and the last sends mouse and key events to a shown
// host. A signal spy in each tells user steps from other changes.
struct Spinner {
    QWidget host;
    QLineEdit* edit = new QLineEdit(&host);
    UpDown* spin = new UpDown(&host);
    Spinner(int min, int max, int step, int position)
    {
        spin->Min = min;
        spin->Max = max;
        spin->Increment = step;
        spin->SetPosition(position);
        spin->SetAssociate(edit);
        spin->setGeometry(40, 0, 16, 21);
    }
};

}   // namespace

TEST(UpDown, StepsClampsAndWritesPlainDigits)
{
    struct Case {
        const char* what;
        int min, max, step, start;
        const char* typed;   // nullptr: leave the edit as the spinner wrote it
        int direction;
        int position;
        const char* text;
    };
    const Case cases[] = {
        {"columns up", 1, 8, 1, 6, nullptr, +1, 7, "7"},
        {"columns at the top", 1, 8, 1, 8, nullptr, +1, 8, "8"},
        {"width down by its step", 1, 1024, 20, 240, nullptr, -1, 220, "220"},
        {"width clamps at the top", 1, 1024, 20, 1010, nullptr, +1, 1024, "1024"},
        {"height clamps at the bottom", 1, 768, 20, 15, nullptr, -1, 1, "1"},
        {"delay writes no thousands separator", 0, 5000, 100, 900, nullptr, +1, 1000, "1000"},
        {"typed number is stepped from", 1, 8, 1, 6, "3", +1, 4, "4"},
        {"typed number beyond the range", 1, 8, 1, 6, "99", +1, 8, "8"},
        {"typed text is not a number", 1, 8, 1, 6, "abc", -1, 5, "5"},
        {"typed nothing", 1, 16, 1, 2, "", +1, 3, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Spinner s(c.min, c.max, c.step, c.start);
        QSignalSpy clicks(s.spin, &UpDown::Click);
        // Replaces the number the spinner wrote, so the step has to read the edit: "3" goes up to
        // 4, not 7. Text that is no number leaves the last position as the base, so "abc" steps 6
        // down to 5.
        if (c.typed) s.edit->setText(QString::fromLatin1(c.typed));
        if (c.direction > 0) s.spin->StepUp();
        else s.spin->StepDown();
        EXPECT_EQ(s.spin->Position(), c.position);
        EXPECT_EQ(s.edit->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(clicks.count(), 1);   // raised also when clamped
    }
}

TEST(UpDown, SetPositionClampsAndRaisesNoClick)
{
    Spinner s(1, 16, 1, 2);
    QSignalSpy clicks(s.spin, &UpDown::Click);
    EXPECT_EQ(s.edit->text(), QStringLiteral("2"));
    s.spin->SetPosition(-5);
    EXPECT_EQ(s.spin->Position(), 1);
    s.spin->SetPosition(100000);
    EXPECT_EQ(s.edit->text(), QStringLiteral("16"));
    EXPECT_EQ(clicks.count(), 0);
}

TEST(UpDown, ArrowClicksRaiseClickAndTheEditTakesAnyText)
{
    Spinner s(0, 5000, 100, 500);
    s.host.resize(60, 21);
    // The arrows report themselves visible only once their top-level parent is shown.
    s.host.show();
    QSignalSpy clicks(s.spin, &UpDown::Click);
    QSignalSpy changes(s.edit, &QLineEdit::textChanged);
    const auto arrows = s.spin->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    for (QToolButton* arrow : arrows) {
        ASSERT_TRUE(arrow->isVisible());
        QTest::mouseClick(arrow, Qt::LeftButton);
    }
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(s.edit->text(), QStringLiteral("500"));   // one up, one down
    // The value passes through 600 or 400 and back to 500, so the final text alone would not prove
    // that both arrows worked.
    EXPECT_EQ(changes.count(), 2);

    // The arrow keys in the edit step as the arrows do.
    QTest::keyClick(s.edit, Qt::Key_Up);
    // From 500 the keys give 600, 700, 600, and their three clicks add to the two from the arrows.
    QTest::keyClick(s.edit, Qt::Key_Up);
    QTest::keyClick(s.edit, Qt::Key_Down);
    EXPECT_EQ(s.edit->text(), QStringLiteral("600"));
    EXPECT_EQ(clicks.count(), 5);

    s.edit->setFocus();
    // With everything selected, the first typed character replaces the 600 instead of adding to
    // it.
    s.edit->selectAll();
    QTest::keyClicks(s.edit, QStringLiteral("-x 9,5"));
    EXPECT_EQ(s.edit->text(), QStringLiteral("-x 9,5"));
    EXPECT_EQ(clicks.count(), 5);   // typing is no spinner click
}
