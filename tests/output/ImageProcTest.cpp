// The undo history on disk and the automatic enhancement.
#include "output/ImageProc.h"
#include "output/AutoEnhance.h"
#include "output/UndoFiles.h"
#include "platform/Error.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using qm::Bitmap;

namespace {

// A picture whose every pixel depends on `seed`, so copies of different steps differ.
Bitmap Numbered(int w, int h, int seed)
{
    // Plain arithmetic, so a later call with the same arguments rebuilds the expected picture
    // without keeping a copy. Pixel (0, 0) is (13, 29, 1) for seed 1 and (26, 58, 2) for seed 2;
    // blue alone tells apart any two seeds less than 256 apart.
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, qRgb((x * 7 + seed * 13) & 255, (y * 5 + seed * 29) & 255, (x + y + seed) & 255));
    return b;
}

// Counts the copies by their suffix, so the folder's lock file is left out. A folder that does not
// exist gives 0.
int UndoFiles(const QString& folder)
{
    return int(QDir(folder).entryList({QStringLiteral("*.raw")}, QDir::Files).size());
}

// Scripted history on a private base folder.
struct History {
    // The order of the members matters: they are destroyed from the last to the first, so the
    // history ends while the picture it points to and the folder it writes in still exist.
    QTemporaryDir base;
    Bitmap picture;
    // Holds the address of `picture`: a test assigns to `picture` to set what the next SaveUndo
    // records, and reads it to see what Undo brought back. Copying a History would leave this
    // pointer, and the `this` in the callback, on the old object.
    qm::ImageProc proc{&picture};
    int imageChanges = 0;
    History()
    {
        proc.SetUndoLocation(base.path());
        // Lets the tests prove that a failed or empty Undo does not announce a change.
        proc.OnImageChange = [this] { ++imageChanges; };
    }
    QString folder() const { return proc.UndoFolder(); }
};

}   // namespace

TEST(UndoHistory, UndoRestoresEachStepExactlyAndKeepsTheEntry)
{
    History h;
    // Three different shapes, and alpha in the middle one alone, so each Undo has to change the
    // dimensions and must add or drop the alpha plane as well as the colours.
    std::vector<Bitmap> steps{Numbered(31, 17, 1), Numbered(8, 40, 2), Numbered(64, 3, 3)};
    steps[1].AllocateAlpha(77);
    // One value that differs from the fill shows that the plane itself was stored, not just a
    // constant to refill it with.
    steps[1].AlphaLine(5)[3] = 9;
    for (size_t i = 0; i < steps.size(); ++i) {
        h.picture = steps[i];
        h.proc.SaveUndo(QStringLiteral("step %1").arg(i));
    }
    EXPECT_EQ(h.proc.UndoCount(), 3);
    EXPECT_EQ(h.proc.UndoCaption(0), QStringLiteral("step 0"));
    EXPECT_EQ(h.proc.UndoCaption(2), QStringLiteral("step 2"));
    EXPECT_EQ(h.proc.UndoCaption(3), QString());
    EXPECT_EQ(UndoFiles(h.folder()), 3);

    // A picture that matches no step, so the first Undo cannot pass by leaving things as they
    // were.
    h.picture = Numbered(5, 5, 99);
    for (int i = 2; i >= 0; --i) {
        SCOPED_TRACE(i);
        // Undo shows the newest entry and ClearUndo drops it; going back a step takes both, in
        // this order. At i = 2 there are three entries before and after Undo, then two once
        // ClearUndo has run.
        h.proc.Undo();
        EXPECT_EQ(h.proc.UndoCount(), i + 1) << "Undo alone keeps the entry";
        EXPECT_TRUE(h.picture == steps[size_t(i)]);
        EXPECT_EQ(h.picture.HasAlpha(), steps[size_t(i)].HasAlpha());
        if (h.picture.HasAlpha()) {
            EXPECT_EQ(h.picture.AlphaLine(5)[3], 9);
            EXPECT_EQ(h.picture.AlphaLine(0)[0], 77);
        }
        h.proc.ClearUndo();
        EXPECT_EQ(UndoFiles(h.folder()), i) << "a dropped entry's file goes with it";
    }
    // One announcement for each of the three Undo calls; SaveUndo and ClearUndo made none.
    EXPECT_EQ(h.imageChanges, 3);
    EXPECT_FALSE(h.proc.CanUndo());

    const Bitmap before = h.picture;
    h.proc.Undo();
    h.proc.ClearUndo();
    EXPECT_TRUE(h.picture == before) << "an empty history leaves the picture";
    EXPECT_EQ(h.imageChanges, 3);
}

