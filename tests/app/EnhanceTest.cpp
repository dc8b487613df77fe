// AutoEnhance and Undo through the window: history, captions, hints, controls, strip entry.
#include "tests/app/PictureWindow.h"
#include <QTemporaryDir>
#include <functional>

#include <QSignalSpy>

using namespace qmtest;

namespace {

// The entry's bitmap is obtained through a pointer that is handed back with ReleaseBitmap, so the
// picture is copied by value before the release. An index without a bitmap gives an empty Bitmap,
// which lets the caller's comparison fail instead of dereferencing null.
qm::Bitmap StripPicture(PictureWindow& w, int index)
{
    qm::Bitmap* b = w.form->ImageEnMView1->GetTIEBitmap(index);
    qm::Bitmap copy = b ? *b : qm::Bitmap();
    if (b) w.form->ImageEnMView1->ReleaseBitmap(index, false);
    return copy;
}

}   // namespace

TEST(Enhance, ProcessingReportsThroughTheViewersSignals)
{
    // The viewer's progress and end-of-work signals carry the processing's as well as its
    // IO's, and a picture restored by Undo reaches the viewer as an image change.
    PictureWindow w;
    qm::ImageView& view = *w.form->ImageEnView1;
    QSignalSpy progress(&view, &qm::ImageView::Progress);
    QSignalSpy finish(&view, &qm::ImageView::FinishWork);
    QSignalSpy change(&view, &qm::ImageView::ImageChange);
    // The two sources report different values in a fixed order, so row 0 of the spy must hold the
    // IO's 42 and row 1 the processing's 7.
    view.IO().OnProgress(42);
    w.proc().OnProgress(7);
    view.IO().OnFinishWork();
    w.proc().OnFinishWork();
    w.proc().OnImageChange();
    // This has to stop the test on a mismatch, because the next two lines index into the recorded
    // emissions.
    ASSERT_EQ(progress.count(), 2);
    EXPECT_EQ(progress.at(0).at(0).toInt(), 42);
    EXPECT_EQ(progress.at(1).at(0).toInt(), 7);
    EXPECT_EQ(finish.count(), 2);
    EXPECT_EQ(change.count(), 1);
}

TEST(Enhance, FirstEnhancementRecordsAndShows)
{
    PictureWindow w;
    w.select(0);
    const qm::Bitmap before = w.picture();
    w.form->AutoEnhance2Click();
    EXPECT_NE(w.picture(), before) << "a dull photo is changed";
    EXPECT_EQ(w.picture().Width(), before.Width());
    EXPECT_EQ(w.picture().Height(), before.Height());
    ASSERT_EQ(w.proc().UndoCount(), 1);
    // Captions count from 0 and the hint from 1: after the first enhancement the entry reads
    // "AutoEnhance 0" while the tooltip reads "AutoEnhance 1".
    EXPECT_EQ(w.proc().UndoCaption(0), QStringLiteral("AutoEnhance 0"));
    EXPECT_EQ(w.form->Undo2->toolTip(), QStringLiteral("AutoEnhance 1"));
    ExpectUndoControls(w.form.get(), true);
    EXPECT_TRUE(w.form->ImageEnView1->Modified());
    EXPECT_EQ(StripPicture(w, 0), w.picture()) << "the strip's selected entry shows the result";
    EXPECT_TRUE(w.dialogs.errors.empty());
}

TEST(Enhance, ThreeEnhancementsThenThreeUndosRestoreEachStep)
{
    PictureWindow w;
    w.select(2);
    // steps[0] is the untouched picture and steps[i] the one that enhancement i started from, so
    // undoing enhancement i must bring back steps[i].
    std::vector<qm::Bitmap> steps{w.picture()};
    for (int i = 0; i < 3; ++i) {
        w.form->AutoEnhance2Click();
        steps.push_back(w.picture());
        EXPECT_EQ(w.proc().UndoCaption(i), QStringLiteral("AutoEnhance %1").arg(i));
    }
    EXPECT_EQ(w.form->Undo2->toolTip(), QStringLiteral("AutoEnhance 3"));
    // Here i is both the step being restored and the number of entries left. The first pass has i
    // = 2: the third enhancement is undone, steps[2] returns, two entries remain and the picture
    // still counts as modified.
    for (int i = 2; i >= 0; --i) {
        SCOPED_TRACE(i);
        w.form->Undo2Click();
        EXPECT_EQ(w.picture(), steps[size_t(i)]);
        EXPECT_EQ(StripPicture(w, 2), steps[size_t(i)]);
        EXPECT_EQ(w.proc().UndoCount(), i);
        EXPECT_EQ(w.form->ImageEnView1->Modified(), i > 0);
        ExpectUndoControls(w.form.get(), i > 0);
    }
    EXPECT_EQ(w.form->Undo2->toolTip(), QStringLiteral("AutoEnhance 3")) << "Undo leaves the hint";
}

