// Save and Save As: what is written, the new starting point, and nothing lost on failure.
#include "imaging/TextHelpers.h"
#include "platform/Paths.h"
#include "tests/app/PictureWindow.h"
#include "tests/app/RunSupport.h"
#include "tests/support/FrontDoor.h"

#include <sys/stat.h>

using namespace qmtest;

namespace {

// Drives the form's Save and Save As handlers against real files, then checks the pixels or bytes
// on disk, the form's state and the dialogs that were raised. The usual path is to set up a
// window, change its picture, queue an answer for the save dialog, run the handler and compare.
// SaveState is taken before and after a save that is skipped, cancelled or fails, to show that
// nothing moved. Written pictures are decoded again and compared by pixel, while files that must
// stay untouched are compared byte for byte.
qm::Bitmap Decoded(const QString& path) { return ReadPicture(path).picture; }

// Everything a save may change, to compare before and after a failed one.
struct SaveState {
    // The form's own filename and the one recorded in the viewer's parameters are held apart, so a
    // failed save could change one and not the other; both are kept here.
    QString filename, caption, panel0, panel1, recorded;
    bool modified = false;
    int undoCount = 0;
    bool undo[4] = {};
    // Copies the values out of the form, so the result stays as it was while a handler runs later.
    static SaveState Of(TForm1& f)
    {
        // The values must follow the order in which the fields are declared. Two swapped strings
        // would still compile, and a failure would then name the wrong field. The last braces
        // leave every undo flag false until the loop fills them.
        SaveState s{f.AFilename,
                    f.windowTitle(),
                    f.StatusText(0),
                    f.StatusText(1),
                    f.ImageEnView1->IO().Params.Filename,
                    f.ImageEnView1->Modified(),
                    f.Proc().UndoCount(),
                    {}};
        const char* names[] = {"Undo1", "Undo2", "Undo3", "Undo4"};
        for (int i = 0; i < 4; ++i) s.undo[i] = IsEnabled(&f, QString::fromLatin1(names[i]));
        return s;
    }
    // Called on the later state with the earlier one as argument. Uses EXPECT rather than ASSERT,
    // so one run reports every field that differs.
    void ExpectSame(const SaveState& o) const
    {
        EXPECT_EQ(filename, o.filename);
        EXPECT_EQ(caption, o.caption);
        EXPECT_EQ(panel0, o.panel0);
        EXPECT_EQ(panel1, o.panel1);
        EXPECT_EQ(recorded, o.recorded);
        EXPECT_EQ(modified, o.modified);
        EXPECT_EQ(undoCount, o.undoCount);
        // Index 0 belongs to Undo1, so a difference at i = 1 is reported as Undo2.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(undo[i], o.undo[i]) << "Undo" << i + 1;
    }
};

}   // namespace

// Save needs an existing regular file. An empty name, a missing file and a folder are each passed
// over without a write, an error or a message.
TEST(Save, WithoutAnExistingFileNothingHappens)
{
    PictureWindow w;
    w.select(0);
    // Leaves something for a wrongly completed save to clear, since a successful one resets the
    // undo count.
    w.form->AutoEnhance2Click();
    const QString folderPath = w.home.makeFolder(QStringLiteral("NotAFile"));
    const QString cases[] = {QString(), w.folder + QStringLiteral("/gone.png"), folderPath};
    for (const QString& target : cases) {
        SCOPED_TRACE(target.toStdString());
        // Set before the snapshot, because the filename is itself one of the compared fields.
        w.form->AFilename = target;
        const SaveState before = SaveState::Of(*w.form);
        w.run(&TForm1::Save2Click);
        SaveState::Of(*w.form).ExpectSame(before);
        EXPECT_TRUE(w.dialogs.errors.empty());
        EXPECT_TRUE(w.dialogs.messages.empty());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // Save must not create the missing file of the second case.
        EXPECT_FALSE(QFileInfo(w.folder + QStringLiteral("/gone.png")).exists());
    }
}

