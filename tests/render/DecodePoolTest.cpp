// The decode pool through its real threads with the real cell maker on small pictures: cells
// come back in the run's order whatever order they finish in, never more than `ahead` past the
// one waited for; a stop cancels what is queued; a failure reaches the run at its own cell;
// the newest run comes first but leaves older runs a thread.
#include "tests/support/PictureFolder.h"

#include "platform/Error.h"
#include "platform/Threads.h"
#include "render/DecodePool.h"
#include "render/DecodedCache.h"
#include "render/ThumbnailCell.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace qmtest;

namespace {

// Waits on a pool thread (no event loop there) until `done` holds; false after 60 s (the
// cells of a chain wait for each other, and race checkers make each one slow).
bool SpinUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QThread::yieldCurrentThread();
    }
    return true;
}

// The centre colour of a made cell (the thumbnail's picture sits inside border and shadow).
QRgb Centre(const qm::Bitmap& cell) { return cell.Pixel(cell.Width() / 3, cell.Height() / 3); }

struct PoolFixture {
    TempHome home;
    PictureFolder pics;
    qm::DecodedCache cache{qm::DecodedCache::kDefaultBudget};
    // The real cell maker, and the one a test's batches use (the real one unless replaced).
    qm::CellMaker real = [this](qm::Bitmap& out, const QString& path, int w, int h) {
        qm::RenderThumbnailCell(cache, out, path, w, h);
    };
    qm::CellMaker make = real;
    std::map<QString, int> indexOf;
    void Make(int count)
    {
        pics.Make(home, DistinctColours(count), 120, 90);
        for (int k = 0; k < count; ++k) indexOf[pics.files[k]] = k;
    }
};

const auto kNeverStopped = [] { return false; };

}   // namespace

TEST(DecodePool, CellsComeBackInOrderWhateverOrderTheyFinishIn)
{
    PoolFixture f;
    const int n = 6;
    f.Make(n);
    std::mutex m;
    std::vector<int> finished;
    std::atomic<int> finishedCount{0};
    // Each cell waits until the one after it has finished: they finish last to first.
    f.make = [&](qm::Bitmap& out, const QString& path, int w, int h) {
        const int k = f.indexOf.at(path);
        ASSERT_TRUE(SpinUntil([&] { return finishedCount.load() == n - 1 - k; }));
        f.real(out, path, w, h);
        std::lock_guard lock(m);
        finished.push_back(k);
        ++finishedCount;
    };
    qm::DecodePool pool(n);
    qm::CellBatch batch(pool, f.make, f.pics.files, 100, 80, &f, n);
    const std::vector<QRgb> colours = DistinctColours(n);
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        qm::Bitmap cell;
        ASSERT_TRUE(batch.Take(k, cell, kNeverStopped));
        EXPECT_TRUE(Near(Centre(cell), colours[size_t(k)]));
    }
    EXPECT_EQ(finished, (std::vector<int>{5, 4, 3, 2, 1, 0}));
}