TEST(Enhance, AHundredEnhancementsKeepNinetyNine)
{
    PictureWindow w(24, 16);
    w.select(1);
    qm::Bitmap afterFirst;
    for (int i = 0; i < 100; ++i) {
        w.form->AutoEnhance2Click();
        // Taken before the pixel below is marked; the mark is added to this copy after the loop.
        if (i == 0) afterFirst = w.picture();
        w.picture().SetPixel(0, 0, qRgb(i, 0, 0));   // each step's picture is told apart
    }
    // A hundred enhancements carry the captions 0 to 99, but the history holds 99 entries. The
    // oldest, "AutoEnhance 0", has been dropped, so index 0 now reads "AutoEnhance 1" and index 98
    // "AutoEnhance 99".
    ASSERT_EQ(w.proc().UndoCount(), 99);
    EXPECT_EQ(w.proc().UndoCaption(98), QStringLiteral("AutoEnhance 99"));
    EXPECT_EQ(w.proc().UndoCaption(0), QStringLiteral("AutoEnhance 1"));
    EXPECT_EQ(w.form->Undo2->toolTip(), QStringLiteral("AutoEnhance 99"));
    // The oldest copy still held was taken by the second enhancement, after the first pass had set
    // the pixel to qRgb(0, 0, 0). The reference needs the same pixel to compare equal.
    afterFirst.SetPixel(0, 0, qRgb(0, 0, 0));
    for (int i = 0; i < 99; ++i) w.form->Undo2Click();
    EXPECT_EQ(w.picture(), afterFirst) << "back to the picture after the first enhancement";
    ExpectUndoControls(w.form.get(), false);
    // The flag follows the empty history, not the picture: the first enhancement can no longer be
    // undone, yet the picture counts as unmodified.
    EXPECT_FALSE(w.form->ImageEnView1->Modified());
}

TEST(Enhance, UndoAfterSelectingAnotherImageWritesIntoItsEntry)
{
    PictureWindow w;
    w.select(0);
    const qm::Bitmap aBefore = w.picture();
    w.form->AutoEnhance2Click();
    w.select(1);
    ExpectUndoControls(w.form.get(), true);
    const qm::Bitmap b = w.picture();
    // If both photos looked alike, the checks after Undo would pass without showing whose picture
    // came back.
    ASSERT_NE(b, aBefore);
    w.form->Undo2Click();
    EXPECT_EQ(w.picture(), aBefore);
    EXPECT_EQ(StripPicture(w, 1), aBefore) << "B's entry takes the picture Undo brought back";
    EXPECT_EQ(w.form->ImageEnMView1->SelectedImage(), 1);
}

TEST(Enhance, EveryUndoControlUndoesOneStep)
{
    for (const char* name : {"Undo1", "Undo2", "Undo3", "Undo4"}) {
        SCOPED_TRACE(name);
        PictureWindow w;
        w.select(0);
        const qm::Bitmap before = w.picture();
        w.form->AutoEnhance2Click();
        w.form->AutoEnhance2Click();
        const qm::Bitmap middle = w.picture();
        w.form->AutoEnhance2Click();   // converged or not, this step is undone below
        // The third enhancement may leave the picture as it was. This direct edit makes it differ
        // from middle for certain, so the comparison after the first press holds only if that
        // press restored something.
        w.picture().SetPixel(1, 1, qRgb(9, 9, 9));
        QObject* control = Control(w.form.get(), QString::fromLatin1(name));
        ASSERT_NE(control, nullptr);
        // The four names may stand for menu actions or for buttons, so the control is held as a
        // QObject and the cast picks trigger() or click().
        auto press = [&] {
            if (auto* a = qobject_cast<QAction*>(control)) a->trigger();
            else qobject_cast<QAbstractButton*>(control)->click();
        };
        press();
        EXPECT_EQ(w.proc().UndoCount(), 2);
        EXPECT_EQ(w.picture(), middle);
        // Three enhancements were recorded and one is already undone, so two more presses reach
        // the original picture and an empty history.
        press();
        press();
        EXPECT_EQ(w.picture(), before);
        EXPECT_EQ(w.proc().UndoCount(), 0);
        EXPECT_FALSE(IsEnabled(w.form.get(), QString::fromLatin1(name)));
        EXPECT_TRUE(w.dialogs.errors.empty());
    }
}

TEST(Enhance, RightAfterStart)
{
    FormFixture f;
    f.create();
    qm::ImageView& view = *f.form->ImageEnView1;
    // Undo4 is the one Undo control enabled at start: with an empty history it only settles
    // the controls and the flag.
    ASSERT_TRUE(IsEnabled(f.form.get(), QStringLiteral("Undo4")));
    const qm::Bitmap blank = view.IEBitmap();
    // Set by hand so that finding the flag cleared afterwards is the work of Undo4 and not the
    // state at start.
    view.SetModified(true);
    qobject_cast<QAction*>(Control(f.form.get(), QStringLiteral("Undo4")))->trigger();
    EXPECT_EQ(view.IEBitmap(), blank);
    EXPECT_FALSE(view.Modified());
    ExpectUndoControls(f.form.get(), false);

    // AutoEnhance from the menu enhances the blank start-up picture and records it.
    qobject_cast<QAction*>(Control(f.form.get(), QStringLiteral("AutoEnhance1")))->trigger();
    EXPECT_TRUE(f.dialogs.errors.empty());
    // The expected count depends on the start-up picture's size: one entry when both sides are at
    // least 2 pixels, none for anything smaller.
    EXPECT_EQ(f.form->Proc().UndoCount(), blank.Width() >= 2 && blank.Height() >= 2 ? 1 : 0);
    EXPECT_EQ(view.IEBitmap(), blank) << "a white picture stays white";
    EXPECT_EQ(f.form->ImageEnMView1->ImageCount(), 0);
}

