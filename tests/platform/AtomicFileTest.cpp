// Whole-file replacement: what lands where (new files, kept permissions, links, names that
// are not UTF-8), and a disk too small for the new content: the old file survives and the
// error says what happened.
#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/FileNames.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>

#include <csignal>
#include <ctime>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file's content by the bytes of its name, which Qt could not reach for every name here.
QByteArray Bytes(const QByteArray& nativePath)
{
    FILE* in = std::fopen(nativePath.constData(), "rb");
    if (!in) return "<missing>";
    QByteArray out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) out.append(buf, qsizetype(n));
    std::fclose(in);
    return out;
}

// Every entry of a folder by its bytes (QDir turns bytes that are not UTF-8 into U+FFFD).
QStringList Entries(const QString& dir)
{
    QStringList names;
    DIR* d = ::opendir(QFile::encodeName(dir).constData());
    if (!d) return names;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names << qm::DecodeFileName(e->d_name);
    ::closedir(d);
    names.sort();
    return names;
}

}   // namespace

TEST(AtomicFile, WritesWhereTheNameLeads)
{
    struct Case {
        const char* what;
        // Prepares the folder and returns the name to write to.
        std::function<QByteArray(const QByteArray& dir)> prepare;
        QByteArray landsIn;   // the file that must hold the new bytes, relative to the folder
        mode_t mode;          // its permissions afterwards (0: whatever the umask gives)
        QStringList entriesAfter;
    };
    const Case cases[] = {
        {"a new file", [](const QByteArray& d) { return d + "/new.ini"; }, "new.ini", 0, {"new.ini"}},
        {"an existing file keeps its permissions",
         [](const QByteArray& d) {
             qmtest::WriteTextFile(QString::fromLocal8Bit(d + "/old.ini"), "old");
             ::chmod((d + "/old.ini").constData(), 0640);
             return d + "/old.ini";
         },
         "old.ini",
         0640,
         {"old.ini"}},
        {"a link is written through and stays a link",
         [](const QByteArray& d) {
             qmtest::WriteTextFile(QString::fromLocal8Bit(d + "/real.ini"), "old");
             EXPECT_EQ(::symlink("real.ini", (d + "/link.ini").constData()), 0);
             return d + "/link.ini";
         },
         "real.ini",
         0,
         {"link.ini", "real.ini"}},
        {"a name that is not UTF-8",
         [](const QByteArray& d) { return d + "/caf\xE9.ini"; },
         "caf\xE9.ini",
         0,
         {qm::DecodeFileName("caf\xE9.ini")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QByteArray d = QFile::encodeName(dir.path());
        const QString name = qm::DecodeFileName(c.prepare(d));
        qm::WriteFileAtomically(name, "new content");
        EXPECT_EQ(Bytes(d + "/" + c.landsIn), "new content");
        if (c.mode) {
            struct stat st { };
            ASSERT_EQ(::stat((d + "/" + c.landsIn).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode);
        }
        EXPECT_EQ(Entries(dir.path()), c.entriesAfter) << "no temporary file left";
        struct stat link { };
        if (::lstat((d + "/link.ini").constData(), &link) == 0) {
            EXPECT_TRUE(S_ISLNK(link.st_mode));
        }
        ::unlink((d + "/" + c.landsIn).constData());   // QTemporaryDir cannot remove a name Qt cannot spell
    }
}

TEST(AtomicFile, AFullDiskKeepsTheOldFileAndSaysHowMuchWasNeeded)
{
    qmtest::SmallDisk disk;   // 64 KB
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs is not permitted here";
    const QString target = disk.path() + QStringLiteral("/settings.ini");
    qm::WriteFileAtomically(target, "old content");

    // Some space is left, but not enough: the case that used to read "Unknown error".
    const QByteArray big(200 * 1000, 'x');
    QString message;
    try {
        qm::WriteFileAtomically(target, big);
    } catch (const qm::Error& e) {
        message = e.message();
    }
    EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot write ") + target + QStringLiteral(": ")));
    EXPECT_TRUE(message.contains(QStringLiteral("no space left on the device"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("200,000 bytes needed"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QRegularExpression(QStringLiteral("[1-9][0-9,]* bytes free"))))
        << message.toStdString();
    EXPECT_EQ(Bytes(QFile::encodeName(target)), "old content");
    EXPECT_EQ(Entries(disk.path()), QStringList{QStringLiteral("settings.ini")}) << "no temporary file left";

    // What fits is still written, synced or not.
    qm::WriteFileAtomically(target, QByteArray(20 * 1000, 'y'));
    EXPECT_EQ(Bytes(QFile::encodeName(target)).size(), 20 * 1000);
    qm::WriteFileAtomically(target, "unsynced", qm::Durability::Unsynced);
    EXPECT_EQ(Bytes(QFile::encodeName(target)), "unsynced");
}

TEST(AtomicFile, AFileWrittenInPiecesAppearsWholeOnlyAtCommit)
{
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/sheet.png");
    qmtest::WriteTextFile(target, "old");
    ::chmod(QFile::encodeName(target).constData(), 0640);
    // Pieces past the writeback step, so that the early writeback is on the way too.
    QByteArray expected;
    {
        qm::AtomicFileWriter file(target);
        for (int k = 0; k < 40; ++k) {
            const QByteArray piece(1000 * 37 * (k + 1), char('a' + k % 26));
            file.Append(piece.constData(), size_t(piece.size()));
            expected += piece;
        }
        EXPECT_EQ(Bytes(QFile::encodeName(target)), "old") << "the target is untouched until the commit";
        file.Commit();
    }
    EXPECT_EQ(Bytes(QFile::encodeName(target)), expected);
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("sheet.png")});

    // Given up without a commit: the old file stays, the new one goes.
    {
        qm::AtomicFileWriter file(target);
        file.Append("new", 3);
    }
    EXPECT_EQ(Bytes(QFile::encodeName(target)), expected);
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("sheet.png")});
}

TEST(AtomicFile, APieceThatCannotBeWrittenFailsTheCommitAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/sheet.png");
    qmtest::WriteTextFile(target, "old content");
    QString message;
    {
        qmtest::FileSizeLimit limit(4096);
        qm::AtomicFileWriter file(target);
        file.Append(QByteArray(3000, 'x').constData(), 3000);
        file.Append(QByteArray(3000, 'y').constData(), 3000);   // past the limit
        file.Append("z", 1);                                    // dropped after the failure
        try {
            file.Commit();
        } catch (const qm::Error& e) {
            message = e.message();
        }
    }
    EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot write ") + target + QStringLiteral(": ")))
        << message.toStdString();
    EXPECT_EQ(Bytes(QFile::encodeName(target)), "old content");
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("sheet.png")}) << "no temporary file left";
}

