#pragma once
// Work split into `shares` strided shares (share k takes items k, k + shares, ...), run on
// threads of their own and the calling thread. Where no thread can be had (a process or
// group limit), the calling thread runs the shares left, so the work is always done. Threads
// are started through TryStartThread (platform/Threads.h).
#include <cstddef>
#include <functional>

namespace qm {

void RunShares(size_t shares, const std::function<void(size_t first, size_t step)>& run);

}   // namespace qm
