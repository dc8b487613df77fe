// Choosing and filling folders, showing the selection, Open, and the recent-folder menu.
#include "tests/support/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace qmtest;

namespace {

// A window and a folder of three small photos (c.jpg, a.jpg, b.jpg).
struct FolderFixture : FormFixture {
    // Kept without a trailing separator; folderWithDelimiter() gives the form that the window
    // stores after the folder dialog.
    QString folder;
    // The photos are written before the window is created. The names array has five entries, so
    // photos must lie between 0 and 5; the first three are deliberately not in alphabetical order.
    explicit FolderFixture(int photos = 3)
    {
        folder = home.makeFolder(QStringLiteral("Photos"));
        const char* names[] = {"c.jpg", "a.jpg", "b.jpg", "d.jpg", "e.jpg"};
        for (int i = 0; i < photos; ++i) WriteJpeg(folder + QLatin1Char('/') + QLatin1String(names[i]), 400, 300);
        create();
        // The design size of the viewer's client area.
        form->ImageEnView1->setFixedSize(819, 495);
    }
    QString folderWithDelimiter() const { return folder + QDir::separator(); }
    void chooseFolder()
    {
        // The scripted answer has to be queued before the command runs, because the command asks
        // for it at once. Without an answer the dialog counts as cancelled.
        dialogs.folderAnswers.push_back(folder);
        form->Folder2Click();
    }
};

// One row of a state table: the control's object name and whether it should be enabled.
struct Expect {
    const char* name;
    bool enabled;
};

// Checks just the controls listed, and carries on after a mismatch so that one run reports each
// wrong row under its name.
void CheckStates(TForm1* form, std::initializer_list<Expect> table)
{
    for (const Expect& e : table) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(IsEnabled(form, QString::fromLatin1(e.name)), e.enabled);
    }
}

}   // namespace

TEST(FolderCommands, FolderDialogFillsTheStripAndShowsTheFirstPicture)
{
    FolderFixture f;
    f.chooseFolder();
    EXPECT_EQ(f.form->AFolder, f.folderWithDelimiter());
    EXPECT_EQ(f.form->windowTitle(), QStringLiteral("Quiltmere - ") + f.folderWithDelimiter());
    EXPECT_TRUE(f.form->AMostRecentFolders.contains(f.folderWithDelimiter()));
    // The viewer already shows a picture, hence the file name below, but no strip entry is
    // selected. Code that relies on a selection must cope with -1 here.
    EXPECT_EQ(f.form->ImageEnMView1->SelectedImage(), -1);
    EXPECT_FALSE(f.form->AFilename.isEmpty());
    ASSERT_EQ(f.dialogs.folderRequests.size(), 1u);
    EXPECT_EQ(f.dialogs.folderRequests[0].instruction, QStringLiteral("Select Folder"));
    // Only the menu items of Grid and Tile are enabled at once; the buttons wait for the strip.
    CheckStates(f.form.get(), {{"VerticalGrid1", true}, {"Tile1", true}, {"VerticalGrid2", false}, {"Tile2", false}});
    // Panel 0: the folder without its delimiter (short enough not to be cut).
    EXPECT_FALSE(f.form->StatusText(0).endsWith(QDir::separator()));

    // Choosing the same folder again leaves the recent list alone.
    f.chooseFolder();
    // The same path was added on the first choice, so a second entry would mean that the list does
    // not recognise duplicates.
    EXPECT_EQ(f.form->AMostRecentFolders.count(f.folderWithDelimiter()), 1);
}

