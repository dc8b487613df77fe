/*
 * Runs share 0 on the caller and later shares on threads, joining them before returning because
 * they hold `run` by reference.
 */
#include "platform/Shares.h"

#include "platform/Threads.h"

#include <thread>
#include <vector>

namespace qm {

void RunShares(size_t shares, const std::function<void(size_t first, size_t step)>& run)
{
    if (shares < 2) {
        run(0, 1);
        return;
    }
    std::vector<std::thread> pool(shares - 1);
    size_t started = 1;
    // No thread to be had: the shares left run here.
    while (started < shares && TryStartThread(pool[started - 1], [&run, started, shares] { run(started, shares); }))
        ++started;
    run(0, shares);
    // With 4 shares and one thread granted, started is 2, so shares 2 and 3 run here.
    for (size_t k = started; k < shares; ++k) run(k, shares);
    for (std::thread& t : pool)
        if (t.joinable()) t.join();
}

}   // namespace qm
