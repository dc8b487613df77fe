// Starting threads when the system may refuse them: a refused start runs nothing, and shared
// work is all done on the calling thread then.
#include "platform/Threads.h"
#include "platform/Shares.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

TEST(Threads, StartsAndRefusals)
{
    // Counts the bodies that really ran: 1 after the first start, still 1 after the refusals, 2 at
    // the end.
    std::atomic<int> ran{0};
    std::thread t;
    // Asserted, since join() on a thread that never started would throw.
    ASSERT_TRUE(qm::TryStartThread(
        t, [&] { ++ran; }, "qm-test"));
    // A holder that still holds a thread is not overwritten (std::thread would terminate).
    EXPECT_FALSE(qm::TryStartThread(t, [&] { ++ran; }));
    t.join();
    EXPECT_EQ(ran.load(), 1);
    {
        // Refusals last as long as this object, so the QThread started after the block is granted
        // again.
        qm::ThreadStartRefusal refuse;
        std::thread u;
        EXPECT_FALSE(qm::TryStartThread(u, [&] { ++ran; }));
        EXPECT_FALSE(u.joinable());
        QThread* q = QThread::create([&] { ++ran; });
        EXPECT_FALSE(qm::TryStartQThread(*q));
        EXPECT_FALSE(q->isRunning());
        delete q;
    }
    EXPECT_EQ(ran.load(), 1);
    QThread* q = QThread::create([&] { ++ran; });
    EXPECT_TRUE(qm::TryStartQThread(*q));
    // Deleting a QThread that still runs is fatal, so its end is awaited first.
    q->wait();
    delete q;
    EXPECT_EQ(ran.load(), 2);
}

TEST(Threads, SharesAreAllRunWithOrWithoutThreads)
{
    for (const bool refused : {false, true}) {
        for (const size_t shares : {size_t(1), size_t(2), size_t(7)}) {
            SCOPED_TRACE(testing::Message() << shares << " shares, refused " << refused);
            // Optional, so that only the refused passes hold a refusal, and each gives it up at
            // the end of its pass.
            std::optional<qm::ThreadStartRefusal> refuse;
            if (refused) refuse.emplace();
            std::mutex m;
            std::vector<int> seen(50, 0);
            std::set<std::thread::id> threads;
            qm::RunShares(shares, [&](size_t first, size_t step) {
                // Shares may run at the same time, and a std::set takes no unguarded inserts from
                // several threads.
                std::lock_guard lock(m);
                threads.insert(std::this_thread::get_id());
                for (size_t k = first; k < seen.size(); k += step) ++seen[k];
            });
            // An item left out would show as 0 and one done twice as 2.
            EXPECT_EQ(seen, std::vector<int>(50, 1));
            // In the other passes the threads used are not checked, as the system may refuse some
            // by itself.
            if (refused || shares == 1) {
                EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
            }
        }
    }
}