TEST(FolderCommands, CancelledOrVanishedFolder)
{
    FolderFixture f;
    const QString titleBefore = f.form->windowTitle();
    f.form->Folder2Click();   // no answer scripted: cancelled
    EXPECT_TRUE(f.form->AFolder.isEmpty());
    EXPECT_TRUE(f.dialogs.messages.empty());
    EXPECT_EQ(f.form->windowTitle(), titleBefore);
    // AFolder is still empty after the cancelled dialog, which is a silent case, unlike the
    // remembered but missing folder further down.
    f.form->Fill2Click();   // nothing happens, nothing is shown
    EXPECT_TRUE(f.dialogs.messages.empty());

    f.chooseFolder();
    // The window keeps the path in AFolder while the folder disappears from disk, so Fill has to
    // notice the loss itself.
    QDir(f.folder).removeRecursively();
    f.form->Fill2Click();
    ASSERT_EQ(f.dialogs.messages.size(), 1u);
    EXPECT_EQ(f.dialogs.messages[0].text,
              QStringLiteral("The folder ") + f.folderWithDelimiter() + QStringLiteral(" does not exist."));
    EXPECT_EQ(f.dialogs.messages[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(f.dialogs.messages[0].icon, qm::MsgIcon::Warning);
}

TEST(FolderCommands, FillAndAllDisplayedSetTheCommands)
{
    FolderFixture f;
    f.chooseFolder();
    f.form->Fill2Click();
    // The state straight after Fill, while thumbnails may still be loading: commands for the
    // single shown picture are on, and enhancing is off.
    CheckStates(f.form.get(),
                {{"Save1", false},
                 {"Save2", false},
                 {"Save3", false},
                 {"SaveAs1", true},
                 {"SaveAs2", true},
                 {"Print1", true},
                 {"Print2", true},
                 {"Print3", true},
                 {"VerticalGrid2", true},
                 {"Tile2", true},
                 {"Flash1", true},
                 {"Enhance1", false},
                 {"Undo4", false},
                 {"Cancel1", false}});
    EXPECT_EQ(f.form->ImageEnMView1->ImageCount(), 3);
    EXPECT_EQ(f.form->ImageEnMView1->SelectedImage(), -1);
    EXPECT_EQ(f.form->ImageEnView1->IO().Params.Filename, f.form->AFilename);
    EXPECT_EQ(f.form->StatusText(1), QFileInfo(f.form->AFilename).fileName());

    // The handler is called directly, so the second table does not depend on when the strip
    // finishes loading. With nothing selected, saving and printing one picture go off, while the
    // thumbnail printing commands come on.
    f.form->ImageEnMView1AllDisplayed();
    CheckStates(f.form.get(),
                {{"Save1", false},
                 {"SaveAs1", false},
                 {"SaveAs2", false},
                 {"Print1", false},
                 {"Print2", false},
                 {"Print3", false},
                 {"PrintWizard1", true},
                 {"PrintWizard2", true},
                 {"PrintWizard3", true},
                 {"PrintThumbnails1", true},
                 {"PrintThumbnails2", true},
                 {"VerticalGrid1", true},
                 {"Tile3", true},
                 {"Flash1", true},
                 {"Enhance1", true},
                 {"Undo1", false},
                 {"Undo4", false}});
    // The panel that held the file name after Fill now holds the image count.
    EXPECT_EQ(f.form->StatusText(1), QStringLiteral("Images: 3"));
}

TEST(FolderCommands, RemoveTakesTheEntryNeverTheFile)
{
    FolderFixture f;
    f.chooseFolder();
    // Choosing a folder leaves the selection at -1, so this call covers Remove without a
    // selection.
    f.form->RemoveImage1Click();   // nothing selected: nothing removed
    EXPECT_EQ(f.form->ImageEnMView1->ImageCount(), 3);
    f.form->ImageEnMView1->SetSelectedImage(1);
    // Read before the removal, since index 1 afterwards belongs to the entry that followed.
    const QString removed = f.form->ImageEnMView1->ImageFileName(1);
    f.form->RemoveImage1Click();
    EXPECT_EQ(f.form->ImageEnMView1->ImageCount(), 2);
    EXPECT_TRUE(QFile::exists(removed));
}

TEST(Display, ThumbnailCanvasSizesAndPlacement)
{
    struct Case {
        const char* padding;
        // The expected sizes are 796 + padding by 495 + padding: padding 2 gives 798 x 497 and 16
        // gives 812 x 511. Text that is not a number acts as 6, which gives 802 x 501.
        int width, height;
    } cases[] = {{"2", 798, 497}, {"abc", 802, 501}, {"16", 812, 511}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.padding);
        FolderFixture f;
        f.chooseFolder();
        f.form->Padding1->setText(QString::fromLatin1(c.padding));
        f.form->ImageEnMView1->SetSelectedImage(0);
        f.form->ShowSelectedImage();
        const qm::Bitmap& canvas = f.form->ImageEnView1->IEBitmap();
        EXPECT_EQ(canvas.Width(), c.width);
        EXPECT_EQ(canvas.Height(), c.height);
        // A 400 x 300 photo fits 775 x 467 as 623 x 467 at the top-left: its white outline,
        // its content, the shadow to its right, and plain white beyond.
        EXPECT_EQ(canvas.Pixel(0, 0), qRgb(255, 255, 255));
        // The scale is the smaller of 775 / 400 = 1.94 and 467 / 300 = 1.56, so height decides and
        // the photo becomes 623 pixels wide. Column 300 is therefore inside it, and column 626
        // below lies just past its right edge, in the shadow.
        EXPECT_NE(canvas.Pixel(300, 200), qRgb(255, 255, 255));
        EXPECT_LT(qGray(canvas.Pixel(626, 200)), 250);
        EXPECT_EQ(canvas.Pixel(c.width - 1, c.height - 1), qRgb(255, 255, 255));
    }
}

TEST(Display, SelectionInBothModes)
{
    FolderFixture f;
    f.chooseFolder();
    f.form->ImageEnMView1->SetSelectedImage(1);
    // The test sets the selection and then calls the handler itself, as it does wherever a
    // selection has to be shown.
    f.form->ImageEnMView1ImageSelect(1);
    EXPECT_EQ(f.form->AFilename, f.form->ImageEnMView1->ImageFileName(1));
    EXPECT_EQ(f.form->StatusText(2), QStringLiteral("Image Count: 3"));
    // Positions are shown counting from 1, so index 1 reads "Image: 2".
    EXPECT_EQ(f.form->StatusText(3), QStringLiteral("Image: 2"));
    // In thumbnail mode the size is that of the composed canvas, 798 x 497 at padding 2, and not
    // the photo's 400 x 300.
    EXPECT_EQ(f.form->StatusText(4), QStringLiteral("Width: 798"));
    EXPECT_EQ(f.form->StatusText(5), QStringLiteral("Height: 497"));
    EXPECT_TRUE(f.form->StatusText(6).isEmpty());
    EXPECT_EQ(f.form->ImageEnView1->IO().Params.Filename, f.form->AFilename);
    CheckStates(f.form.get(),
                {{"Save1", true},
                 {"Save2", false},
                 {"Save3", false},
                 {"SaveAs1", true},
                 {"PrintThumbnails1", false},
                 {"PrintThumbnails2", false},
                 {"Tile2", true},
                 {"Enhance1", true},
                 {"AutoEnhance2", true},
                 {"Undo1", false}});
    EXPECT_FALSE(f.form->ImageEnView1->Modified());

    // Full-image mode shows the strip's own picture at its size.
    f.form->Thumbnail1->setChecked(false);
    // Clearing the check box is enough to redraw the current selection; no further select call is
    // made before this check.
    EXPECT_EQ(f.form->ImageEnView1->IEBitmap().Width(), 400);
    EXPECT_EQ(f.form->ImageEnView1->IEBitmap().Height(), 300);
    f.form->ImageEnMView1ImageSelect(2);
    // All three photos are 400 x 300, so this shows that full-image mode lasts into the next
    // selection, not which photo is on view.
    EXPECT_EQ(f.form->ImageEnView1->IEBitmap().Width(), 400);
    EXPECT_EQ(f.form->StatusText(4), QStringLiteral("Width: 400"));
}

TEST(Display, FitCheckBoxSetsZoom)
{
    FolderFixture f;
    f.form->Fit1->setChecked(false);
    EXPECT_FALSE(f.form->ImageEnView1->AutoShrink());
    EXPECT_DOUBLE_EQ(f.form->ImageEnView1->Zoom(), 100.0);
    // setChecked() signals only when the state changes. Having cleared the box above, this call is
    // sure to be a change and to reach the form's handler.
    f.form->Fit1->setChecked(true);
    EXPECT_TRUE(f.form->ImageEnView1->AutoShrink());
}

TEST(Display, DeletedFileShowsTheWhiteCanvas)
{
    FolderFixture f;
    f.chooseFolder();
    // The strip was filled beforehand and keeps its entry, so the missing file first matters when
    // the entry is shown.
    QFile::remove(f.form->ImageEnMView1->ImageFileName(0));
    f.form->ImageEnMView1->SetSelectedImage(0);
    f.form->ImageEnMView1ImageSelect(0);
    const qm::Bitmap& canvas = f.form->ImageEnView1->IEBitmap();
    EXPECT_EQ(canvas.Width(), 798);
    // With a readable photo this same pixel lies inside the picture and is not white, so white
    // here means that nothing was drawn.
    EXPECT_EQ(canvas.Pixel(300, 200), qRgb(255, 255, 255));
    EXPECT_TRUE(f.dialogs.errors.empty());
}

TEST(Display, OpenShowsOneFile)
{
    FolderFixture f;
    f.chooseFolder();
    f.form->Fill2Click();
    const QString file = f.folder + QStringLiteral("/a.jpg");
    f.dialogs.openAnswers.push_back(file);
    f.form->Open1Click();
    // Open leaves folder browsing: the strip filled a moment ago is emptied, and the viewer holds
    // the one file at its own width of 400.
    EXPECT_EQ(f.form->ImageEnMView1->ImageCount(), 0);
    EXPECT_EQ(f.form->AFilename, file);
    EXPECT_EQ(f.form->windowTitle(), QStringLiteral("Quiltmere - ") + file);
    EXPECT_EQ(f.form->ImageEnView1->IEBitmap().Width(), 400);
    CheckStates(f.form.get(),
                {{"VerticalGrid1", false},
                 {"Tile1", false},
                 {"VerticalGrid2", true},
                 {"Tile2", true},
                 {"Print1", true},
                 {"PrintThumbnails1", false}});
    EXPECT_EQ(f.form->StatusText(1), QStringLiteral("a.jpg"));

    // Cancelled, or a file that vanished: nothing changes.
    f.dialogs.openAnswers.push_back(f.folder + QStringLiteral("/missing.jpg"));
    // The first call takes the queued path of the missing file; the second finds no answer left
    // and so counts as cancelled.
    f.form->Open1Click();
    f.form->Open1Click();
    EXPECT_EQ(f.form->AFilename, file);
    EXPECT_TRUE(f.dialogs.messages.empty());
}

TEST(RecentFolders, MenuMirrorsTheList)
{
    FolderFixture f;
    f.form->PopupMenuMRF1Popup();
    // An empty list gives a wholly empty menu, without the separator or the "Clear Recent" item.
    EXPECT_TRUE(f.form->PopupMenuMRF1->actions().isEmpty());

    const QString amp = f.home.makeFolder(QStringLiteral("Tom & Jerry"));
    WriteJpeg(amp + QStringLiteral("/x.jpg"), 64, 48);
    f.form->AMostRecentFolders = {f.folder, amp};
    f.form->PopupMenuMRF1Popup();
    const QList<QAction*> items = f.form->PopupMenuMRF1->actions();
    // Two folders, a separator and "Clear Recent" make four items. Folder items come first, in
    // list order, so a menu index below the separator is also a list index.
    ASSERT_EQ(items.size(), 4);
    // Qt reads a single & in an action's text as a shortcut mark. Doubling it, as in "Tom &&
    // Jerry", displays one & and leaves the path itself untouched.
    EXPECT_EQ(items[1]->text(), QString(amp).replace(QStringLiteral("&"), QStringLiteral("&&")));
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[2]->text(), QString());   // styles draw a separator's text beside its line
    EXPECT_EQ(items[3]->text(), QStringLiteral("Clear Recent"));

    // Opening the folder with "&" uses its path exactly and selects image 0.
    items[1]->trigger();
    EXPECT_EQ(f.form->AFolder, amp);
    EXPECT_EQ(f.form->windowTitle(), QStringLiteral("Quiltmere - Developed by Kestrelby- ") + amp);
    // Opening from the recent menu selects image 0, whereas the folder dialog leaves the selection
    // at -1.
    EXPECT_EQ(f.form->ImageEnMView1->SelectedImage(), 0);
    EXPECT_EQ(f.form->StatusText(0), amp + QStringLiteral("/x.jpg"));
    EXPECT_EQ(f.form->ImageEnView1->IO().Params.Filename, amp + QStringLiteral("/x.jpg"));
    // Opening a listed folder must not add it again, with or without a trailing delimiter.
    EXPECT_EQ(f.form->AMostRecentFolders.size(), 2);

    // The menu is rebuilt from the list at each popup, so the test calls this before it picks an
    // item and again to see the effect of clearing.
    f.form->PopupMenuMRF1Popup();
    f.form->PopupMenuMRF1->actions().last()->trigger();   // Clear Recent
    f.form->PopupMenuMRF1Popup();
    EXPECT_TRUE(f.form->PopupMenuMRF1->actions().isEmpty());
}