TEST(AtomicFile, AFolderInTheWayIsRefusedAndLeftAlone)
{
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/taken");
    QDir().mkpath(target + QStringLiteral("/inside"));
    EXPECT_THROW(qm::WriteFileAtomically(target, "x"), qm::Error);
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/inside")).isDir());
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("taken")});
}

namespace {

// The pid of a process that has ended (and been reaped).
pid_t EndedPid()
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}   // namespace

TEST(AtomicFile, AWriterKilledInTheMiddleLeavesATemporaryTheNextWriteSweeps)
{
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/settings.ini");
    qm::WriteFileAtomically(target, "old content");
    // The child dies of SIGXFSZ while writing, as under SIGKILL: nothing of it cleans up.
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::signal(SIGXFSZ, SIG_DFL);
        try {
            qm::WriteFileAtomically(target, QByteArray(100 * 1000, 'x'));
        } catch (...) { }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not killed";
    const QStringList left = Entries(dir.path());
    ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
    EXPECT_EQ(left.filter(QStringLiteral(".quiltmere-%1-").arg(child)).size(), 1) << left.join(' ').toStdString();
    EXPECT_EQ(Bytes(QFile::encodeName(target)), "old content");

    qm::WriteFileAtomically(target, "new content");
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("settings.ini")});
    EXPECT_EQ(Bytes(QFile::encodeName(target)), "new content");
}

TEST(AtomicFile, TheSweepTakesOnlyOurTemporariesWhoseWriterIsGone)
{
    const QByteArray ended = QByteArray::number(EndedPid());
    const QByteArray alive = QByteArray::number(::getpid());
    struct Case {
        QByteArray name;
        std::function<void(const QByteArray& path)> make;
        bool swept;
    };
    const auto file = [](const QByteArray& p) { qmtest::WriteTextFile(QFile::decodeName(p), "partial"); };
    const auto oldFile = [&](const QByteArray& p) {
        file(p);
        const timeval twoDays[2] = {{::time(nullptr) - 2 * 86400, 0}, {::time(nullptr) - 2 * 86400, 0}};
        ::utimes(p.constData(), twoDays);
    };
    const Case cases[] = {
        {".quiltmere-" + ended + "-k3j2h1.tmp", file, true},
        {".quiltmere-" + alive + "-k3j2h1.tmp", file, false},   // this process may be writing it
        {".quiltmere-1-k3j2h1.tmp", file, false},               // a process that lives (init)
        {".quiltmere-3q9z8x7w6v5u4.tmp", oldFile, true},        // an earlier version's, a day old
        {".quiltmere-3q9z8x7w6v5u5.tmp", file, false},          // an earlier version's, fresh
        {".quiltmere-" + ended + "-dir.tmp", [](const QByteArray& p) { ::mkdir(p.constData(), 0700); }, false},
        {".quiltmere-" + ended + "-lnk.tmp",
         [](const QByteArray& p) { EXPECT_EQ(::symlink("photo.jpg", p.constData()), 0); }, false},
        {".quiltmere-" + ended + "-k3j2h1.tmp.jpg", file, false},
        {"quiltmere-" + ended + "-k3j2h1.tmp", file, false},
        {"photo.jpg", file, false},
    };
    QTemporaryDir dir;
    const QByteArray d = QFile::encodeName(dir.path());
    for (const Case& c : cases) c.make(d + "/" + c.name);
    int expected = 0;
    for (const Case& c : cases) expected += c.swept ? 1 : 0;
    EXPECT_EQ(qm::SweepStaleTemporaries(dir.path()), expected);
    for (const Case& c : cases) {
        struct stat st { };
        EXPECT_EQ(::lstat((d + "/" + c.name).constData(), &st) != 0, c.swept) << c.name.constData();
    }
}
