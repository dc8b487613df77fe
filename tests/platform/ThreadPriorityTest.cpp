// Background threads run below the UI thread: a lower nice value of their own and the batch
// scheduling class, the calling thread's alone, however often it is asked for.
#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

int OwnNice() { return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))); }

}   // namespace

TEST(ThreadPriority, BackgroundNiceIsFiveLowerWithinTheKernelsRange)
{
    const struct {
        int process, background;
    } cases[] = {{0, 5}, {-20, -15}, {10, 15}, {14, 19}, {15, 19}, {19, 19}};
    for (const auto& c : cases) EXPECT_EQ(qm::BackgroundNice(c.process), c.background) << c.process;
}

TEST(ThreadPriority, LowersTheCallingThreadOnlyAndOnce)
{
    const int mainBefore = OwnNice();
    int first = 0, second = 0, policy = -1, child = 0;
    std::thread([&] {
        qm::RunAsBackground();
        first = OwnNice();
        qm::RunAsBackground();   // a pool thread asked again (a reused runner) stays where it is
        second = OwnNice();
        policy = sched_getscheduler(0);
        std::thread([&] { child = OwnNice(); }).join();
    }).join();
    EXPECT_EQ(first, qm::BackgroundNice(mainBefore));
    EXPECT_EQ(second, first);
    EXPECT_EQ(policy, SCHED_BATCH);
    EXPECT_EQ(child, first) << "threads it starts inherit its priority";
    EXPECT_EQ(OwnNice(), mainBefore) << "the UI thread is untouched";
}
