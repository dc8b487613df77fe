// Folders and pictures on the command line: what the parse makes of them, which one the start
// opens, and the window after it opened it.
#include "app/StartArguments.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qmtest;
using qm::CommandLine;

// The working folder is passed in and the paths are made up, so the parse has to work on the text
// alone, without looking at the disk.
TEST(StartArguments, ParseTakesPathsAndAFewOptions)
{
    const QString cwd = QStringLiteral("/home/u/Pictures");
    struct Case {
        QStringList args;
        CommandLine::Action action;
        QStringList paths;
    };
    // Relative paths are joined to the working folder and cleaned: ../Trip/./a.jpg under
    // /home/u/Pictures gives /home/u/Trip/a.jpg. After a lone -- even --help is a file name, and
    // an empty argument is dropped. A file URL is decoded, and is accepted with no host or with
    // localhost, while another host is an error. Paths read before -V are kept, but an unknown
    // option leaves none.
    const Case cases[] = {
        {{}, CommandLine::Action::Run, {}},
        {{"Trip"}, CommandLine::Action::Run, {"/home/u/Pictures/Trip"}},
        {{"../Trip/./a.jpg", "/abs/b.png"}, CommandLine::Action::Run, {"/home/u/Trip/a.jpg", "/abs/b.png"}},
        {{"file:///media/card/DCIM/x%20y.jpg"}, CommandLine::Action::Run, {"/media/card/DCIM/x y.jpg"}},
        {{"--", "-odd name.jpg", "--help"},
         CommandLine::Action::Run,
         {"/home/u/Pictures/-odd name.jpg", "/home/u/Pictures/--help"}},
        {{"", "a.jpg"}, CommandLine::Action::Run, {"/home/u/Pictures/a.jpg"}},
        {{"--help"}, CommandLine::Action::Help, {}},
        {{"Trip", "-V"}, CommandLine::Action::Version, {"/home/u/Pictures/Trip"}},
        {{"--frobnicate", "Trip"}, CommandLine::Action::Error, {}},
        {{"file://host/a.jpg"}, CommandLine::Action::Error, {}},
        {{"file://localhost/a.jpg"}, CommandLine::Action::Run, {"/a.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CommandLine line = qm::ParseCommandLine(c.args, cwd);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.paths, c.paths);
        // Holds in both directions: an error must come with a text, and any other action must come
        // without one.
        EXPECT_EQ(line.error.isEmpty(), c.action != CommandLine::Action::Error);
    }
}

namespace {

// The base class is built first, so its home folder is there for the constructor to fill. The
// window exists only after create(), which lets tests use the files alone or add more before it
// opens. Trip ends up with four pictures and one text file.
struct StartFolder : FormFixture {
    QString trip, other;
    StartFolder()
    {
        trip = home.makeFolder(QStringLiteral("Trip"));
        other = home.makeFolder(QStringLiteral("Other"));
        for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) WriteJpeg(trip + "/" + n, 120, 90);
        WriteJpeg(other + "/z.jpg", 60, 40);
        // A readable file that is no picture, for the case where the content and not the
        // permissions is the problem.
        WriteTextFile(trip + "/notes.txt", "just words");
        QFile::copy(trip + "/a.jpg", trip + "/photo.dat");   // a JPEG known by its content
    }
};

}   // namespace

// Works on ChooseStart alone; create() is not called, so no window takes part.
TEST(StartArguments, TheFirstReadableFolderOrPictureDecides)
{
    StartFolder f;
    const QString fifo = f.trip + "/pipe.jpg";
    // Opening a pipe for reading blocks until someone writes to it. The name ends in .jpg, so the
    // choice has to turn it down by its file type; otherwise the test would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        QStringList paths;
        QString folder, picture;
        QString problemStart;   // empty: no problem
    };
    const QString missing = f.trip + "/gone";
    // A folder gives only itself, while a picture gives its parent folder as well. A path that
    // fails does not end the search: with a missing path before z.jpg, z.jpg is chosen and the
    // problem is still reported.
    const Case cases[] = {
        {{}, {}, {}, {}},
        {{f.trip}, f.trip, {}, {}},
        {{f.trip + "/b.jpg"}, f.trip, f.trip + "/b.jpg", {}},
        {{f.trip + "/c.jpg", f.trip + "/a.jpg"}, f.trip, f.trip + "/c.jpg", {}},   // the first of several
        {{f.trip + "/photo.dat"}, f.trip, f.trip + "/photo.dat", {}},
        {{f.trip + "/b.jpg", f.other}, f.trip, f.trip + "/b.jpg", {}},   // one window: later paths wait
        {{missing}, {}, {}, "The folder " + missing + " does not exist."},
        {{f.trip + "/notes.txt"}, {}, {}, "The file " + f.trip + "/notes.txt cannot be read: not a picture."},
        {{fifo}, {}, {}, "The file " + fifo + " cannot be read: not a picture."},
        {{missing, f.other + "/z.jpg"}, f.other, f.other + "/z.jpg", "The folder " + missing + " does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.join(QLatin1Char(' ')).toStdString());
        const qm::StartChoice choice = qm::ChooseStart(c.paths);
        EXPECT_EQ(choice.folder, c.folder);
        EXPECT_EQ(choice.picture, c.picture);
        // The whole message is compared, not just its beginning.
        EXPECT_EQ(choice.problem, c.problemStart);
    }
}

TEST(StartArguments, UnreadableFolderAndFileAreNamedWithTheReason)
{
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    StartFolder f;
    const QString locked = f.home.makeFolder(QStringLiteral("Locked"));
    // With no permission bits the folder still exists, so the reason must differ from the one for
    // a missing path.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    const QString secret = f.trip + "/secret.jpg";
    WriteJpeg(secret, 10, 10);
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0), 0);
    const qm::StartChoice a = qm::ChooseStart({locked});
    EXPECT_TRUE(a.folder.isEmpty());
    // The system's reason is left open for the folder; for the file below, the full sentence is
    // fixed.
    EXPECT_TRUE(a.problem.startsWith("The folder " + locked + " cannot be read: ")) << a.problem.toStdString();
    const qm::StartChoice b = qm::ChooseStart({secret});
    EXPECT_TRUE(b.folder.isEmpty());
    EXPECT_EQ(b.problem, "The file " + secret + " cannot be read: permission denied.");
    ::chmod(QFile::encodeName(locked).constData(), 0700);
}