TEST(Save, SaveAsCancelledChangesNothing)
{
    PictureWindow w;
    w.select(1);
    w.form->AutoEnhance2Click();
    const SaveState before = SaveState::Of(*w.form);
    // Compares names only: it shows files that were added or removed, not changed contents.
    const QStringList filesBefore = QDir(w.folder).entryList(QDir::Files);
    w.run(&TForm1::SaveAs2Click);   // no answer scripted: the dialog is cancelled
    // Shows that the dialog was really reached; otherwise the unchanged state below would prove
    // nothing.
    ASSERT_EQ(w.dialogs.saveRequests.size(), 1u);
    SaveState::Of(*w.form).ExpectSame(before);
    EXPECT_EQ(QDir(w.folder).entryList(QDir::Files), filesBefore);
    EXPECT_TRUE(w.dialogs.errors.empty());
}

TEST(Save, SaveAsToANewPathThenSaveWritesThere)
{
    PictureWindow w;
    w.select(0);
    const QByteArray originalA = FileBytes(w.files[0]);
    w.form->AutoEnhance2Click();
    w.form->AutoEnhance2Click();
    // Two steps, so that the count of 0 after saving shows the whole history was dropped and not
    // just the last step.
    ASSERT_EQ(w.proc().UndoCount(), 2);

    // A long folder and a long name, so both status texts are shortened.
    const QString deep =
        w.home.makeFolder(QStringLiteral("Saved/pictures from a long journey/around the coast/week two"));
    const QString target = deep + QStringLiteral("/an enhanced picture with a rather long descriptive name.png");
    w.dialogs.saveAnswers.push_back(target);
    w.run(&TForm1::SaveAs2Click);
    ASSERT_TRUE(w.dialogs.errors.empty()) << w.dialogs.errors[0].toStdString();

    ASSERT_EQ(w.dialogs.saveRequests.size(), 1u);
    const qm::SaveDialogOptions& asked = w.dialogs.saveRequests[0];
    // The proposal is the current file's name with its own extension, while the default extension
    // is jpg even though this picture is a PNG.
    EXPECT_EQ(asked.proposedName, QStringLiteral("a.png"));
    EXPECT_EQ(asked.defaultExt, QStringLiteral("jpg"));
    EXPECT_EQ(asked.filter, w.form->PictureFilter);
    EXPECT_FALSE(asked.filter.isEmpty());

    EXPECT_EQ(Decoded(target), w.picture()) << "the viewer's picture, losslessly in the extension's format";
    EXPECT_EQ(FileBytes(w.files[0]), originalA);
    EXPECT_EQ(w.form->AFilename, target);
    EXPECT_EQ(w.form->windowTitle(), QStringLiteral("Quiltmere - ") + target);
    // The folder goes into the first panel and the bare file name into the second, each fitted to
    // its own width, 325 and 225, in the form's font.
    EXPECT_EQ(w.form->StatusText(0), qm::ShortenPathToWidth(deep, w.form->font(), 325));
    EXPECT_EQ(w.form->StatusText(1), qm::FitTextToWidth(false, qm::ExtractFileName(target), w.form->font(), 225));
    // Guards the two comparisons above, which would also pass for texts short enough to be shown
    // whole.
    EXPECT_LT(w.form->StatusText(0).size(), deep.size());
    EXPECT_TRUE(w.form->StatusText(1).endsWith(QStringLiteral("...")));
    EXPECT_FALSE(w.form->ImageEnView1->Modified());
    EXPECT_EQ(w.proc().UndoCount(), 0);
    ExpectUndoControls(w.form.get(), false);
    EXPECT_EQ(w.form->Undo2->toolTip(), QStringLiteral("AutoEnhance 2")) << "saving leaves the hint";
    EXPECT_EQ(w.form->ImageEnView1->IO().Params.Filename, target);

    // Save now writes the new path, over the file without asking.
    w.form->AutoEnhance2Click();   // the picture has settled: mark it so the file must change
    w.picture().SetPixel(0, 0, qRgb(1, 2, 3));
    ASSERT_TRUE(w.form->Undo2->isEnabled());
    // Read after the edit but before Save, so the difference found below can only come from Save
    // itself.
    const QByteArray firstSave = FileBytes(target);
    w.run(&TForm1::Save2Click);
    ASSERT_TRUE(w.dialogs.errors.empty());
    EXPECT_NE(FileBytes(target), firstSave);
    EXPECT_EQ(Decoded(target), w.picture());
    EXPECT_EQ(FileBytes(w.files[0]), originalA);
    EXPECT_FALSE(w.form->ImageEnView1->Modified());
    EXPECT_EQ(w.proc().UndoCount(), 0) << "Undo can no longer reach the picture before the enhancement";
    ExpectUndoControls(w.form.get(), false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The next Save As proposes the saved file's name.
    w.run(&TForm1::SaveAs2Click);
    // Requests add up over the test, so this one has index 1. It is recorded even though no new
    // answer was queued for it.
    ASSERT_EQ(w.dialogs.saveRequests.size(), 2u);
    EXPECT_EQ(w.dialogs.saveRequests[1].proposedName, qm::ExtractFileName(target));
}

TEST(Save, SaveKeepsTheFilesPermissionsAndLinks)
{
    PictureWindow w;
    // An unusual mode on purpose. A newly created file would commonly get 0644, so finding 0604
    // afterwards shows that the old permissions were carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(w.files[1]).constData(), 0604), 0);
    const QString link = w.folder + QStringLiteral("/link.png");
    ASSERT_TRUE(QFile::link(w.files[1], link));
    w.form->AFilename = w.files[1];
    w.select(1);
    w.form->AutoEnhance2Click();
    w.run(&TForm1::Save2Click);
    ASSERT_TRUE(w.dialogs.errors.empty());
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(w.files[1]).constData(), &st), 0);
    // The mask drops the file type bits: a regular file reports 0100604, and 0100604 & 07777 is
    // 0604.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(Decoded(w.files[1]), w.picture());

    // Saving through a link writes the picture it points to and keeps the link.
    w.form->AFilename = link;
    w.form->AutoEnhance2Click();
    w.run(&TForm1::Save2Click);
    ASSERT_TRUE(w.dialogs.errors.empty());
    // A save that put a new file in place of the link's own name would leave a regular file here.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Decoded(w.files[1]), w.picture());
}