TEST(UndoHistory, LimitDropsTheOldestAndTheirFiles)
{
    History h;
    // The numbers below rest on this limit, so the test stops here if it is different.
    ASSERT_EQ(h.proc.UndoLimit, 99);
    // One push more than the limit: entry "0" falls out, which leaves "1" at index 0 and "99" at
    // index 98.
    for (int i = 0; i < 100; ++i) {
        h.picture = Numbered(4, 4, i);
        h.proc.SaveUndo(QString::number(i));
    }
    EXPECT_EQ(h.proc.UndoCount(), 99);
    EXPECT_EQ(h.proc.UndoCaption(0), QStringLiteral("1"));
    EXPECT_EQ(h.proc.UndoCaption(98), QStringLiteral("99"));
    EXPECT_EQ(UndoFiles(h.folder()), 99);
    while (h.proc.UndoCount() > 1) h.proc.ClearUndo();
    // The oldest entry left must still hold the picture of seed 1: dropping entry "0" may not
    // shift captions against their files.
    h.proc.Undo();
    EXPECT_TRUE(h.picture == Numbered(4, 4, 1));

    // The lower limit shows at the pushes that follow: one entry is left from above, five more
    // would make six, and three stay.
    h.proc.UndoLimit = 3;
    for (int i = 0; i < 5; ++i) h.proc.SaveUndo(QString::number(i));
    EXPECT_EQ(h.proc.UndoCount(), 3);
    EXPECT_EQ(UndoFiles(h.folder()), 3);
    h.proc.ClearAllUndo();
    EXPECT_EQ(h.proc.UndoCount(), 0);
    EXPECT_EQ(UndoFiles(h.folder()), 0);
}