TEST(RecentFolders, FoldersDifferingInCaseAreTwoFoldersHere)
{
    // On a file system that tells case apart, /x/Photos and /x/photos are two folders: both
    // are listed, and each opens and drops only itself.
    FolderFixture f;
    const QString upper = f.home.makeFolder(QStringLiteral("Trip/Photos")) + QLatin1Char('/');
    const QString lower = f.home.makeFolder(QStringLiteral("Trip/photos")) + QLatin1Char('/');
    // Only the lower-case folder gets a picture. An image count of 1 later proves that this folder
    // was opened and not its empty namesake.
    WriteJpeg(lower + QStringLiteral("only-here.jpg"), 64, 48);
    f.form->AMostRecentFolders.clear();
    f.form->AddRecentFolder(upper);
    f.form->AddRecentFolder(lower);
    f.form->AddRecentFolder(upper);   // the same path again: no change
    // New folders go to the end, and adding a known one does not move it to another place.
    EXPECT_EQ(f.form->AMostRecentFolders, (QStringList{upper, lower}));

    f.form->PopupMenuMRF1Popup();
    f.form->PopupMenuMRF1->actions()[1]->trigger();
    EXPECT_EQ(f.form->AFolder, lower);
    EXPECT_EQ(f.form->ImageEnMView1->ImageCount(), 1);
    EXPECT_EQ(f.form->AMostRecentFolders, (QStringList{upper, lower}));

    // The upper one vanishes; Yes drops it and keeps the other.
    ASSERT_TRUE(QDir(upper).removeRecursively());
    // Queued before the item is triggered, because the question is asked during the trigger.
    f.dialogs.messageAnswers.push_back(qm::MsgResult::Yes);
    f.form->PopupMenuMRF1Popup();
    f.form->PopupMenuMRF1->actions()[0]->trigger();
    EXPECT_EQ(f.form->AMostRecentFolders, QStringList{lower});
}

