// A file's facts against stat itself: exact nanoseconds, links followed, the kinds of entry that
// are not regular files, and the whole seconds the shared cache stores (also before the epoch).
#include "platform/FileFacts.h"
#include "platform/FileNames.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// EXPECT rather than ASSERT, because ASSERT needs a function returning void; on failure the zeroed
// struct goes back. The keyword struct is needed since the function stat hides the type's name.
struct stat Stat(const QString& path)
{
    struct stat st { };
    EXPECT_EQ(::stat(qm::EncodeFileName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

int64_t Ns(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// An ASSERT that fails here leaves only this helper, and the calling test goes on.
void SetMtime(const QString& path, time_t seconds, long ns)
{
    // The first entry is the access time, the second the modification time.
    const timespec times[2] = {{seconds, ns}, {seconds, ns}};
    ASSERT_EQ(::utimensat(AT_FDCWD, qm::EncodeFileName(path).constData(), times, 0), 0);
}

TEST(FileFacts, SayWhatStatSaysToTheNanosecondAndFollowLinks)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("photo.jpg"), link = dir.filePath("link.jpg");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1234, 'x'));
    // Closed before the time is set, because buffered bytes written later would move the
    // modification time again.
    f.close();
    // The full value in nanoseconds needs more than the 53 bits of a double, so a detour through
    // floating point would fail the exact comparison below.
    SetMtime(file, 1600000000, 123456789);
    ASSERT_TRUE(QFile::link(file, link));

    const struct stat st = Stat(file);
    const qm::FileFacts facts = qm::FileFactsOf(file);
    EXPECT_TRUE(facts.exists);
    EXPECT_TRUE(facts.regular);
    EXPECT_EQ(facts.size, 1234);
    EXPECT_EQ(facts.mtimeNs, int64_t(1600000000) * 1000000000 + 123456789);
    // The change time cannot be set by hand, so it is compared with stat's answer, taken after the
    // last change to the file. stat gives no creation time, hence the plain check that it is
    // positive.
    EXPECT_EQ(facts.ctimeNs, Ns(st.st_ctim));
    EXPECT_GT(facts.createdNs, 0);
    EXPECT_EQ(facts.inode, uint64_t(st.st_ino));
    EXPECT_EQ(facts.device, uint64_t(st.st_dev));
    // Equal facts, inode included, mean the link's target was examined and not the link itself.
    EXPECT_EQ(qm::FileFactsOf(link), facts);

    // FileFactsAt takes names relative to this open folder and must agree with the full-path form.
    const int fd = ::open(qm::EncodeFileName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(qm::FileFactsAt(fd, "photo.jpg"), facts);
    EXPECT_EQ(qm::FileFactsAt(fd, "link.jpg"), facts);
    EXPECT_FALSE(qm::FileFactsAt(fd, "missing.jpg").exists);
    ::close(fd);
}

TEST(FileFacts, TellEntriesThatAreNoRegularFile)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.jpg"), dangling = dir.filePath("dangling.jpg");
    // Nothing opens this pipe for writing, so code that opened it with an ordinary blocking read
    // would hang here.
    ASSERT_EQ(::mkfifo(qm::EncodeFileName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.filePath("gone.jpg"), dangling));
    struct Case {
        const char* what;
        QString path;
        bool exists;
    };
    // A dangling link counts as missing because links are followed to their target.
    for (const Case& c :
         {Case{"fifo", fifo, true}, Case{"folder", dir.path(), true}, Case{"dangling link", dangling, false},
          Case{"missing", dir.filePath("no.jpg"), false}, Case{"empty path", QString(), false}}) {
        const qm::FileFacts facts = qm::FileFactsOf(c.path);
        EXPECT_EQ(facts.exists, c.exists) << c.what;
        EXPECT_FALSE(facts.regular) << c.what;
    }
}

TEST(FileFacts, WholeSecondsAreStatsSecondsAlsoBeforeTheEpoch)
{
    // The seconds round down, not towards zero: -1 ns belongs to second -1 and -1000000001 ns to
    // second -2, where plain integer division would give 0 and -1.
    const struct {
        int64_t ns, seconds;
    } cases[] = {
        {0, 0},           {999999999, 0},    {1000000000, 1},   {-1, -1},
        {-999999999, -1}, {-1000000000, -1}, {-1000000001, -2}, {int64_t(1600000000) * 1000000000 + 5, 1600000000}};
    for (const auto& c : cases) EXPECT_EQ(qm::WholeSeconds(c.ns), c.seconds) << c.ns;

    // A photo dated before 1970 (a scan's date set by hand): its key is stat's tv_sec.
    QTemporaryDir dir;
    const QString file = dir.filePath("scan.tif");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // A timespec's nanoseconds count forwards even before 1970, so this is -86401 + 0.5 = -86400.5
    // seconds. Truncating would give -86400 and disagree with stat's tv_sec.
    SetMtime(file, -86401, 500000000);
    const qm::FileFacts facts = qm::FileFactsOf(file);
    EXPECT_EQ(qm::WholeSeconds(facts.mtimeNs), int64_t(Stat(file).st_mtim.tv_sec));
    EXPECT_EQ(qm::WholeSeconds(facts.mtimeNs), -86401);
}

}   // namespace