// Two pictures are given, and c.jpg must leave no trace: the selection, the viewer and the status
// panels all follow b.jpg.
TEST(StartArguments, APictureFillsItsFolderAndIsShownSelected)
{
    StartFolder f;
    f.create();
    OpenStartChoice(*f.form, qm::ChooseStart({f.trip + "/b.jpg", f.trip + "/c.jpg"}));
    EXPECT_TRUE(f.dialogs.messages.empty());
    // The choice carries the folder without a closing separator, and the window keeps it with one,
    // also in its title and its recent folders.
    EXPECT_EQ(f.form->AFolder, f.trip + QDir::separator());
    EXPECT_EQ(f.form->ImageEnMView1->ImageCount(), 4);   // a, b, c and photo.dat
    // The strip counts from 0 and the status panel from 1, so b.jpg is image 1 here and "Image: 2"
    // below.
    EXPECT_EQ(f.form->ImageEnMView1->SelectedImage(), 1);
    EXPECT_EQ(f.form->AFilename, f.trip + "/b.jpg");
    EXPECT_EQ(f.form->ImageEnView1->IO().Params.Filename, f.trip + "/b.jpg");
    EXPECT_EQ(f.form->StatusText(TForm1::FilePanel), QStringLiteral("b.jpg"));
    EXPECT_EQ(f.form->StatusText(TForm1::CurrentPanel), QStringLiteral("Image: 2"));
    EXPECT_EQ(f.form->windowTitle(), "Quiltmere - " + f.trip + QDir::separator());
    EXPECT_TRUE(f.form->AMostRecentFolders.contains(f.trip + QDir::separator()));
    EXPECT_TRUE(IsEnabled(f.form.get(), "Tile2"));
}

TEST(StartArguments, AFolderFillsAsFolderThenFill)
{
    StartFolder f;
    f.create();
    OpenStartChoice(*f.form, qm::ChooseStart({f.other}));
    EXPECT_TRUE(f.dialogs.messages.empty());
    EXPECT_EQ(f.form->AFolder, f.other + QDir::separator());
    EXPECT_EQ(f.form->ImageEnMView1->ImageCount(), 1);
    // No picture was named, yet the folder's first one ends up in the viewer.
    EXPECT_EQ(f.form->AFilename, f.other + "/z.jpg");
    EXPECT_EQ(f.form->ImageEnView1->IO().Params.Filename, f.other + "/z.jpg");
    EXPECT_TRUE(IsEnabled(f.form.get(), "Fill2"));
    EXPECT_TRUE(IsEnabled(f.form.get(), "VerticalGrid2"));
}

// A choice without a folder must only warn. The start-up folder is read after create(), which sets
// it, and before the choice is opened, so a change would show.
TEST(StartArguments, SomethingUnreadableWarnsAndKeepsTheStartUpFolder)
{
    StartFolder f;
    f.create();
    const QString startUp = f.form->AFolder;
    const QString missing = f.trip + "/gone";
    OpenStartChoice(*f.form, qm::ChooseStart({missing}));
    ASSERT_EQ(f.dialogs.messages.size(), 1u);
    EXPECT_EQ(f.dialogs.messages[0].text, "The folder " + missing + " does not exist.");
    EXPECT_EQ(f.dialogs.messages[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(f.dialogs.messages[0].icon, qm::MsgIcon::Warning);
    EXPECT_EQ(f.form->AFolder, startUp);
    EXPECT_EQ(f.form->windowTitle(), "Quiltmere - " + startUp);
    // The strip stays empty, so the warning did not set off a fill of the start-up folder.
    EXPECT_EQ(f.form->ImageEnMView1->ImageCount(), 0);
}