TEST(RecentFolders, VanishedFolderIsDroppedOnYesKeptOnNo)
{
    for (qm::MsgResult answer : {qm::MsgResult::No, qm::MsgResult::Yes}) {
        FolderFixture f;
        // The folder is never created; only its path goes into the list.
        const QString gone = f.home.path() + QStringLiteral("/Gone");
        f.form->AMostRecentFolders = {f.folder, gone};
        f.form->PopupMenuMRF1Popup();
        f.dialogs.messageAnswers.push_back(answer);
        f.form->PopupMenuMRF1->actions()[1]->trigger();
        ASSERT_EQ(f.dialogs.messages.size(), 1u);
        EXPECT_EQ(f.dialogs.messages[0].text,
                  QStringLiteral("The file ") + gone +
                      QStringLiteral(" does not exist.  Remove the folder from the list?"));
        EXPECT_EQ(f.dialogs.messages[0].title, QStringLiteral("Folder Does Not Exist"));
        EXPECT_EQ(f.dialogs.messages[0].buttons, qm::MsgButtons::YesNo);
        // One comparison serves both passes: after No the path must still be listed, after Yes it
        // must be gone.
        EXPECT_EQ(f.form->AMostRecentFolders.contains(gone), answer == qm::MsgResult::No);
        EXPECT_NE(f.form->AFolder, gone);
    }
}

