#pragma once
// The one way the program starts threads. The system may refuse a thread (RLIMIT_NPROC, a
// cgroup's pids limit, no memory for a stack); every caller then does the work on the thread
// it has, so work is never lost and nothing dies of std::system_error.
//   std::thread t;
//   if (!TryStartThread(t, work, "qm-name")) work();   // or leave the work for later
// Parallel shares of one job: RunShares (platform/Shares.h), which falls back the same way.
#include <functional>
#include <thread>

class QThread;

namespace qm {

// Starts `work` on a new thread held by `out` (which must not hold one), named `name` (at most
// 15 characters) when given. False when no thread could be had: `work` was not run.
bool TryStartThread(std::thread& out, std::function<void()> work, const char* name = nullptr);
// Starts a QThread that is not running; false when the system refused it (it did not run).
bool TryStartQThread(QThread& thread);

// While one of these lives (tests), every start is refused as a process limit would.
class ThreadStartRefusal {
public:
    ThreadStartRefusal();
    ~ThreadStartRefusal();
    ThreadStartRefusal(const ThreadStartRefusal&) = delete;
    ThreadStartRefusal& operator=(const ThreadStartRefusal&) = delete;
};
bool ThreadStartsRefused();

}   // namespace qm