TEST(DecodePool, NeverMoreThanAheadPastTheCellWaitedFor)
{
    struct Case {
        int threads, ahead;
        std::vector<int> taken;   // the cells the run takes (others: files gone since the listing)
    };
    const Case cases[] = {
        {8, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {2, 5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {8, 2, {0, 4, 5, 9, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.ahead << " ahead");
        PoolFixture f;
        f.Make(12);
        std::atomic<int> waitedFor{0};
        int worst = -1;
        std::set<int> made;
        std::mutex m;
        f.make = [&](qm::Bitmap& out, const QString& path, int w, int h) {
            const int k = f.indexOf.at(path);
            {
                std::lock_guard lock(m);
                worst = std::max(worst, k - waitedFor.load());
                made.insert(k);
            }
            f.real(out, path, w, h);
        };
        {
            qm::DecodePool pool(c.threads);
            qm::CellBatch batch(pool, f.make, f.pics.files, 100, 80, &f, c.ahead);
            const std::vector<QRgb> colours = DistinctColours(12);
            for (int k : c.taken) {
                waitedFor = k;
                qm::Bitmap cell;
                ASSERT_TRUE(batch.Take(k, cell, kNeverStopped));
                EXPECT_TRUE(Near(Centre(cell), colours[size_t(k)])) << k;
            }
        }
        // Measured from the cell last asked for: once it is taken the window moves by one.
        EXPECT_LE(worst, c.ahead);
        // Cells passed by before the window reached them are never made.
        if (c.taken.size() < 12) {
            EXPECT_EQ(made.count(3), 0u);
            EXPECT_EQ(made.count(8), 0u);
        }
    }
}

TEST(DecodePool, StopCancelsQueuedCellsAndWaitsForRunningOnes)
{
    PoolFixture f;
    f.Make(30);
    std::atomic<bool> release{false};
    std::atomic<int> started{0}, ended{0};
    f.make = [&](qm::Bitmap& out, const QString& path, int w, int h) {
        ++started;
        SpinUntil([&] { return release.load(); });
        f.real(out, path, w, h);
        ++ended;
    };
    qm::DecodePool pool(3);
    {
        qm::CellBatch batch(pool, f.make, f.pics.files, 100, 80, &f, 30);
        ASSERT_TRUE(WaitUntil([&] { return pool.Running() == 3; }));
        qm::Bitmap cell;
        EXPECT_FALSE(batch.Take(0, cell, [] { return true; }));   // the run was stopped
        EXPECT_TRUE(cell.IsEmpty());
        EXPECT_FALSE(batch.Take(1, cell, kNeverStopped));   // cancelled: nothing more to take
        release = true;
    }
    // The batch waited for the three being made; nothing queued was started after the stop.
    EXPECT_EQ(started.load(), 3);
    EXPECT_EQ(ended.load(), 3);
    EXPECT_EQ(pool.Running(), 0);
}

TEST(DecodePool, FailureReachesTheRunAtItsOwnCell)
{
    PoolFixture f;
    f.Make(5);
    const QString third = f.pics.files[2];
    f.make = [&](qm::Bitmap& out, const QString& path, int w, int h) {
        if (path == third) throw qm::Error(QString::fromLatin1(qm::kConvertError));
        f.real(out, path, w, h);
    };
    qm::DecodePool pool(4);
    qm::CellBatch batch(pool, f.make, f.pics.files, 100, 80, &f, 5);
    qm::Bitmap cell;
    EXPECT_TRUE(batch.Take(0, cell, kNeverStopped));
    EXPECT_TRUE(batch.Take(1, cell, kNeverStopped));
    try {
        batch.Take(2, cell, kNeverStopped);
        ADD_FAILURE() << "no error at the third cell";
    } catch (const qm::Error& e) {
        EXPECT_EQ(e.message(), QString::fromLatin1(qm::kConvertError));
    }
    EXPECT_TRUE(batch.Take(3, cell, kNeverStopped));
    EXPECT_FALSE(cell.IsEmpty());
}

TEST(DecodePool, NewestRunFirstButOlderRunsKeepAThread)
{
    PoolFixture f;
    f.Make(10);
    std::atomic<bool> releasePlug{false}, releaseAll{false};
    QMutex m;
    std::map<const void*, int> runningBy;
    int plug = 0, older = 0, newer = 0;
    f.make = [&](qm::Bitmap& out, const QString& path, int w, int h) {
        const void* owner = qm::CellOwner();
        {
            QMutexLocker lock(&m);
            ++runningBy[owner];
        }
        SpinUntil([&] { return (owner == &plug ? releasePlug : releaseAll).load(); });
        f.real(out, path, w, h);
        QMutexLocker lock(&m);
        --runningBy[owner];
    };
    qm::DecodePool pool(3);
    // A run that takes every thread, so that the two after it are both waiting when they free.
    qm::CellBatch first(pool, f.make, f.pics.files.mid(0, 3), 100, 80, &plug, 3);
    ASSERT_TRUE(WaitUntil([&] { return pool.Running() == 3; }));
    qm::CellBatch a(pool, f.make, f.pics.files, 100, 80, &older, 10);
    qm::CellBatch b(pool, f.make, f.pics.files, 100, 80, &newer, 10);
    releasePlug = true;
    auto count = [&](const void* owner) {
        QMutexLocker lock(&m);
        return runningBy[owner];
    };
    ASSERT_TRUE(WaitUntil([&] { return count(&plug) == 0 && count(&newer) + count(&older) == 3; }));
    EXPECT_EQ(count(&newer), 2);
    EXPECT_EQ(count(&older), 1);
    releaseAll = true;
    qm::Bitmap cell;
    for (int k = 0; k < 10; ++k) {
        ASSERT_TRUE(a.Take(k, cell, kNeverStopped));
        ASSERT_TRUE(b.Take(k, cell, kNeverStopped));
    }
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(first.Take(k, cell, kNeverStopped));
}

TEST(DecodePool, GivesItsMemoryBackOnceAfterAQuietSpellNeverDuringARun)
{
    PoolFixture f;
    f.Make(4);
    qm::DecodePool pool(3);
    auto takeAll = [&](qm::CellBatch& batch) {
        for (int k = 0; k < batch.Size(); ++k) {
            qm::Bitmap cell;
            ASSERT_TRUE(batch.Take(k, cell, kNeverStopped));
        }
    };
    QThread::msleep(2000);
    EXPECT_EQ(pool.Trims(), 0);   // nothing was made yet
    {
        qm::CellBatch batch(pool, f.make, f.pics.files, 100, 80, &f);
        takeAll(batch);
        QThread::msleep(2000);
        EXPECT_EQ(pool.Trims(), 0);   // the run is still open: a re-layout may follow
    }
    ASSERT_TRUE(SpinUntil([&] { return pool.Trims() == 1; }));
    QThread::msleep(2000);
    EXPECT_EQ(pool.Trims(), 1);   // nothing made since
    {
        qm::CellBatch batch(pool, f.make, f.pics.files, 100, 80, &f);
        takeAll(batch);
    }
    ASSERT_TRUE(SpinUntil([&] { return pool.Trims() == 2; }));
}

TEST(DecodePool, WithoutThreadsTheRunMakesItsOwnCells)
{
    // The system grants no thread: the pool has none, and each cell is made when it is taken,
    // on the taking thread, in order, with TakeIfReady never handing one out early.
    PoolFixture f;
    f.Make(5);
    qm::ThreadStartRefusal refuse;
    std::vector<std::thread::id> makers;
    f.make = [&](qm::Bitmap& out, const QString& path, int w, int h) {
        makers.push_back(std::this_thread::get_id());
        EXPECT_EQ(qm::CellOwner(), &f);
        f.real(out, path, w, h);
    };
    qm::DecodePool pool(4);
    qm::CellBatch batch(pool, f.make, f.pics.files, 100, 80, &f, 4);
    const std::vector<QRgb> colours = DistinctColours(5);
    qm::Bitmap early;
    EXPECT_FALSE(batch.TakeIfReady(0, early));
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        qm::Bitmap cell;
        ASSERT_TRUE(batch.Take(k, cell, kNeverStopped));
        EXPECT_TRUE(Near(Centre(cell), colours[size_t(k)]));
    }
    EXPECT_EQ(makers, std::vector<std::thread::id>(5, std::this_thread::get_id()));
    EXPECT_EQ(qm::CellOwner(), nullptr);
}