TEST(Save, AfterATileSheetSaveAsProposesUntitled)
{
    PictureWindow w;
    w.form->ImageEnMView1AllDisplayed();
    w.form->Tile2Click();
    // Workers build the sheet, so the test waits, 30 seconds at most, until none is alive before
    // it saves.
    ASSERT_TRUE(WaitUntil([] { return NoWorkersAlive(); }, 30000));
    w.run(&TForm1::SaveAs2Click);
    ASSERT_EQ(w.dialogs.saveRequests.size(), 1u);
    EXPECT_EQ(w.dialogs.saveRequests[0].proposedName, QStringLiteral("Untitled.jpg"));
}

TEST(Save, RightAfterStartSaveAsProposesNothingAndWritesTheBlankPicture)
{
    FormFixture f;
    f.create();
    const QString target = f.home.makeFolder(QStringLiteral("out")) + QStringLiteral("/blank.png");
    f.dialogs.saveAnswers.push_back(target);
    QAction* s2 = qobject_cast<QAction*>(Control(f.form.get(), QStringLiteral("S2")));
    // The cast gives null when the control is absent or of another type, and the next line
    // dereferences it.
    ASSERT_NE(s2, nullptr);
    s2->trigger();
    ASSERT_TRUE(f.dialogs.errors.empty()) << f.dialogs.errors[0].toStdString();
    ASSERT_EQ(f.dialogs.saveRequests.size(), 1u);
    // With no file opened yet the proposal is empty, unlike the Untitled.jpg offered after a tile
    // sheet.
    EXPECT_EQ(f.dialogs.saveRequests[0].proposedName, QString());
    const qm::Bitmap written = Decoded(target);
    ASSERT_FALSE(written.IsEmpty());
    EXPECT_EQ(written, f.form->ImageEnView1->IEBitmap());
    EXPECT_EQ(written.Pixel(0, 0), qRgb(255, 255, 255));
}

