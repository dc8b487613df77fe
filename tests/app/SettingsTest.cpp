// The settings file: what start-up reads, what shut-down writes (byte for byte), the recent
// folder rules, bad files, failed writes and failed start-ups.
#include "platform/IniFile.h"
#include "tests/support/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace qmtest;

namespace {

// Starts and shuts down the main window over a settings file, then checks what the form loaded and
// the exact bytes left on disk. PrepareIni puts a file in place, create() reads it, destroy()
// writes it back, and ReadAll fetches the result for comparison with text built by MainForm and
// RecentSection. The input must therefore exist before create(), and the output is read after
// destroy(). Those two builders fix the order of sections and keys, so a change to the stored
// layout has to be made there as well. An unreadable file comes back as "<missing>", which keeps
// it apart from an empty one.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Must run before create(). The settings folder is made first, and mkpath also succeeds when it
// already exists.
void PrepareIni(const TempHome& home, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(home.iniPath()).path());
    WriteTextFile(home.iniPath(), text);
}

// Builds the main section for use both as input and as expected output. State 0 is a normal
// window, 1 minimized and 2 maximized. A QRect(30, 40, 1100, 700) gives Width=1100, Height=700,
// Left=30 and Top=40.
QByteArray MainForm(const QRect& r, const QString& folder, int state)
{
    // Each arg() fills the lowest numbered marker still left, so the calls must keep the order of
    // %1 to %6.
    return QStringLiteral("[Main Form]\nWidth=%1\nHeight=%2\nLeft=%3\nTop=%4\nStartupFolder=%5\nState=%6\n")
        .arg(r.width())
        .arg(r.height())
        .arg(r.x())
        .arg(r.y())
        .arg(folder)
        .arg(state)
        .toUtf8();
}

// Keys count from 1, so {"/a/", "/b/"} gives 1=/a/ and 2=/b/. An empty list would still give the
// heading, whereas shut-down writes no section at all for one; tests of an empty list leave this
// call out.
QByteArray RecentSection(const QStringList& folders)
{
    QByteArray text = "[MostRecentFolders]\n";
    for (int i = 0; i < folders.size(); ++i) text += QByteArray::number(i + 1) + "=" + folders[i].toUtf8() + "\n";
    return text;
}

// The geometry a first start gives the window, for comparison with bad files.
QRect DefaultGeometry()
{
    // Measured from a real start without a settings file rather than written down as numbers. The
    // rectangle is returned by value, so it outlives the form.
    FormFixture f;
    f.create();
    return f.form->geometry();
}

}   // namespace

TEST(Settings, RoundTripWritesTheLayoutByteForByte)
{
    FormFixture f;
    const QString pictures = f.home.makeFolder(QStringLiteral("Pictures")) + QLatin1Char('/');
    const QString older = f.home.makeFolder(QStringLiteral("Older")) + QLatin1Char('/');
    // The ü takes two bytes in UTF-8, so the byte comparison also fixes the encoding of the file.
    const QString newer = f.home.makeFolder(QStringLiteral("Newer ü")) + QLatin1Char('/');
    f.create();
    f.form->setGeometry(30, 40, 1100, 700);
    f.form->AFolder = pictures;
    f.form->AddRecentFolder(older);
    f.form->AddRecentFolder(newer);
    f.form->AddRecentFolder(older);   // already held: no change
    f.destroy();
    EXPECT_TRUE(f.dialogs.errors.empty());
    const QRect rect(30, 40, 1100, 700);
    // Folders are stored in the order they were added. Adding the older one again neither moves it
    // nor lists it twice.
    EXPECT_EQ(ReadAll(f.home.iniPath()), MainForm(rect, pictures, 0) + RecentSection({older, newer}));

    f.create();
    EXPECT_EQ(f.form->geometry(), rect);
    EXPECT_EQ(f.form->AFolder, pictures);
    EXPECT_EQ(f.form->AMostRecentFolders, (QStringList{older, newer}));
    EXPECT_EQ(f.form->windowTitle(), QStringLiteral("Quiltmere - ") + pictures);
    EXPECT_TRUE(f.form->Fill2->isEnabled());
    f.destroy();
    // Nothing was changed after the second start, so reading and writing back must give the same
    // bytes.
    EXPECT_EQ(ReadAll(f.home.iniPath()), MainForm(rect, pictures, 0) + RecentSection({older, newer}));
}

