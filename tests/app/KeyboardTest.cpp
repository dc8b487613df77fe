// The keyboard: which viewer keys toggle flashing and which do something else, the commands'
// keys, moving through the strip from the strip and from the viewer, the focus marks, and
// full screen.
#include "app/ScreenSaverInhibit.h"
#include "app/ViewerKeys.h"
#include "tests/app/PictureWindow.h"

#include <QMenuBar>
#include <QTest>
#include <QToolButton>

using namespace qmtest;
using qm::ViewerKeyUse;

// Checks the function that classifies viewer keys against a table, then sends synthesised key
// events to a shown, active window. KeyWindow extends the three-picture window and waits until
// Flash is enabled, so that a key without effect cannot be blamed on a window still loading.
// Effects are read back from the form: ARestartThread tells whether a key toggled flashing, the
// strip's selection and AFilename tell where a move went, and the screen saver's Wanted tells what
// full screen asks for.
TEST(Keyboard, WhatAViewerKeyDoes)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool scrolls;
        ViewerKeyUse use;
    };
    // Shift+X still toggles, while Ctrl+Z and Alt+Q do nothing here. The last argument matters for
    // the page keys: Page Down is the strip's when it is false and scrolls when it is true,
    // whereas Down and End stay with the strip even when it is true.
    const Case cases[] = {
        {Qt::Key_X, Qt::NoModifier, false, ViewerKeyUse::Toggle},
        {Qt::Key_X, Qt::ShiftModifier, false, ViewerKeyUse::Toggle},
        {Qt::Key_Space, Qt::NoModifier, true, ViewerKeyUse::Toggle},
        {Qt::Key_Escape, Qt::NoModifier, false, ViewerKeyUse::Toggle},
        {Qt::Key_Control, Qt::ControlModifier, false, ViewerKeyUse::Nothing},   // the first half of Ctrl+Z
        {Qt::Key_Shift, Qt::ShiftModifier, false, ViewerKeyUse::Nothing},
        {Qt::Key_Alt, Qt::AltModifier, false, ViewerKeyUse::Nothing},
        {Qt::Key_Z, Qt::ControlModifier, false, ViewerKeyUse::Nothing},   // Undo's, also while disabled
        {Qt::Key_Q, Qt::AltModifier, false, ViewerKeyUse::Nothing},
        {Qt::Key_Down, Qt::NoModifier, true, ViewerKeyUse::Strip},
        {Qt::Key_Left, Qt::NoModifier, false, ViewerKeyUse::Strip},
        {Qt::Key_Home, Qt::NoModifier, false, ViewerKeyUse::Strip},
        {Qt::Key_End, Qt::NoModifier, true, ViewerKeyUse::Strip},
        {Qt::Key_PageDown, Qt::NoModifier, false, ViewerKeyUse::Strip},
        {Qt::Key_PageDown, Qt::NoModifier, true, ViewerKeyUse::Scroll},
        {Qt::Key_PageUp, Qt::NoModifier, true, ViewerKeyUse::Scroll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        EXPECT_EQ(qm::ViewerKeyUseOf(c.key, c.modifiers, c.scrolls), c.use);
    }
}

namespace {

struct KeyWindow : PictureWindow {
    // The base constructor has already chosen the folder and filled the strip. This one adds what
    // key tests need, in order: a visible window, activation, then focus in the viewer.
    KeyWindow()
    {
        form->show();
        form->activateWindow();
        // Qt matches window shortcuts in the active window, so without this wait Ctrl+Z or F5
        // could arrive as a plain key press. A constructor cannot use ASSERT, so a failure is
        // recorded and the test carries on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->ImageEnView1->setFocus();
        // The strip's thumbnails are all drawn: Flash and the run commands are enabled.
        EXPECT_TRUE(WaitUntil([this] { return form->Flash1->isEnabled(); }));
    }
    qm::ImageView* viewer() { return form->ImageEnView1; }
    // Gives null when the area has no such descendant, so callers check the result before using
    // it.
    QWidget* frameOf(QWidget* area) { return area->findChild<QWidget*>(QStringLiteral("FocusFrame")); }
};

}   // namespace