TEST(Save, AFailedWriteLosesNothingAndChangesNothing)
{
    PictureWindow w;
    const QString plainFile = w.home.path() + QStringLiteral("/plain.txt");
    // A path below a regular file cannot be created, whatever rights the user running the test
    // has.
    WriteTextFile(plainFile, "not a folder");
    const QString doomed = w.home.makeFolder(QStringLiteral("Doomed"));
    const QString jpeg = w.folder + QStringLiteral("/photo.jpg");
    WriteJpeg(jpeg, 40, 30);

    // The lambdas hold references to the locals above. Each one runs just before its own save, so
    // it can break the surroundings for that case alone.
    struct Case {
        const char* name;
        bool saveAs;
        std::function<QString()> prepare;   // returns the Save As target (Save uses AFilename)
    };
    const Case cases[] = {
        {"Save As under a regular file", true, [&] { return plainFile + QStringLiteral("/x.png"); }},
        {"Save As into a folder that vanished", true,
         [&] {
             QDir(doomed).removeRecursively();
             return doomed + QStringLiteral("/x.png");
         }},
        // JPEG cannot hold a picture this wide: the encoder fails, the handler must hear of it.
        // (A PNG under a .jpg name: the file's own picture, which Save writes as JPEG.)
        {"Save that the encoder refuses", false,
         [&] {
             QImage wide(70000, 2, QImage::Format_RGB888);
             wide.fill(qRgb(40, 80, 120));
             WriteImage(jpeg, wide, "PNG");
             w.dialogs.openAnswers.push_back(jpeg);
             w.form->Open1Click();
             // ASSERT would not compile here: on failure it returns without a value, and this
             // lambda returns a QString.
             EXPECT_EQ(w.picture().Width(), 70000) << w.form->ImageEnView1->IO().Params.Error.toStdString();
             return QString();
         }},
        {"Save As that the encoder refuses", true,
         [&] {
             // WebP allows at most 16383 pixels a side, so a width of 70000 is refused. With only
             // 2 rows the picture still takes little memory.
             w.picture().Allocate(70000, 2);
             return w.folder + QStringLiteral("/wide.webp");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.select(0);
        w.form->AFilename = jpeg;
        w.form->AutoEnhance2Click();
        // Runs before the bytes, the listing and the state are taken, because it may rewrite the
        // JPEG path or open another picture. Those changes belong to the starting point, not to
        // the failed save.
        const QString target = c.prepare();
        const QByteArray original = FileBytes(jpeg);
        // Hidden files are listed too, or a leftover whose name starts with a dot would go unseen.
        const QStringList filesBefore = QDir(w.folder).entryList(QDir::Files | QDir::Hidden);
        const SaveState before = SaveState::Of(*w.form);
        // Emptied so that the count of 1 below belongs to this case alone.
        w.dialogs.errors.clear();
        // Queued only for Save As, since Save takes its path from AFilename and would leave the
        // answer unused.
        if (c.saveAs) w.dialogs.saveAnswers.push_back(target);
        w.run(c.saveAs ? &TForm1::SaveAs2Click : &TForm1::Save2Click);

        ASSERT_EQ(w.dialogs.errors.size(), 1u);
        EXPECT_FALSE(w.dialogs.errors[0].isEmpty());
        SaveState::Of(*w.form).ExpectSame(before);
        // Index 1 is Undo2. The comparison above has already tied this earlier state to the
        // present one.
        EXPECT_TRUE(before.undo[1]) << "Undo stays available";
        EXPECT_EQ(FileBytes(jpeg), original);
        EXPECT_EQ(QDir(w.folder).entryList(QDir::Files | QDir::Hidden), filesBefore) << "no temporary file left";
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

TEST(Save, AFullDiskLeavesTheOldFileByteForByte)
{
    FormFixture f;
    qmtest::SmallDisk mountPoint;
    if (!mountPoint.mounted()) GTEST_SKIP() << "mounting a small tmpfs is not permitted here";

    const QString target = mountPoint.path() + QStringLiteral("/small.png");
    // One flat colour compresses to very little, so the first file fits on the small disk although
    // its pixels take 300 * 200 * 3 = 180000 bytes.
    QImage flat(300, 200, QImage::Format_RGB888);
    flat.fill(qRgb(90, 90, 90));
    WriteImage(target, flat, "PNG");
    const QByteArray original = FileBytes(target);
    f.create();
    f.dialogs.openAnswers.push_back(target);
    f.form->Open1Click();
    ASSERT_EQ(f.form->AFilename, target);
    // The file's own picture made noisy in place, so that no PNG encoder squeezes it into the
    // space left.
    qm::Bitmap& picture = f.form->ImageEnView1->IEBitmap();
    // The loop below writes 900 bytes a row, which takes 300 pixels of three bytes each.
    ASSERT_EQ(picture.Width(), 300);
    // A fixed seed gives the same noise in every run. The top eight bits are used because the low
    // bits of such a generator repeat quickly. The first step gives 1664525 + 1013904223 =
    // 1015568748, whose top byte is 60.
    uint32_t seed = 1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 900; ++x) picture.ScanLine(y)[x] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    f.form->ImageEnView1->SetModified(true);
    const SaveState before = SaveState::Of(*f.form);
    f.form->Guarded([&] { f.form->Save2Click(); });
    ASSERT_EQ(f.dialogs.errors.size(), 1u);
    // Some space is left, only not enough: the message says so rather than "Unknown error".
    const QString& message = f.dialogs.errors[0];
    EXPECT_TRUE(message.contains(QStringLiteral("no space left on the device"))) << message.toStdString();
    // The size needed must not start with 0, while the free size may be 0. Text such as "184,320
    // bytes needed, 65,536 bytes free" matches.
    EXPECT_TRUE(message.contains(QRegularExpression(QStringLiteral("[1-9][0-9,]* bytes needed, [0-9,]+ bytes free"))))
        << message.toStdString();
    SaveState::Of(*f.form).ExpectSame(before);
    EXPECT_EQ(FileBytes(target), original);
    EXPECT_EQ(QDir(mountPoint.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("small.png")});
}

TEST(Save, AnUnknownExtensionFallsBackToTheLastFormatThenJpeg)
{
    {
        // The inner block ends this window before the second one is built, so each starts with its
        // own last format.
        FormFixture f;   // nothing read yet: JPEG
        f.create();
        const QString first = f.home.makeFolder(QStringLiteral("out")) + QStringLiteral("/first.xyz");
        f.dialogs.saveAnswers.push_back(first);
        f.form->Guarded([&] { f.form->SaveAs2Click(); });
        ASSERT_TRUE(f.dialogs.errors.empty()) << f.dialogs.errors[0].toStdString();
        // These three bytes open a JPEG file. Only the format is checked, since JPEG is lossy and
        // the pixels need not come back equal.
        EXPECT_TRUE(FileBytes(first).startsWith("\xFF\xD8\xFF"));
    }
    PictureWindow w;   // after opening a PNG: PNG
    w.dialogs.openAnswers.push_back(w.files[0]);
    w.form->Open1Click();
    const QString second = w.home.makeFolder(QStringLiteral("out")) + QStringLiteral("/second.xyz");
    w.dialogs.saveAnswers.push_back(second);
    w.run(&TForm1::SaveAs2Click);
    ASSERT_TRUE(w.dialogs.errors.empty()) << w.dialogs.errors[0].toStdString();
    // The PNG signature. The hex escape ends at 89 because P is not a hex digit.
    EXPECT_TRUE(FileBytes(second).startsWith("\x89PNG"));
    EXPECT_EQ(Decoded(second), w.picture());
}
