// The share of the decode threads for readers that hold a whole picture: never more than its
// slots at once, the rest waiting until one is given back, and a thread that holds one never
// waiting for itself.
#include "imaging/decode/WholePictureSlots.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

TEST(WholePictureSlots, AFewPerMachineAtLeastOne)
{
    const struct {
        int cores, count;
    } cases[] = {{0, 1}, {1, 1}, {4, 1}, {8, 2}, {15, 3}, {16, 4}, {64, 4}};
    for (const auto& c : cases) EXPECT_EQ(qm::WholePictureSlotsFor(c.cores), c.count) << c.cores << " cores";
}

TEST(WholePictureSlots, NoMoreThanTheSlotsHoldAtOnce)
{
    const int share = qm::WholePictureSlots();
    const int threads = 3 * share + 1;
    std::atomic<int> inside{0}, most{0}, done{0};
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k)
        pool.emplace_back([&] {
            qm::WholePictureSlot slot;
            const int now = ++inside;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) { }
            {
                qm::WholePictureSlot again;   // the same thread: not made to wait for itself
            }
            std::unique_lock<std::mutex> lock(mutex);
            opened.wait(lock, [&] { return open; });
            --inside;
            ++done;
        });
    // The first ones hold every slot; the others wait for one.
    ASSERT_TRUE(qmtest::WaitUntil([&] { return inside.load() == share; }));
    EXPECT_EQ(qm::WholePictureSlotsInUse(), share);
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    opened.notify_all();
    for (std::thread& t : pool) t.join();
    EXPECT_EQ(done.load(), threads);
    EXPECT_EQ(most.load(), share);
    EXPECT_EQ(qm::WholePictureSlotsInUse(), 0);
}
