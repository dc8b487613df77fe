// The window against a hostile machine: the settings path taken by something that is not a
// file, a picture whose name is not UTF-8 shown from the strip, and closing while the strip
// is still loading thousands of thumbnails.
#include "platform/FileNames.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "tests/support/WindowFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qmtest;

namespace {

// Names of files under `root` that look like leftovers of an interrupted write.
QStringList Leftovers(const QString& root)
{
    QStringList out;
    // Hidden and System are needed to see everything: a temporary file may start with a dot, and
    // on Unix System covers entries such as FIFOs.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        // The dot after .ini matters: a settings file that ends in .ini is not counted, while one
        // with a suffix added to it is.
        if (name.contains(QLatin1String(".ini.")) || name.endsWith(QLatin1String(".tmp")) ||
            name.startsWith(QLatin1String("qt_temp")))
            out << name;
    }
    return out;
}

}   // namespace

TEST(HostileFolder, SettingsPathTakenByAFolderOrAFifo)
{
    struct Case {
        const char* what;
        std::function<void(const QString&)> occupy;
        bool writable;   // the new file can be renamed over what is there
    };
    // The two differ in what rename does: it replaces a FIFO with the new file, but cannot put a
    // file over a folder.
    const Case cases[] = {
        {"a folder", [](const QString& p) { QDir().mkpath(p + QStringLiteral("/inside")); }, false},
        {"a FIFO", [](const QString& p) { ::mkfifo(QFile::encodeName(p).constData(), 0644); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormFixture f;
        // The parent folder must exist first, because mkfifo does not create it.
        QDir().mkpath(QFileInfo(f.home.iniPath()).path());
        c.occupy(f.home.iniPath());
        f.create();   // reads nothing from it, and does not wait for a writer
        EXPECT_TRUE(f.dialogs.errors.empty());
        EXPECT_EQ(f.form->AFolder, f.home.desktop());
        // Closing the window is what writes the settings, so the errors are checked once before
        // this and again after it.
        f.destroy();
        if (c.writable) {
            EXPECT_TRUE(f.dialogs.errors.empty());
            // Reading the value back shows that a regular file now stands where the FIFO was.
            EXPECT_EQ(qm::IniFile(f.home.iniPath())
                          .ReadString(QStringLiteral("Main Form"), QStringLiteral("StartupFolder"), QString()),
                      f.home.desktop());
        } else {
            EXPECT_EQ(f.dialogs.errors, std::vector<QString>{QStringLiteral("Unable to write to ") + f.home.iniPath()});
            EXPECT_TRUE(QFileInfo(f.home.iniPath()).isDir());   // left as it was
        }
        EXPECT_TRUE(Leftovers(f.home.path()).isEmpty()) << Leftovers(f.home.path()).join(' ').toStdString();
    }
}

TEST(HostileFolder, PictureWithANameThatIsNotUtf8IsShownFromTheStrip)
{
    FormFixture f;
    f.create();
    const QString dir = f.home.makeFolder(QStringLiteral("odd"));
    // Neither byte is valid here: E9 would need continuation bytes after it, and FF never occurs
    // in UTF-8. A C++ hex escape also swallows any hex digits that follow, so take care when
    // changing the letters next to one.
    const QByteArray raw = QFile::encodeName(dir) + "/caf\xE9 \xFF.png";
    const QImage red = [] {
        QImage i(300, 200, QImage::Format_RGB888);
        i.fill(qRgb(230, 10, 10));
        return i;
    }();
    WriteImage(dir + QStringLiteral("/plain.png"), red, "PNG");
    // The picture is written under a plain name and then renamed by its raw bytes, so the setup
    // does not depend on a QString path carrying them.
    ASSERT_EQ(::rename(QFile::encodeName(dir + QStringLiteral("/plain.png")).constData(), raw.constData()), 0);

    f.form->ImageEnMView1->FillFromDirectory(dir);
    ASSERT_EQ(f.form->ImageEnMView1->ImageCount(), 1);
    const QString name = f.form->ImageEnMView1->ImageFileName(0);
    // The strip's QString must turn back into exactly the bytes on disk, or the file could not be
    // opened by that name.
    EXPECT_EQ(qm::EncodeFileName(name), raw);
    EXPECT_TRUE(qm::FileExists(name));
    f.form->ImageEnMView1->SetSelectedImage(0);
    // The test calls the selection handler itself after setting the index; this is the step that
    // puts the picture in the viewer.
    f.form->ImageEnMView1ImageSelect(0);
    const qm::Bitmap& shown = f.form->ImageEnView1->IEBitmap();
    ASSERT_FALSE(shown.IsEmpty());
    int red_ = 0;
    // Samples every fourth pixel both ways. The limits leave room around the fill of (230, 10, 10)
    // for scaling, and white fails on its green of 255.
    for (int y = 0; y < shown.Height(); y += 4)
        for (int x = 0; x < shown.Width(); x += 4)
            if (qRed(shown.Pixel(x, y)) > 200 && qGreen(shown.Pixel(x, y)) < 40) ++red_;
    EXPECT_GT(red_, 100);   // the picture, not an empty canvas
    ::unlink(raw.constData());
}

TEST(HostileFolder, ClosingDuringAStripLoadOfThousandsOfFiles)
{
    FormFixture f;
    f.create();
    const QString dir = f.home.makeFolder(QStringLiteral("many"));
    WriteJpeg(dir + QStringLiteral("/source.jpg"), 1600, 1200);
    const QByteArray source = QFile::encodeName(dir + QStringLiteral("/source.jpg"));
    // Hard links give 3000 more names for one encoded JPEG, which is quick and takes little space.
    // With source.jpg itself the strip has 3001 entries.
    for (int k = 0; k < 3000; ++k) {
        const QByteArray link = QFile::encodeName(dir + QStringLiteral("/p%1.jpg").arg(k, 5, 10, QLatin1Char('0')));
        ASSERT_EQ(::link(source.constData(), link.constData()), 0);
    }
    f.form->resize(1010, 4000);   // many cells in view, so many loads are queued
    f.form->show();
    // Set by hand because the strip is filled directly here; this is the folder expected in the
    // settings after closing.
    f.form->AFolder = dir + QLatin1Char('/');
    f.form->ImageEnMView1->FillFromDirectory(dir);
    ASSERT_EQ(f.form->ImageEnMView1->ImageCount(), 3001);
    // One pass over the pending events, not a wait for the strip to settle, so that the window
    // closes while loads remain.
    QCoreApplication::processEvents();
    f.destroy();   // returns once the strip's loads in flight have finished
    EXPECT_TRUE(f.dialogs.errors.empty());
    const qm::IniFile stored(f.home.iniPath());
    // Closing in the middle of the load must still store the settings.
    EXPECT_EQ(stored.ReadString(QStringLiteral("Main Form"), QStringLiteral("StartupFolder"), QString()),
              dir + QLatin1Char('/'));
    EXPECT_TRUE(Leftovers(f.home.path()).isEmpty()) << Leftovers(f.home.path()).join(' ').toStdString();
}

TEST(HostileFolder, StartUpFolderWithANameThatIsNotUtf8IsFilledAndKeptByteForByte)
{
    FormFixture f;
    const QByteArray folder = QFile::encodeName(f.home.path()) + "/Fotos \xE9t\xE9 \xFF";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    QImage red(120, 80, QImage::Format_RGB888);
    red.fill(qRgb(230, 10, 10));
    WriteImage(f.home.path() + QStringLiteral("/plain.png"), red, "PNG");
    const QByteArray picture = folder + "/red.png";
    ASSERT_EQ(
        ::rename(QFile::encodeName(f.home.path() + QStringLiteral("/plain.png")).constData(), picture.constData()), 0);
    // The whole text is compared with the file after closing, so the sections, keys, their order
    // and the geometry must be just what the window writes. The folder ends in a slash in both
    // places.
    const QByteArray ini = "[Main Form]\nWidth=1100\nHeight=700\nLeft=10\nTop=20\nStartupFolder=" + folder +
        "/\nState=0\n[MostRecentFolders]\n1=" + folder + "/\n";
    QDir().mkpath(QFileInfo(f.home.iniPath()).path());
    // Must come before create, which reads the start-up folder from this file.
    WriteTextFile(f.home.iniPath(), ini);

    f.create();
    EXPECT_EQ(qm::EncodeFileName(f.form->AFolder), folder + "/");
    EXPECT_TRUE(f.form->Fill2->isEnabled());
    f.form->Fill2Click();
    ASSERT_EQ(f.form->ImageEnMView1->ImageCount(), 1);
    // Filling also made the folder's one picture the current file, again with its bytes intact.
    EXPECT_EQ(qm::EncodeFileName(f.form->AFilename), picture);
    // The recent-folder menu reaches it too, and does not offer to remove it.
    f.form->ImageEnMView1->Clear();
    // Opening the menu is what builds its entries. With none, value(0) gives a null pointer, hence
    // the assertion before it is used.
    f.form->PopupMenuMRF1Popup();
    QAction* item = f.form->PopupMenuMRF1->actions().value(0);
    ASSERT_NE(item, nullptr);
    f.form->RecentFolderClick(item);
    EXPECT_TRUE(f.dialogs.messages.empty());
    // The strip was cleared above, so this picture came through the menu entry.
    EXPECT_EQ(f.form->ImageEnMView1->ImageCount(), 1);
    f.destroy();

    EXPECT_TRUE(f.dialogs.errors.empty());
    QFile stored(f.home.iniPath());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), ini) << "the folder's bytes come back as they were, not as U+FFFD";
    ::unlink(picture.constData());
    ::rmdir(folder.constData());
}