TEST(Settings, NoFileGivesDefaultsAndWritesOnlyTheMainSection)
{
    FormFixture f;
    ASSERT_FALSE(QFile::exists(f.home.iniPath()));
    f.create();
    // Without a stored folder the desktop is used, and the shut-down below then stores it.
    EXPECT_EQ(f.form->AFolder, f.home.desktop());
    EXPECT_TRUE(f.form->AMostRecentFolders.isEmpty());
    EXPECT_EQ(f.form->windowState(), Qt::WindowNoState);
    EXPECT_EQ(f.form->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(f.form->width(), 994);   // the design's client width, which is also the minimum
    const QRect rect = f.form->geometry();
    f.destroy();
    // An empty recent list leaves no [MostRecentFolders] heading behind.
    EXPECT_EQ(ReadAll(f.home.iniPath()), MainForm(rect, f.home.desktop(), 0));
}

TEST(Settings, RecentFoldersAreReadByTheListRules)
{
    QStringList twenty;
    for (int i = 1; i <= 20; ++i) twenty << QStringLiteral("/f%1/").arg(i);
    // Holds /f1/ to /f16/, with the second entry then replaced by a repeat of the first.
    QStringList sixteenWithDuplicate = twenty.mid(0, 16);
    sixteenWithDuplicate[1] = QStringLiteral("/f1/");   // the same as key 1

    // What is loaded and what is written are given separately because they can differ: the menu
    // captions are loaded but dropped when the list is stored.
    struct Case {
        const char* what;
        QByteArray section;
        QStringList loaded;
        QByteArray written;   // the section after the next shut-down
    };
    // Reading goes up from key 1 and stops at the first missing or empty value, or after key 15.
    // In the case where a duplicate uses up a place, keys 1 to 15 hold /f1/, /f1/ and /f3/ to
    // /f15/. That leaves 14 folders, and /f16/ is not reached. In the captions case only /x/ is
    // stored, and it moves from key 2 to key 1.
    const Case cases[] = {
        {"keys 1 to 20: the first 15", RecentSection(twenty), twenty.mid(0, 15), RecentSection(twenty.mid(0, 15))},
        {"a gap at 3 ends the list",
         "[MostRecentFolders]\n1=/a/\n2=/b/\n4=/d/\n",
         {"/a/", "/b/"},
         RecentSection({"/a/", "/b/"})},
        {"an empty value ends the list", "[MostRecentFolders]\n1=/a/\n2=\n3=/c/\n", {"/a/"}, RecentSection({"/a/"})},
        {"duplicates are read once",
         "[mostrecentfolders]\n1=/Pics/A/\n2=/Pics/A/\n3=/b/\n",
         {"/Pics/A/", "/b/"},
         RecentSection({"/Pics/A/", "/b/"})},
        {"folders differing in case are two folders",
         "[MostRecentFolders]\n1=/Pics/A/\n2=/pics/a/\n",
         {"/Pics/A/", "/pics/a/"},
         RecentSection({"/Pics/A/", "/pics/a/"})},
        {"a duplicate uses up one of the 15", RecentSection(sixteenWithDuplicate), twenty.mid(0, 1) + twenty.mid(2, 13),
         RecentSection(twenty.mid(0, 1) + twenty.mid(2, 13))},
        {"menu captions are never stored",
         "[MostRecentFolders]\n1=-\n2=/x/\n3=clear recent\n",
         {"-", "/x/", "clear recent"},
         RecentSection({"/x/"})},
        {"keys out of order", "[MostRecentFolders]\n2=/b/\n1=/a/\n", {"/a/", "/b/"}, RecentSection({"/a/", "/b/"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        // Wider than the minimum of 994, so the main section comes back unchanged and any
        // difference lies in the recent folders.
        const QRect rect(5, 6, 1200, 650);
        PrepareIni(f.home, MainForm(rect, f.home.desktop(), 0) + c.section);
        f.create();
        EXPECT_EQ(f.form->AMostRecentFolders, c.loaded);
        f.destroy();
        EXPECT_EQ(ReadAll(f.home.iniPath()), MainForm(rect, f.home.desktop(), 0) + c.written);
        EXPECT_TRUE(f.dialogs.errors.empty());
    }
}

TEST(Settings, ClearedListRemovesTheSectionAndKeepsOtherLines)
{
    FormFixture f;
    const QRect rect(0, 0, 1010, 620);
    // The recent section stands between lines the program does not own, so its removal must cut
    // out exactly its heading and keys.
    PrepareIni(f.home,
               "; kept\n" + MainForm(rect, f.home.desktop(), 0) + RecentSection({"/a/", "/b/"}) +
                   "[Other]\nkey=value\n");
    f.create();
    ASSERT_EQ(f.form->AMostRecentFolders.size(), 2);
    // Cleared after loading, so the section in the file has to be removed and not merely left
    // unwritten.
    f.form->AMostRecentFolders.clear();
    f.destroy();
    EXPECT_EQ(ReadAll(f.home.iniPath()), "; kept\n" + MainForm(rect, f.home.desktop(), 0) + "[Other]\nkey=value\n");
}

TEST(Settings, MaximizedWindowKeepsItsRestoredRectangle)
{
    FormFixture f;
    const QRect rect(10, 20, 1100, 700);
    PrepareIni(f.home, MainForm(rect, f.home.desktop(), 2));
    f.create();
    f.form->show();
    EXPECT_TRUE(f.form->isMaximized());
    ASSERT_TRUE(WaitUntil([&] { return f.form->isVisible(); }));
    f.destroy();
    // The stored rectangle is the one the window returns to, not the maximized size; State alone
    // carries the maximizing.
    EXPECT_EQ(ReadAll(f.home.iniPath()), MainForm(rect, f.home.desktop(), 2));
}

TEST(Settings, StateOneShowsTheWindowAtOnce)
{
    FormFixture f;
    const QRect rect(10, 20, 1100, 700);
    PrepareIni(f.home, MainForm(rect, f.home.desktop(), 1));
    f.create();
    // The test has not called show(): with State 1 the window is already visible when create()
    // returns.
    EXPECT_TRUE(f.form->isVisible());
    // Window states are flags that can be combined, so the one bit is tested instead of comparing
    // the whole value.
    EXPECT_TRUE(f.form->windowState() & Qt::WindowMinimized);
    f.destroy();
    // Minimized at shut-down: State 1, and the rectangle it returns to.
    EXPECT_EQ(ReadAll(f.home.iniPath()), MainForm(rect, f.home.desktop(), 1));
}

TEST(Settings, NarrowStoredWidthGivesTheMinimumWidth)
{
    FormFixture f;
    // Only the width is below its minimum, so it is raised while the height of 600 is taken as
    // stored.
    PrepareIni(f.home, MainForm(QRect(0, 0, 400, 600), f.home.desktop(), 0));
    f.create();
    EXPECT_EQ(f.form->width(), 994);   // the minimum: the framed 1010 less the frame
    EXPECT_EQ(f.form->height(), 600);
}

TEST(Settings, CancelledFolderWritesEmptyStartupFolderAndDisablesFillNextTime)
{
    FormFixture f;
    f.create();
    ASSERT_TRUE(f.form->Fill2->isEnabled());
    f.form->Folder2->click();   // no scripted answer: the dialog is cancelled
    ASSERT_EQ(f.dialogs.folderRequests.size(), 1u);
    // Cancelling empties the folder instead of keeping the previous one.
    EXPECT_TRUE(f.form->AFolder.isEmpty());
    const QRect rect = f.form->geometry();
    f.destroy();
    // The StartupFolder key is still written, with nothing after the equals sign.
    EXPECT_EQ(ReadAll(f.home.iniPath()), MainForm(rect, QString(), 0));

    f.create();
    // An empty stored value is not the same as a missing key: a missing one gives the desktop, an
    // empty one stays empty and leaves the Fill controls disabled.
    EXPECT_TRUE(f.form->AFolder.isEmpty());
    EXPECT_EQ(f.form->windowTitle(), QStringLiteral("Quiltmere - "));
    for (const char* name : {"Fill1", "Fill2", "Fill3"})
        EXPECT_FALSE(IsEnabled(f.form.get(), QString::fromLatin1(name))) << name;
    EXPECT_TRUE(f.dialogs.errors.empty());
}

TEST(Settings, MalformedFilesFallBackToDefaults)
{
    const QRect defaults = DefaultGeometry();
    // The length is given because the first byte is zero; without it the array would end there and
    // be empty.
    const QByteArray binary("\x00\x01\xFF\xFE\x80\r\x1B[", 8);
    struct Case {
        const char* what;
        QByteArray text;
    };
    // The oversized numbers are chosen to expose cutting to 32 bits. 4294968296 is 4294967296 +
    // 1000, so a cut value would be 1000, a width the window accepts. -2147483649 and 2147483648
    // lie just one step outside the signed range. Likewise 0x10 and $20 would give 16 and 32 if
    // they were read as hex, not the default position of 0.
    const Case cases[] = {
        {"junk lines", "hello\n[Main Form\n=\n[]\nWidth\n;Width=1200\n[Main Form]\nnonsense\n"},
        {"non-numbers", "[Main Form]\nWidth=wide\nHeight=12px\nLeft=0x10\nTop=$20\nState=max\n"},
        {"beyond 32 bits",
         "[Main Form]\nWidth=4294968296\nHeight=-2147483649\nLeft=99999999999999999999\nTop=2147483648\n"},
        {"state out of range", "[Main Form]\nState=7\n"},
        {"negative state", "[Main Form]\nState=-1\n"},
        {"binary bytes", binary + "\n[Main Form]\n" + binary + "=" + binary + "\nWidth=" + binary + "\n"},
        {"very long lines",
         "[Main Form]\nWidth=" + QByteArray(3'000'000, '7') + "\n" + QByteArray(3'000'000, '[') + "\n"},
        {"binary recent folders",
         "[Main Form]\n[MostRecentFolders]\n1=" + binary + "\n2=" + QByteArray(100'000, 'z') + "\n"},
        {"a stray key before any section", "Width=1300\n[Main Form]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        PrepareIni(f.home, c.text);
        f.create();
        EXPECT_EQ(f.form->geometry(), defaults);
        EXPECT_EQ(f.form->windowState(), Qt::WindowNoState);
        EXPECT_EQ(f.form->AFolder, f.home.desktop());
        EXPECT_TRUE(f.dialogs.errors.empty());
        f.destroy();
        // Asked again after shut-down, since writing over a damaged file must not raise an error
        // either.
        EXPECT_TRUE(f.dialogs.errors.empty());
        // Lines it could not read stay; the keys it writes hold the defaults.
        const qm::IniFile stored(f.home.iniPath());
        const QString mainForm = QStringLiteral("Main Form");
        // The fallback of -1 cannot be a real width, so a key that was not written shows up as a
        // failure.
        EXPECT_EQ(stored.ReadInteger(mainForm, QStringLiteral("Width"), -1), defaults.width());
        EXPECT_EQ(stored.ReadInteger(mainForm, QStringLiteral("Height"), -1), defaults.height());
        EXPECT_EQ(stored.ReadInteger(mainForm, QStringLiteral("Left"), -1), defaults.x());
        EXPECT_EQ(stored.ReadInteger(mainForm, QStringLiteral("Top"), -1), defaults.y());
        EXPECT_EQ(stored.ReadInteger(mainForm, QStringLiteral("State"), -1), 0);
        EXPECT_EQ(stored.ReadString(mainForm, QStringLiteral("StartupFolder"), QString()), f.home.desktop());
    }
}

TEST(Settings, UnwritableFileIsReportedAtShutDownAndTheOldFileSurvives)
{
    // The settings folder is a regular file: nothing can be written, and the file stays.
    {
        FormFixture f;
        // A regular file takes the place of the settings folder, so the folder cannot be made and
        // no file can exist below it.
        const QString blocker = f.home.path() + QStringLiteral("/.config/Kestrelby");
        QDir().mkpath(f.home.path() + QStringLiteral("/.config"));
        WriteTextFile(blocker, "not a folder");
        f.create();
        // At start-up this counts as having no settings; the error comes only when shut-down tries
        // to write.
        EXPECT_TRUE(f.dialogs.errors.empty());
        f.destroy();
        EXPECT_EQ(f.dialogs.errors, std::vector<QString>{QStringLiteral("Unable to write to ") + f.home.iniPath()});
        EXPECT_EQ(ReadAll(blocker), QByteArray("not a folder"));
    }
    // The disk refuses the bytes: the old file is left whole, the program still ends.
    {
        FormFixture f;
        const QByteArray old = MainForm(QRect(1, 2, 1100, 700), f.home.desktop(), 0) + RecentSection({"/a/", "/b/"});
        PrepareIni(f.home, old);
        f.create();
        // The folder and the list are both changed, so a write that got through would give other
        // bytes than the old file.
        f.form->AFolder = f.home.makeFolder(QStringLiteral("Elsewhere")) + QLatin1Char('/');
        f.form->AMostRecentFolders.clear();
        {
            // The limit covers only the shut-down and is lifted before the results are read. The
            // heading line alone takes 12 bytes, so 16 runs out within the first key.
            FileSizeLimit full(16);
            f.destroy();
        }
        EXPECT_EQ(f.dialogs.errors, std::vector<QString>{QStringLiteral("Unable to write to ") + f.home.iniPath()});
        EXPECT_EQ(ReadAll(f.home.iniPath()), old);
        EXPECT_EQ(QDir(QFileInfo(f.home.iniPath()).path()).entryList(QDir::Files), QStringList{"Quiltmere.ini"});
    }
}

TEST(Settings, FailedStartUpIsShownOnceAndWritesNothing)
{
    // The break is made after the fixture has set up its home and before the form is created, so
    // start-up is what meets it.
    struct Case {
        const char* what;
        const char* message;
        std::function<void(const TempHome&)> breakHome;
    };
    const Case cases[] = {
        {"no application-data folder", "Could not find AppData folder location.",
         [](const TempHome& home) {
             WriteTextFile(home.path() + QStringLiteral("/config-is-a-file"), "x");
             // Qt takes the configuration folder from this variable, which now names a regular
             // file.
             qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config-is-a-file")).toUtf8());
         }},
        {"no desktop folder", "Could not find Desktop folder location.",
         [](const TempHome& home) {
             // The main section is incomplete, so a shut-down that wrote its settings would be
             // sure to change the file.
             PrepareIni(home, "[Main Form]\nWidth=1100\nStartupFolder=/kept/\n" + RecentSection({"/a/"}));
             // rmdir removes the folder only if it is empty. The regular file written next then
             // holds the name, so a folder cannot simply be made there again.
             QDir(home.path()).rmdir(QStringLiteral("Desktop"));
             WriteTextFile(home.path() + QStringLiteral("/Desktop"), "x");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        c.breakHome(f.home);
        // Taken after the break, so only what the program itself writes would count as a
        // difference.
        const auto before = Snapshot(f.home.path());
        f.create();
        EXPECT_EQ(f.dialogs.errors, std::vector<QString>{QString::fromLatin1(c.message)});
        f.form->show();
        // The failed start still leaves a window that can be shown, with its minimum width set.
        EXPECT_TRUE(f.form->isVisible());
        EXPECT_EQ(f.form->windowTitle(), QStringLiteral("Quiltmere"));   // step 13 was skipped
        EXPECT_EQ(f.form->minimumWidth(), 994);
        f.destroy();
        // Still one message: the shut-down adds none of its own.
        EXPECT_EQ(f.dialogs.errors.size(), 1u);
        EXPECT_EQ(Snapshot(f.home.path()), before);
    }
}

TEST(Settings, StaleTemporariesBesideTheSettingsGoAtStart)
{
    // What killed settings writers left: a dead writer's temporary goes, a live one's stays.
    const pid_t child = ::fork();
    // _exit skips the exit handlers and buffered output copied from the parent. The parent then
    // waits for the child, so its process number no longer belongs to a running or unreaped
    // process when the form starts.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    FormFixture f;
    PrepareIni(f.home, MainForm(QRect(10, 10, 1000, 700), f.home.desktop(), 0));
    const QString folder = QFileInfo(f.home.iniPath()).path();
    // The name carries the writer's process number, here that of the child that has ended.
    const QString dead = folder + QStringLiteral("/.quiltmere-%1-5k2j.tmp").arg(child);
    // The test's own process stands in for a writer that is still running.
    const QString live = folder + QStringLiteral("/.quiltmere-%1-5k2j.tmp").arg(::getpid());
    WriteTextFile(dead, "[Main Form]\nWid");
    WriteTextFile(live, "[Main Form]\nWid");
    f.create();
    EXPECT_FALSE(QFile::exists(dead));
    EXPECT_TRUE(QFile::exists(live));
    QFile::remove(live);
}