TEST(Enhance, AHistoryCopyThatDoesNotFitChangesNothing)
{
    qmtest::SmallDisk mountPoint;
    if (!mountPoint.mounted()) GTEST_SKIP() << "mounting a small tmpfs is not permitted here";
    PictureWindow w(200, 150);                                               // closed before the disk goes
    w.proc().SetUndoLocation(mountPoint.path() + QStringLiteral("/undo"));   // a base of our own there

    w.select(0);
    const qm::Bitmap before = w.picture();
    const QString hint = w.form->Undo2->toolTip();
    // 200 x 150 pixels at three bytes each make 90,000 bytes, more than the whole disk holds, so
    // the copy fails however empty the disk is.
    w.run(&TForm1::AutoEnhance2Click);   // a 90 KB copy on a 64 KB disk
    ASSERT_EQ(w.dialogs.errors.size(), 1u);
    EXPECT_TRUE(w.dialogs.errors[0].contains(QStringLiteral("disk space"))) << w.dialogs.errors[0].toStdString();
    EXPECT_EQ(w.picture(), before) << "no enhancement without its undo copy";
    EXPECT_EQ(w.proc().UndoCount(), 0);
    EXPECT_EQ(w.form->Undo2->toolTip(), hint);
    ExpectUndoControls(w.form.get(), false);
    EXPECT_FALSE(w.form->ImageEnView1->Modified());
}

TEST(Enhance, UndoCopiesDeletedUnderTheProgramAreDroppedWithOneMessage)
{
    // Each case damages a history of three copies. The value of left also fixes the message, which
    // must name 3 - left lost steps.
    struct Case {
        const char* what;
        std::function<void(const QString& folder)> lose;   // what a cleaner of the temporary folder did
        int left;                                          // entries still usable afterwards
    };
    const Case cases[] = {
        {"the newest copy deleted", [](const QString& d) { QFile::remove(d + QStringLiteral("/u3.raw")); }, 2},
        {"the newest copy cut short", [](const QString& d) { QFile(d + QStringLiteral("/u3.raw")).resize(100); }, 2},
        {"the newest and the oldest deleted",
         [](const QString& d) {
             QFile::remove(d + QStringLiteral("/u3.raw"));
             QFile::remove(d + QStringLiteral("/u1.raw"));
         },
         1},
        {"the whole folder wiped", [](const QString& d) { QDir(d).removeRecursively(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureWindow w;
        QTemporaryDir base;   // a private history: its copies are u1, u2, u3
        w.proc().SetUndoLocation(base.path());
        w.select(1);
        std::vector<qm::Bitmap> steps{w.picture()};
        for (int i = 0; i < 3; ++i) {
            w.run(&TForm1::AutoEnhance2Click);
            steps.push_back(w.picture());
        }
        // The files go behind the history's back, so it still counts three entries until the next
        // Undo looks for them.
        c.lose(w.proc().UndoFolder());

        w.run(&TForm1::Undo2Click);
        ASSERT_EQ(w.dialogs.errors.size(), 1u);
        // Matching "undo step" without its ending accepts both singular and plural. With the
        // newest and oldest copies gone, left is 1 and the text must contain "2 undo step".
        EXPECT_TRUE(w.dialogs.errors[0].contains(QStringLiteral("%1 undo step").arg(3 - c.left)))
            << w.dialogs.errors[0].toStdString();
        EXPECT_EQ(w.picture(), steps[3]) << "nothing to restore: the picture stays";
        // One Undo drops every unusable entry, not just the newest: when u1 and u3 are lost, the
        // count falls from 3 straight to 1.
        EXPECT_EQ(w.proc().UndoCount(), c.left);
        ExpectUndoControls(w.form.get(), c.left > 0);

        // What is left undoes without another message, down to an empty history.
        for (int i = 0; i < c.left; ++i) w.run(&TForm1::Undo2Click);
        EXPECT_EQ(w.dialogs.errors.size(), 1u) << "the same error is not shown again";
        EXPECT_EQ(w.proc().UndoCount(), 0);
        ExpectUndoControls(w.form.get(), false);
        // With only u3 lost, u2 brings back steps[1] and u1 brings back steps[0]. In the other
        // cases the oldest copy is gone too, so the original picture is out of reach.
        if (c.left == 2) {
            EXPECT_EQ(w.picture(), steps[0]);
        }

        // The history works again afterwards, even with its folder gone.
        w.run(&TForm1::AutoEnhance2Click);
        w.run(&TForm1::Undo2Click);
        EXPECT_EQ(w.dialogs.errors.size(), 1u);
        EXPECT_EQ(w.proc().UndoCount(), 0);
    }
}