TEST(DisplayStatus, ABrokenFileShowsNoSizeAndNotThePreviousPicture)
{
    // Random bytes named .jpg, an empty file and a truncated JPEG: after a good picture was
    // shown, selecting one of them shows no width or height, in both display modes.
    FolderFixture f;
    WriteTextFile(f.folder + QStringLiteral("/noise.jpg"), QByteArray(4096, '\x5a'));
    WriteTextFile(f.folder + QStringLiteral("/empty.jpg"), QByteArray());
    QFile good(f.folder + QStringLiteral("/a.jpg"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    // The first 200 bytes of a real photo keep its JPEG beginning but not the rest, which differs
    // from the file that is noise from its first byte.
    WriteTextFile(f.folder + QStringLiteral("/truncated.jpg"), good.read(200));
    f.form->AFolder = f.folderWithDelimiter();
    f.form->Fill2Click();
    // Finds a strip entry by file name, whatever order the fill used, and gives -1 when there is
    // none. The leading slash makes the whole name match, not just its ending.
    auto indexOf = [&](const char* name) {
        for (int i = 0; i < f.form->ImageEnMView1->ImageCount(); ++i)
            if (f.form->ImageEnMView1->ImageFileName(i).endsWith(QLatin1Char('/') + QLatin1String(name))) return i;
        return -1;
    };
    const int goodIndex = indexOf("a.jpg");
    ASSERT_GE(goodIndex, 0);
    for (bool thumbnail : {true, false}) {
        for (const char* broken : {"noise.jpg", "empty.jpg", "truncated.jpg"}) {
            SCOPED_TRACE(testing::Message() << broken << (thumbnail ? ", thumbnail" : ", full image"));
            const int index = indexOf(broken);
            // Skipping could leave the loop with nothing checked; the final expectation on
            // noise.jpg makes sure that at least that file was really selected.
            if (index < 0) continue;   // not taken by the fill: nothing to select
            f.form->Thumbnail1->setChecked(thumbnail);
            // A good photo is shown before each broken one, so a size or pixels left over from it
            // would be caught.
            f.form->ImageEnMView1->SetSelectedImage(goodIndex);
            f.form->ImageEnMView1ImageSelect(goodIndex);
            // The size panels must be filled at this point, otherwise finding them empty below
            // would prove nothing.
            ASSERT_TRUE(f.form->StatusText(4).startsWith(QStringLiteral("Width: ")));
            ASSERT_TRUE(f.form->StatusText(5).startsWith(QStringLiteral("Height: ")));

            f.form->ImageEnMView1->SetSelectedImage(index);
            f.form->ImageEnMView1ImageSelect(index);
            EXPECT_EQ(f.form->StatusText(4), QString());
            EXPECT_EQ(f.form->StatusText(5), QString());
            EXPECT_EQ(f.form->StatusText(1), QString::fromLatin1(broken));
            EXPECT_EQ(f.form->AFilename, f.form->ImageEnMView1->ImageFileName(index));
            // The viewer is blank: no pixel of the previous photo is left.
            const qm::Bitmap& shown = f.form->ImageEnView1->IEBitmap();
            bool blank = true;
            // Samples every seventh pixel in both directions and stops at the first one that is
            // not white, which is enough to notice a photo left behind.
            for (int y = 0; y < shown.Height() && blank; y += 7)
                for (int x = 0; x < shown.Width() && blank; x += 7) blank = shown.Pixel(x, y) == qRgb(255, 255, 255);
            EXPECT_TRUE(blank);
        }
    }
    EXPECT_GE(indexOf("noise.jpg"), 0);   // the fill takes files by their extension
}

namespace {

// Takes from this thread the capabilities that let root read any folder, so that a folder's
// permissions apply to the test as they do to a user; given back when it goes.
class AsAUser {
public:
    // Saves the thread's capabilities and then lowers a copy of them. If either system call fails,
    // ok_ stays false and the destructor has nothing to undo.
    AsAUser()
    {
        // Version 3 describes capabilities as two 32-bit words, which is why saved_ and reduced
        // have two elements. The header's pid stays 0, meaning the calling thread.
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        ok_ = ::syscall(SYS_capget, &header_, saved_) == 0;
        if (!ok_) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // The number divided by 32 picks the word and the remainder the bit: CAP_DAC_READ_SEARCH
        // is 2, so bit 2 of word 0 is cleared. Only the effective set changes; the permitted set
        // is kept, and that is what allows the destructor to raise them again.
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) reduced[cap / 32].effective &= ~(1u << (cap % 32));
        ok_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    // Capabilities belong to a thread, so the object must be destroyed on the thread that created
    // it.
    ~AsAUser()
    {
        if (ok_) ::syscall(SYS_capset, &header_, saved_);
    }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    // True once the reduced set is in force, and so the condition for restoring the saved one.
    bool ok_ = false;
};

}   // namespace

TEST(FolderCommands, AnUnreadableFolderSaysSoAndWhy)
{
    // A folder the user may not read must not fill as an empty folder without a word.
    FolderFixture f;
    const QString locked = f.home.makeFolder(QStringLiteral("Locked"));
    // Written while the folder is still open to the test. It also gives the readability check
    // below something to find.
    WriteJpeg(locked + QStringLiteral("/hidden.jpg"), 64, 48);
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    const QString folder = locked + QDir::separator();
    struct Case {
        const char* what;
        std::function<void()> fill;
    };
    // Three ways of opening the folder must end in the same message. The dialog is given the path
    // without its delimiter, yet the text is expected to show it with one.
    const Case cases[] = {
        {"Fill",
         [&] {
             f.form->AFolder = folder;
             f.form->Fill2Click();
         }},
        {"the folder dialog",
         [&] {
             f.dialogs.folderAnswers.push_back(locked);
             f.form->Folder2Click();
         }},
        {"a recent folder",
         [&] {
             f.form->AMostRecentFolders = {folder};
             f.form->PopupMenuMRF1Popup();
             f.form->PopupMenuMRF1->actions()[0]->trigger();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must produce exactly one message of its own, so those of the case before are
        // cleared.
        f.dialogs.messages.clear();
        {
            // The inner block limits the lowered rights to the check and the fill; they are
            // restored before the results are examined.
            AsAUser user;
            // An unreadable folder lists no files. If hidden.jpg still shows up, the permissions
            // have no effect on this system and the case cannot be tested.
            if (!QDir(locked).entryList(QDir::Files).isEmpty()) GTEST_SKIP() << "the folder stays readable here";
            c.fill();
        }
        ASSERT_EQ(f.dialogs.messages.size(), 1u);
        EXPECT_EQ(f.dialogs.messages[0].text,
                  QStringLiteral("The folder ") + folder + QStringLiteral(" cannot be read: Permission denied."));
        EXPECT_EQ(f.dialogs.messages[0].title, QStringLiteral("Warning"));
        EXPECT_EQ(f.form->ImageEnMView1->ImageCount(), 0);
    }
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    // A readable folder, even an empty one, says nothing.
    f.dialogs.messages.clear();
    // An empty but readable folder also ends with no images, so the missing message is what tells
    // it apart from a locked one.
    f.form->AFolder = f.home.makeFolder(QStringLiteral("Empty")) + QDir::separator();
    f.form->Fill2Click();
    EXPECT_TRUE(f.dialogs.messages.empty());
}