TEST(UndoHistory, PicturesBelowTwoByTwoAreNotRecorded)
{
    History h;
    // Each side counts by itself: 1x50 has more pixels than 2x2 and is still refused.
    const struct {
        int w, h;
        bool recorded;
    } cases[] = {{0, 0, false}, {1, 1, false}, {1, 50, false}, {50, 1, false}, {2, 2, true}, {2, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // Starts each case from an empty history, so that the count speaks for this push alone.
        h.proc.ClearAllUndo();
        h.picture = Bitmap(c.w, c.h);
        h.proc.SaveUndo(QStringLiteral("x"));
        EXPECT_EQ(h.proc.UndoCount(), c.recorded ? 1 : 0);
    }
}

TEST(UndoHistory, EntriesLiveOnDiskNotInMemory)
{
    History h;
    h.picture = Numbered(300, 200, 5);
    h.proc.SaveUndo(QStringLiteral("a"));
    const QFileInfoList files = QDir(h.folder()).entryInfoList({QStringLiteral("*.raw")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(uint64_t(files[0].size()), qm::UndoFileSize(h.picture)) << "raw rows, not a compressed picture";
    // The reader is given nothing but the path, so the file must be enough to rebuild the picture,
    // its dimensions included.
    EXPECT_EQ(qm::ReadUndoFile(files[0].absoluteFilePath()), h.picture);
}

TEST(UndoHistory, FilesGoWhenTheHistoryEnds)
{
    QTemporaryDir base;
    QString folder;
    {
        Bitmap picture = Numbered(10, 10, 1);
        qm::ImageProc proc(&picture);
        proc.SetUndoLocation(base.path());
        // Kept outside the block, because the history cannot be asked once it has ended. `base`
        // outlives the history, so a missing folder is the history's doing and not that of
        // QTemporaryDir.
        folder = proc.UndoFolder();
        proc.SaveUndo(QStringLiteral("a"));
        proc.SaveUndo(QStringLiteral("b"));
        ASSERT_EQ(UndoFiles(folder), 2);
    }
    EXPECT_FALSE(QDir(folder).exists()) << "the history's own folder is removed with it";
}

TEST(UndoHistory, FailuresRaiseAndChangeNothing)
{
    History h;
    h.picture = Numbered(6, 6, 1);
    h.proc.SaveUndo(QStringLiteral("kept"));
    // Differs from the entry that was saved, so an Undo that wrote into the picture before it
    // failed would be noticed.
    const Bitmap shown = Numbered(6, 6, 2);
    h.picture = shown;

    // The copy of the entry vanished (someone cleaned the temporary folder).
    const QString entry = QDir(h.folder()).entryInfoList({QStringLiteral("*.raw")}, QDir::Files)[0].absoluteFilePath();
    // Renamed and not deleted, as the same bytes are needed again for the damaged copy below.
    QFile::rename(entry, entry + QStringLiteral(".away"));
    EXPECT_THROW(h.proc.Undo(), qm::Error);
    EXPECT_TRUE(h.picture == shown);
    EXPECT_EQ(h.imageChanges, 0);

    // A damaged copy is refused, not shown.
    QFile::copy(entry + QStringLiteral(".away"), entry);
    QFile f(entry);
    // A single byte short: nearly all of the content is intact, so the length has to be checked
    // for this to be refused.
    ASSERT_TRUE(f.resize(f.size() - 1));
    EXPECT_THROW(h.proc.Undo(), qm::Error);
    EXPECT_TRUE(h.picture == shown);

    // DropLostUndo finds the cut copy by its size, without reading it, and drops the entry.
    EXPECT_EQ(h.proc.DropLostUndo(), 1);
    EXPECT_EQ(h.proc.UndoCount(), 0);

    // The folder itself vanished (a cleaner of the temporary folder): it is made again and
    // the history goes on.
    h.picture = Numbered(6, 6, 3);
    // This entry's file goes with the folder in the next step, but the entry stays in the list
    // until DropLostUndo looks for its file. That is why the count is 2 after the next push.
    h.proc.SaveUndo(QStringLiteral("before"));
    QDir(h.folder()).removeRecursively();
    h.picture = Numbered(6, 6, 4);
    h.proc.SaveUndo(QStringLiteral("after"));
    EXPECT_TRUE(QDir(h.folder()).exists());
    EXPECT_EQ(h.proc.UndoCount(), 2);
    EXPECT_EQ(h.proc.DropLostUndo(), 1) << "only the copy that went with the old folder";
    EXPECT_EQ(h.proc.UndoCaption(0), QStringLiteral("after"));
    // Overwritten so that Undo has to bring seed 4 back from the folder that was made again.
    h.picture = Numbered(6, 6, 5);
    h.proc.Undo();
    EXPECT_TRUE(h.picture == Numbered(6, 6, 4));

    // A location that cannot be a folder.
    QFile plain(h.base.filePath(QStringLiteral("plain")));
    // A path below a plain file can't be created by any user, root included, so this fails
    // wherever the tests run, which a folder without write permission would not.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_THROW(h.proc.SetUndoLocation(plain.fileName() + QStringLiteral("/below")), qm::Error);
    EXPECT_EQ(h.proc.UndoCount(), 1) << "a refused location keeps the history";
}

TEST(UndoHistory, FullDiskRefusesThePushAndChangesNothing)
{
    qmtest::SmallDisk mountPoint;
    if (!mountPoint.mounted()) GTEST_SKIP() << "mounting a small tmpfs is not permitted here";

    Bitmap picture = Numbered(120, 80, 1);   // about 29 KB a copy: the second does not fit
    qm::ImageProc proc(&picture);
    proc.SetUndoLocation(mountPoint.path() + QStringLiteral("/undo"));   // a base of our own there
    int pushed = 0;
    QString message;
    // The bound keeps the loop finite if the disk never fills. A push that throws leaves through
    // `break`, which skips the increment, so `pushed` is the number that succeeded.
    for (; pushed < 10; ++pushed) {
        try {
            proc.SaveUndo(QString::number(pushed));
        } catch (const qm::Error& e) {
            message = e.message();
            break;
        }
    }
    // One push must have succeeded, or there would be nothing for the Undo at the end to restore.
    ASSERT_GE(pushed, 1);
    ASSERT_LT(pushed, 10) << "the small disk never filled";
    EXPECT_TRUE(message.contains(QStringLiteral("disk space"))) << message.toStdString();
    EXPECT_EQ(proc.UndoCount(), pushed);
    EXPECT_EQ(UndoFiles(proc.UndoFolder()), pushed) << "no partial copy is left";
    const Bitmap first = picture;
    // After the refusal the earlier entries must still work. The pushes all recorded the same
    // picture, so the newest copy that fitted equals `first`.
    picture = Numbered(120, 80, 2);
    proc.Undo();
    EXPECT_TRUE(picture == first);
}

TEST(UndoFolder, SweepRemovesOnlyTheFoldersOfEndedProcesses)
{
    QTemporaryDir base;
    // Builds a folder as a history would leave it: one copy and, if asked for, a marker file named
    // lock. Nothing holds a lock on the marker when this returns.
    auto makeFolder = [&](const QString& name, const QByteArray& marker, bool withMarker) {
        QDir(base.path()).mkpath(name);
        const QString dir = base.filePath(name);
        if (withMarker) {
            QFile lock(dir + QStringLiteral("/lock"));
            EXPECT_TRUE(lock.open(QIODevice::WriteOnly));
            lock.write(marker);
        }
        QFile copy(dir + QStringLiteral("/u1.raw"));
        EXPECT_TRUE(copy.open(QIODevice::WriteOnly));
        return dir;
    };
    const QString crashed = makeFolder(QStringLiteral("crashed"), "12345\n", true);
    const QString settingUp = makeFolder(QStringLiteral("settingUp"), QByteArray(), true);
    const QString noMarker = makeFolder(QStringLiteral("noMarker"), QByteArray(), false);
    const QString oldNoMarker = makeFolder(QStringLiteral("oldNoMarker"), QByteArray(), false);
    const struct utimbuf longAgo {
        ::time(nullptr) - 2 * 86400, ::time(nullptr) - 2 * 86400
    };
    // Has to come after makeFolder, because creating the copy inside sets the folder's
    // modification time to now. With the time two days back, this folder differs from noMarker by
    // its age alone.
    ASSERT_EQ(::utime(QFile::encodeName(oldNoMarker).constData(), &longAgo), 0);
    // A live owner in another process holds its lock.
    const QString alive = makeFolder(QStringLiteral("alive"), "1\n", true);
    QProcess holder;
    // The lock belongs to the open file, which `sleep` keeps after the shell execs into it.
    // `flock` itself holds the file too until it exits: the shell says "locked" once it has,
    // so that when the holder is killed no other process keeps the lock.
    holder.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("exec 9>>\"$0\"; flock 9; echo locked; exec sleep 60"),
                  alive + QStringLiteral("/lock")});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(holder.waitForReadyRead()) << "the holder never said it took its lock";
    // A second, independent open of the lock file: flock ties a lock to the open file, so this one
    // is refused for as long as the holder has its own.
    const int probe = ::open(QFile::encodeName(alive + QStringLiteral("/lock")).constData(), O_RDWR);
    const bool held = qmtest::WaitUntil([&] {
        // Being refused is the proof wanted. If the probe does get the lock, it gives it back at
        // once so as not to stand in the holder's way, and tries again.
        if (::flock(probe, LOCK_EX | LOCK_NB) != 0) return true;
        ::flock(probe, LOCK_UN);
        return false;
    });
    ::close(probe);
    ASSERT_TRUE(held) << "the holder never took its lock";

    // The two are crashed, whose marker is written but not locked, and oldNoMarker, which has no
    // marker and is old.
    EXPECT_EQ(qm::UndoFolder::SweepStale(base.path()), 2);
    EXPECT_FALSE(QDir(crashed).exists());
    EXPECT_FALSE(QDir(oldNoMarker).exists());
    EXPECT_TRUE(QDir(settingUp).exists()) << "an unwritten marker may belong to a process starting now";
    EXPECT_TRUE(QDir(noMarker).exists());
    EXPECT_TRUE(QDir(alive).exists());

    holder.kill();   // the process dies without cleaning up: its lock is released
    ASSERT_TRUE(holder.waitForFinished());
    // Just the killed holder's folder: settingUp and noMarker are still too fresh to be judged.
    EXPECT_EQ(qm::UndoFolder::SweepStale(base.path()), 1);
    EXPECT_FALSE(QDir(alive).exists());

    // Creating a folder sweeps first and is itself kept by its lock.
    const QString again = makeFolder(QStringLiteral("again"), "777\n", true);
    qm::UndoFolder own(base.path());
    EXPECT_FALSE(QDir(again).exists());
    // Nothing is left to sweep: `again` went when `own` was made, and the folder of `own` is
    // protected by its lock though the sweep runs in the same process.
    EXPECT_EQ(qm::UndoFolder::SweepStale(base.path()), 0);
    EXPECT_TRUE(QDir(own.Path()).exists());
}

TEST(UndoFolder, TheSharedBaseGoesWithTheLastFolderInIt)
{
    QTemporaryDir parent;
    // A base inside a private parent, so the test neither sees nor removes the base that real
    // histories of this user share.
    const QString base = parent.filePath(QStringLiteral("quiltmere-undo-test"));
    {
        // Held by pointer so that it can end before `second` does, which block scope alone would
        // not allow.
        auto first = std::make_unique<qm::UndoFolder>(base);
        {
            qm::UndoFolder second(base);   // another history, or another process
            first.reset();
            EXPECT_TRUE(QDir(base).exists()) << "still in use";
        }
        EXPECT_FALSE(QDir(base).exists()) << "no empty folder left in the temporary folder";
    }
    // An unrelated file in the base keeps it, and the base is made again when needed.
    {
        qm::UndoFolder again(base);
        qmtest::WriteTextFile(base + QStringLiteral("/not ours"), "x");
    }
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/not ours")));
}

TEST(UndoFolder, ASharedBaseSomebodyElseMadeIsNotUsed)
{
    // In a temporary folder anyone may write into, another user can make our base first. Each
    // case leaves the base in a state we must not trust: the copies go to a private folder of
    // our own, and what is in the base is neither used nor swept.
    struct Case {
        const char* what;
        std::function<void(const QString& base, const QString& parent)> prepare;
        bool needsRoot;   // giving a folder away takes root
    };
    const Case cases[] = {
        {"others may write into it",
         [](const QString& b, const QString&) {
             // mkpath creates the folder with a mode cut down by the umask; the chmod after it
             // sets the exact mode the case needs.
             QDir().mkpath(b);
             ::chmod(QFile::encodeName(b).constData(), 0777);
         },
         false},
        {"group may read it",
         [](const QString& b, const QString&) {
             QDir().mkpath(b);
             ::chmod(QFile::encodeName(b).constData(), 0750);
         },
         false},
        {"a link to a private folder",
         [](const QString& b, const QString& p) {
             // The target is ours and has mode 0700, so nothing but the link itself can be the
             // reason to refuse this base.
             QDir().mkpath(p + "/elsewhere");
             ::chmod(QFile::encodeName(p + "/elsewhere").constData(), 0700);
             QFile::link(p + "/elsewhere", b);
         },
         false},
        {"another user's",
         [](const QString& b, const QString&) {
             QDir().mkpath(b);
             ::chmod(QFile::encodeName(b).constData(), 0700);
             // The mode is 0700, so the owner alone is wrong here. A failed ASSERT in a lambda
             // leaves the lambda, not the test.
             ASSERT_EQ(::chown(QFile::encodeName(b).constData(), 65534, 65534), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;   // cannot be made as a normal user
        QTemporaryDir parent;
        const QString base = parent.filePath(QStringLiteral("quiltmere-undo-test"));
        c.prepare(base, parent.path());
        // A folder that looks like a dead process's: a sweep in the base would remove it.
        const QString planted = base + QStringLiteral("/p1-planted");
        // In the link case this path leads through the link, so the planted folder ends up in the
        // link's target.
        QDir().mkpath(planted);
        qmtest::WriteTextFile(planted + QStringLiteral("/lock"), "1\n");
        const QFileInfo before(base);
        {
            qm::UndoFolder folder(base);
            EXPECT_FALSE(folder.Path().startsWith(base + QLatin1Char('/'))) << folder.Path().toStdString();
            EXPECT_TRUE(folder.Path().startsWith(parent.path() + QLatin1Char('/'))) << folder.Path().toStdString();
            struct stat st { };
            // The history's folder lies one level below the private base, and it is that base
            // whose type, mode and owner are checked.
            const QString privateBase = QFileInfo(folder.Path()).path();
            // lstat does not follow links, so a link put in place of the private base would fail
            // the directory check.
            ASSERT_EQ(::lstat(QFile::encodeName(privateBase).constData(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_EQ(st.st_uid, ::geteuid());
            const QString copy = folder.NewFileName();
            EXPECT_TRUE(copy.startsWith(folder.Path()));
        }
        EXPECT_TRUE(QDir(planted).exists()) << "the base was not swept";
        EXPECT_EQ(QFileInfo(base).isSymLink(), before.isSymLink());
        // What remains is the base itself and, in the link case, also the folder it points to. A
        // private base left behind would make one more.
        EXPECT_EQ(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
                  QFileInfo(base).isSymLink() ? 2 : 1)
            << "the private folder went with its history";
        EXPECT_EQ(::chown(QFile::encodeName(base).constData(), ::geteuid(), ::getegid()), 0);   // for the removal
    }
    // Our own base, made private, is used as it is.
    QTemporaryDir parent;
    const QString base = parent.filePath(QStringLiteral("quiltmere-undo-test"));
    qm::UndoFolder folder(base);
    EXPECT_TRUE(folder.Path().startsWith(base + QLatin1Char('/')));
    // Qt's permission flags use one hex digit per class: 0x0070 covers the group and 0x0007
    // everyone else, so the mask leaves out the owner's bits.
    EXPECT_EQ(QFileInfo(base).permissions() & 0x0077, 0) << "only the owner may enter";
}

TEST(UndoFolder, AMissingTemporaryFolderFallsBackToTheSystemOne)
{
    const QByteArray before = qgetenv("TMPDIR");
    qputenv("TMPDIR", "/nonexistent-quiltmere-tmp");
    const QString base = qm::UndoFolder::DefaultBase();
    qputenv("TMPDIR", before);
    EXPECT_EQ(base, QStringLiteral("/tmp/quiltmere-undo-") + QString::number(::getuid()));
}

// ---- enhancement ----

namespace {

// Shared by all calls of Noise. Scene sets it back to 7, so equal arguments give an equal picture
// whatever ran before.
uint32_t g_seed = 1;
int Noise()
{
    // Unsigned arithmetic wraps by definition, and the generator relies on it. The low bits of
    // such a generator repeat quickly, so the value is taken from bits 8 to 15 and lies in
    // -128..127; the first one after seed 7 is 61.
    g_seed = g_seed * 1664525u + 1013904223u;
    return int((g_seed >> 8) & 255) - 128;
}

// A photo-like field: brightness from `lo` to `hi` across the picture with grain, hues
// turning down the picture with strength `colour`.
Bitmap Scene(double lo, double hi, double colour, int w = 160, int h = 120)
{
    g_seed = 7;
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Goes from 0 at the top left to nearly 1 at the bottom right, with grain of at most
            // 0.05 either way. At 160 x 120 the last pixel has (159 + 59.5) / 220 = 0.993 before
            // the grain; the clamp keeps the sum in 0..1.
            const double t = std::clamp((x + y * 0.5) / (w + h * 0.5) + Noise() / 2560.0, 0.0, 1.0);
            const double base = lo + (hi - lo) * t, hue = 6.283 * y / h;
            // The three shifts are a third of a turn apart, so the cosines add up to about zero
            // and the mean of the channels stays near `base` at any hue, until the clamp cuts one:
            // 255 with strength 0.45 could reach 369.
            auto channel = [&](double shift) {
                return std::clamp(int(base * (1 + colour * std::cos(hue + shift))), 0, 255);
            };
            b.SetPixel(x, y, qRgb(channel(0), channel(2.094), channel(4.189)));
        }
    return b;
}

struct Summary {
    double mean = 0;     // luma, 0..1
    double spread = 0;   // luma between the 1st and 99th percentiles, 0..1
    double colourfulness = 0;
};

Summary Summarise(const Bitmap& b)
{
    // Takes the histogram from the enhancer's own measurement. The picture must have pixels, as
    // the results are divided by their number.
    const qm::EnhanceStats s = qm::MeasureForEnhancement(b);
    Summary out;
    double sum = 0;
    uint64_t acc = 0;
    int p1 = -1, p99 = -1;
    for (int v = 0; v < 256; ++v) {
        sum += double(v) * double(s.luma[size_t(v)]);
        acc += s.luma[size_t(v)];
        // The first level at which the running count passes the share. With 19200 pixels, p1 is
        // where it exceeds 192 and p99 where it exceeds 19008.
        if (p1 < 0 && acc > s.pixels / 100) p1 = v;
        if (p99 < 0 && acc > s.pixels * 99 / 100) p99 = v;
    }
    out.mean = sum / double(s.pixels) / 255.0;
    out.spread = (p99 - p1) / 255.0;
    out.colourfulness = double(s.sumChroma) / double(s.sumMax);
    return out;
}

// In levels of 0..255, averaged over the three colour bytes of each pixel; alpha is not compared.
// The loops follow the size of `a`, so `b` must be at least as large.
double MeanAbsDifference(const Bitmap& a, const Bitmap& b)
{
    double d = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width() * 3; ++x) d += std::abs(int(a.ScanLine(y)[x]) - int(b.ScanLine(y)[x]));
    return d / (double(a.Width()) * a.Height() * 3);
}

int MaxDifference(const Bitmap& a, const Bitmap& b)
{
    int d = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width() * 3; ++x)
            d = std::max(d, std::abs(int(a.ScanLine(y)[x]) - int(b.ScanLine(y)[x])));
    return d;
}

double Hue(QRgb c)
{
    const double r = qRed(c), g = qGreen(c), b = qBlue(c);
    // The angle in radians: red gives 0, green 2.094, blue -2.094. Scaling the three channels
    // together or adding the same amount to each leaves it unchanged, so changes of brightness or
    // saturation do not count as a turn. A grey gives 0, which says nothing about hue.
    return std::atan2(std::sqrt(3.0) * (g - b), 2 * r - g - b);
}

void Enhance(Bitmap& b) { qm::AutoEnhance(b, 0.35, 80); }

}   // namespace

TEST(AutoEnhance, UniformPicturesStayAsTheyAre)
{
    const QRgb colours[] = {qRgb(255, 255, 255), qRgb(0, 0, 0),    qRgb(128, 128, 128),
                            qRgb(250, 250, 250), qRgb(12, 12, 12), qRgb(255, 0, 0)};
    for (QRgb c : colours) {
        SCOPED_TRACE(testing::Message() << std::hex << c);
        Bitmap b(40, 30, c);
        const Bitmap before = b;
        Enhance(b);
        EXPECT_TRUE(b == before) << "no tones to correct in a field of one colour";
    }
}

TEST(AutoEnhance, WhitePageAndNightSkyKeepTheirWhiteAndBlack)
{
    // Mostly white with a little dark text; mostly black with a few stars.
    Bitmap page(200, 100, qRgb(255, 255, 255)), sky(200, 100, qRgb(0, 0, 0));
    // Text covers 54 columns by 8 rows, 432 of 20000 pixels or about 2 %; stars fill every third
    // of these columns, 144 pixels or 0.7 %. So the text lies above a 1 % share and the stars
    // below it.
    for (int x = 20; x < 180; x += 3)
        for (int y = 40; y < 48; ++y) {
            page.SetPixel(x, y, qRgb(60, 60, 60));
            if (x % 9 == 2) sky.SetPixel(x, y, qRgb(230, 230, 255));
        }
    Enhance(page);
    Enhance(sky);
    EXPECT_EQ(page.Pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_LT(qRed(page.Pixel(20, 40)), 60) << "text does not fade";
    EXPECT_EQ(sky.Pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_GE(qBlue(sky.Pixel(20, 40)), 230);
}

TEST(AutoEnhance, LowContrastSpreadsAndDarkOrBrightMovesTowardTheMiddle)
{
    const struct {
        const char* name;
        double lo, hi, colour;
        double spreadGain;   // the 1 %..99 % luma range grows at least this much
        bool towardMiddle;   // the mean brightness moves toward the middle
    } cases[] = {{"flat", 90, 160, 0.2, 2.0, false},
                 {"dark", 0, 90, 0.3, 2.0, true},
                 {"bright", 150, 255, 0.3, 1.6, true},
                 {"dull", 20, 240, 0.1, 1.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap b = Scene(c.lo, c.hi, c.colour);
        const Summary before = Summarise(b);
        Enhance(b);
        const Summary after = Summarise(b);
        EXPECT_GE(after.spread, before.spread * c.spreadGain);
        EXPECT_GT(after.mean, 0.4);
        EXPECT_LT(after.mean, 0.6);
        if (c.towardMiddle) {
            // The distance from the middle must at least halve. The dark scene starts with a mean
            // near 0.18, so its distance of 0.32 has to fall below 0.16. The flat and dull scenes
            // start near 0.5, where halving would test nothing but noise.
            EXPECT_LT(std::abs(after.mean - 0.5), std::abs(before.mean - 0.5) / 2);
        }
    }
    // Measured apart from the table, because the table asks of the dull scene just that its spread
    // does not shrink.
    Bitmap dull = Scene(20, 240, 0.1);
    const double dullColour = Summarise(dull).colourfulness;
    Enhance(dull);
    EXPECT_GT(Summarise(dull).colourfulness, dullColour * 1.1) << "a dull picture gains colour";
}

TEST(AutoEnhance, WellExposedPictureChangesLittle)
{
    const struct {
        const char* name;
        double lo, hi, colour;
    } cases[] = {{"full range", 0, 255, 0.45}, {"nearly full", 4, 250, 0.4}, {"slightly dark", 0, 220, 0.4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap b = Scene(c.lo, c.hi, c.colour);
        const Bitmap before = b;
        Enhance(b);
        EXPECT_LT(MeanAbsDifference(b, before), 8.0);
    }
    Bitmap good = Scene(0, 255, 0.45);
    const Bitmap before = good;
    Enhance(good);
    // Stricter than the 8 levels above: a picture that already uses the full range may move by
    // less than one level on average.
    EXPECT_LT(MeanAbsDifference(good, before), 1.0);
}

TEST(AutoEnhance, HueIsKept)
{
    // At most 170 * 1.25 = 212 in a channel, so the scene itself is not clipped and its hues are
    // true before the enhancement.
    Bitmap b = Scene(40, 170, 0.25);
    const Bitmap before = b;
    Enhance(b);
    int counted = 0, turned = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const QRgb o = before.Pixel(x, y), n = b.Pixel(x, y);
            // Near grey, rounding by one level swings the angle widely, so pixels whose channels
            // differ by less than 30 are left out.
            if (std::max({qRed(o), qGreen(o), qBlue(o)}) - std::min({qRed(o), qGreen(o), qBlue(o)}) < 30) continue;
            ++counted;
            double d = std::abs(Hue(n) - Hue(o));
            // Angles wrap round: 3.1 and -3.1 are 6.2 apart as numbers but just 0.083 as hues.
            d = std::min(d, 6.283 - d);
            if (d > 0.06) ++turned;   // about 3.5 degrees
        }
    // With too few pixels counted, the 1 % limit below would mean little.
    ASSERT_GT(counted, 1000);
    EXPECT_LT(turned, counted / 100);
}

TEST(AutoEnhance, RepeatedApplicationSettles)
{
    const struct {
        const char* name;
        double lo, hi, colour;
    } cases[] = {{"flat", 90, 160, 0.2},
                 {"dark", 0, 90, 0.3},
                 {"bright", 150, 255, 0.3},
                 {"dull", 20, 240, 0.1},
                 {"vivid", 0, 255, 0.9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap b = Scene(c.lo, c.hi, c.colour);
        Bitmap previous;
        for (int i = 0; i < 60; ++i) {
            // After the loop this holds the result of round 59, so the checks compare the last two
            // rounds.
            previous = b;
            Enhance(b);
        }
        EXPECT_LT(MeanAbsDifference(b, previous), 0.05);
        EXPECT_LE(MaxDifference(b, previous), 1);
        const Summary s = Summarise(b);
        // Settling is not enough: a picture driven to black, to white or to one flat tone would
        // settle too, and these bounds rule that out.
        EXPECT_GT(s.mean, 0.35);
        EXPECT_LT(s.mean, 0.65);
        EXPECT_GT(s.spread, 0.6);
    }
}

TEST(AutoEnhance, SizeAndAlphaStayAndLargePicturesReportProgress)
{
    Bitmap small = Scene(60, 120, 0.3, 33, 21);
    small.AllocateAlpha(40);
    qm::ImageProc proc(&small);
    std::vector<int> reports;
    int finished = 0;
    proc.OnProgress = [&](int p) { reports.push_back(p); };
    proc.OnFinishWork = [&] { ++finished; };
    proc.AutoImageEnhance3(0.35, 80);
    EXPECT_EQ(small.Width(), 33);
    EXPECT_EQ(small.Height(), 21);
    ASSERT_TRUE(small.HasAlpha());
    // The last pixel of the 33 x 21 picture, so the plane kept its full size as well as its value.
    EXPECT_EQ(small.AlphaLine(20)[32], 40);
    EXPECT_TRUE(reports.empty()) << "a small picture is done before a bar could move";

    // 1.5 million pixels against 693 above. `reports` is still empty at this point, so the checks
    // below see this run alone, while `finished` counts both runs.
    Bitmap large = Scene(60, 120, 0.3, 1500, 1000);
    qm::ImageProc big(&large);
    big.OnProgress = [&](int p) { reports.push_back(p); };
    big.OnFinishWork = [&] { ++finished; };
    big.AutoImageEnhance3(0.35, 80);
    // Must stop the test if it fails, since front() and back() need a report to read.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_GE(reports.front(), 0);
    EXPECT_EQ(reports.back(), 100);
    EXPECT_EQ(finished, 2);
}