TEST(Keyboard, ACommandsKeyDoesNotAlsoToggleFlashing)
{
    KeyWindow w;
    w.select(0);
    // The enhancement gives Ctrl+Z something to undo; the assertion below makes sure of it before
    // any key is sent.
    w.run(&TForm1::AutoEnhance2Click);
    ASSERT_TRUE(w.proc().CanUndo());
    const bool before = w.form->ARestartThread;
    // Ctrl+Z as a keyboard sends it: Ctrl goes down first, then Z with Ctrl held.
    QTest::keyPress(w.viewer(), Qt::Key_Control, Qt::ControlModifier);
    QTest::keyClick(w.viewer(), Qt::Key_Z, Qt::ControlModifier);
    // The release goes through the viewer as well, so the comparison below covers the whole
    // sequence: Ctrl down, Z down and up, Ctrl up.
    QTest::keyRelease(w.viewer(), Qt::Key_Control);
    EXPECT_FALSE(w.proc().CanUndo()) << "Ctrl+Z undid nothing";
    EXPECT_EQ(w.form->ARestartThread, before);
    // With nothing left to undo the key still runs no toggle.
    QTest::keyClick(w.viewer(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.form->ARestartThread, before);
    QTest::keyClick(w.viewer(), Qt::Key_X);   // any other key does
    // This flip shows that the viewer does receive keys. Without it the unchanged flag above would
    // also fit a viewer that hears nothing.
    EXPECT_EQ(w.form->ARestartThread, !before);
}

TEST(Keyboard, EachCommandHasAKeyShownInItsHint)
{
    KeyWindow w;
    struct Case {
        QAction* action;
        QWidget* button;
        QKeySequence key;
    };
    // The shortcut belongs to the action and the hint to the button, two separate objects. Both
    // are held against the one key in the row, so a changed shortcut must be changed in the
    // tooltip too.
    const Case cases[] = {
        {w.form->Folder1, w.form->Folder2, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {w.form->Fill1, w.form->Fill2, QKeySequence(Qt::Key_F5)},
        {w.form->VerticalGrid1, w.form->VerticalGrid2, QKeySequence(Qt::CTRL | Qt::Key_G)},
        {w.form->Tile1, w.form->Tile2, QKeySequence(Qt::CTRL | Qt::Key_T)},
        {w.form->FlashKey1, w.form->Flash1, QKeySequence(Qt::CTRL | Qt::Key_F)},
        {w.form->AutoEnhance1, w.form->Enhance1, QKeySequence(Qt::CTRL | Qt::Key_E)},
    };
    QList<QKeySequence> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        EXPECT_EQ(c.action->shortcut(), c.key);
        // The key is spelled the platform's way, so on Linux the hint for the grid ends in "
        // (Ctrl+G)".
        EXPECT_TRUE(c.button->toolTip().endsWith(" (" + c.key.toString(QKeySequence::NativeText) + ")"))
            << c.button->toolTip().toStdString();
        // Qt treats a key shared by two enabled shortcuts as ambiguous and triggers neither
        // command, so a duplicate would disable both.
        EXPECT_FALSE(seen.contains(c.key));
        seen << c.key;
    }
    // The keys reach their commands from the viewer: Folder asks for a folder, Fill fills.
    const size_t asked = w.dialogs.folderRequests.size();
    // The answer is queued before the key press because the folder request is made while the key
    // is being handled. The fixture's own folder choice has already been asked for, hence the
    // comparison with the earlier count.
    w.dialogs.folderAnswers.push_back(w.folder);
    QTest::keyClick(w.viewer(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.dialogs.folderRequests.size(), asked + 1);
    // Emptying the strip makes the count of 3 evidence for F5; the pictures of the earlier fill
    // would otherwise satisfy it.
    w.form->ImageEnMView1->Clear();
    QTest::keyClick(w.viewer(), Qt::Key_F5);
    EXPECT_EQ(w.form->ImageEnMView1->ImageCount(), 3);
    ASSERT_TRUE(w.form->Flash1->isEnabled());
    QTest::keyClick(w.viewer(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(w.form->Flash1->isChecked());
    QTest::keyClick(w.viewer(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(w.form->Flash1->isChecked());
}

TEST(Keyboard, ArrowsHomeEndAndPagesMoveThroughTheStripFromEither)
{
    KeyWindow w;
    w.select(0);
    const bool flag = w.form->ARestartThread;
    struct Step {
        QWidget* from;
        int key;
        int selected;
    };
    qm::ThumbStrip* strip = w.form->ImageEnMView1;
    // The rows form one chain, each starting from the selection the row before left: 0, 1, 2, 1,
    // 0, 2, 0, 2, and 2 again. The last row presses Right on the last picture and stays there, so
    // the selection does not wrap. Reordering rows changes the expected numbers.
    const Step steps[] = {
        {w.viewer(), Qt::Key_Down, 1}, {w.viewer(), Qt::Key_End, 2},      {strip, Qt::Key_Up, 1},
        {strip, Qt::Key_Home, 0},      {w.viewer(), Qt::Key_PageDown, 2}, {w.viewer(), Qt::Key_PageUp, 0},
        {strip, Qt::Key_PageDown, 2},  {w.viewer(), Qt::Key_Right, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(QKeySequence(s.key).toString().toStdString());
        s.from->setFocus();
        QTest::keyClick(s.from, Qt::Key(s.key));
        EXPECT_EQ(strip->SelectedImage(), s.selected);
        // As a click on the thumbnail: the current file and the viewer follow.
        EXPECT_EQ(w.form->AFilename, w.files[s.selected]);
    }
    EXPECT_EQ(w.form->ARestartThread, flag) << "moving toggled flashing";
}

TEST(Keyboard, TheWindowOpensWithTheStripInFocus)
{
    // The plain window is used because KeyWindow moves the focus to the viewer, which would hide
    // where it starts.
    PictureWindow w;
    w.form->show();
    w.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
    ASSERT_TRUE(WaitUntil([&] { return w.form->Flash1->isEnabled(); }));
    qm::ThumbStrip* strip = w.form->ImageEnMView1;
    EXPECT_EQ(QApplication::focusWidget(), strip);
    w.select(0);
    // The key goes to whichever widget holds the focus, as a user's would, instead of to a named
    // one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(strip->SelectedImage(), 1);
    EXPECT_EQ(w.form->AFilename, w.files[1]);
}

TEST(Keyboard, FocusIsMarkedInTheStripAndTheViewer)
{
    KeyWindow w;
    QWidget* stripFrame = w.frameOf(w.form->ImageEnMView1);
    QWidget* viewerFrame = w.frameOf(w.viewer());
    ASSERT_TRUE(stripFrame && viewerFrame);
    const QColor highlight = w.viewer()->palette().color(QPalette::Active, QPalette::Highlight);
    // The casts give the strip and the viewer one common pointer type, which the braced list
    // needs.
    for (QAbstractScrollArea* area :
         {static_cast<QAbstractScrollArea*>(w.form->ImageEnMView1), static_cast<QAbstractScrollArea*>(w.viewer())}) {
        SCOPED_TRACE(area->objectName().toStdString());
        area->setFocus(Qt::TabFocusReason);
        // Lets pending show, hide and paint events run before visibility and pixels are read.
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.frameOf(area)->isVisible());
        QWidget* other = area == w.viewer() ? stripFrame : viewerFrame;
        EXPECT_FALSE(other->isVisible());
        // The mark is drawn over the area's own picture, at its edges only.
        const QImage shot = area->viewport()->grab().toImage();
        // Samples the middle of the left edge, the middle of the bottom row and the centre. The
        // first two must have the highlight colour and the centre must not, which tells a border
        // from a filled overlay.
        EXPECT_EQ(QColor(shot.pixel(0, shot.height() / 2)), highlight);
        EXPECT_EQ(QColor(shot.pixel(shot.width() / 2, shot.height() - 1)), highlight);
        EXPECT_NE(QColor(shot.pixel(shot.width() / 2, shot.height() / 2)), highlight);
    }
}

TEST(Keyboard, FullScreenShowsTheViewerAloneAndEscapeLeaves)
{
    KeyWindow w;
    w.select(0);
    auto chrome = [&] {
        return QList<QWidget*>{w.form->menuBar(), w.form->ProcessingPanel1, w.form->Panel2, w.form->ImageEnMView1,
                               w.form->findChild<QWidget*>(QStringLiteral("StatusBar1"))};
    };
    QTest::keyClick(w.viewer(), Qt::Key_F11);
    EXPECT_TRUE(w.form->isFullScreen());
    EXPECT_TRUE(w.viewer()->isVisible());
    for (QWidget* c : chrome()) EXPECT_FALSE(c->isVisible()) << c->objectName().toStdString();
    // The keys still work without the menu bar: down the hidden strip, Flash on.
    QTest::keyClick(w.viewer(), Qt::Key_Down);
    EXPECT_EQ(w.form->AFilename, w.files[1]);
    // Full screen by itself does not ask for the screen to stay awake; flashing has to be on as
    // well, and not paused.
    EXPECT_FALSE(w.form->ScreenSaver->Wanted());
    w.form->Flash1->click();
    EXPECT_TRUE(w.form->ScreenSaver->Wanted()) << "flashing in full screen lets the screen blank";
    w.form->ARestartThread = false;   // paused in the viewer
    // The flag is assigned directly here, so the request has to be worked out again by an explicit
    // call.
    w.form->UpdateScreenSaver();
    EXPECT_FALSE(w.form->ScreenSaver->Wanted());
    w.form->ARestartThread = true;
    w.form->UpdateScreenSaver();
    EXPECT_TRUE(w.form->ScreenSaver->Wanted());

    QTest::keyClick(w.viewer(), Qt::Key_Escape);
    EXPECT_FALSE(w.form->isFullScreen());
    for (QWidget* c : chrome()) EXPECT_TRUE(c->isVisible()) << c->objectName().toStdString();
    // Flash is still on and not paused at this point, so leaving full screen is what ends the
    // request.
    EXPECT_FALSE(w.form->ScreenSaver->Wanted()) << "the screen stays awake after full screen";
    // Escape outside full screen is the viewer's again: any key toggles.
    const bool flag = w.form->ARestartThread;
    QTest::keyClick(w.viewer(), Qt::Key_Escape);
    EXPECT_EQ(w.form->ARestartThread, !flag);
    QTest::keyClick(w.viewer(), Qt::Key_F11);
    EXPECT_TRUE(w.form->isFullScreen());
    QTest::keyClick(w.viewer(), Qt::Key_F11);
    EXPECT_FALSE(w.form->isFullScreen());
    // Switches off the flashing begun in full screen before the fixture is torn down.
    w.form->Flash1->click();
}
