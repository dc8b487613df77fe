#include "platform/Shares.h"

#include <system_error>
#include <thread>
#include <vector>

namespace qm {

void RunShares(size_t shares, const std::function<void(size_t first, size_t step)>& run)
{
    if (shares < 2) {
        run(0, 1);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(shares - 1);
    size_t started = 1;
    try {
        for (; started < shares; ++started) pool.emplace_back(run, started, shares);
    } catch (const std::system_error&) {
        // No thread to be had: the shares left run here.
    }
    run(0, shares);
    for (size_t k = started; k < shares; ++k) run(k, shares);
    for (std::thread& t : pool) t.join();
}

}   // namespace qm
