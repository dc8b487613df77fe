#pragma once
// The one way the program starts threads. The system may refuse a thread (RLIMIT_NPROC, a
// cgroup's pids limit, no memory for a stack); every caller then does the work on the thread
// it has, so work is never lost and nothing dies of std::system_error.
//   std::thread t;
//   if (!TryStartThread(t, work, "qm-name")) work();   // or leave the work for later
// Parallel shares of one job: RunShares (platform/Shares.h), which falls back the same way.
#include <chrono>
#include <functional>
#include <thread>

class QThread;

namespace qm {

// Starts `work` on a new thread held by `out` (which must not hold one), named `name` (at most
// 15 characters) when given. False when no thread could be had: `work` was not run.
bool TryStartThread(std::thread& out, std::function<void()> work, const char* name = nullptr);
// Starts a QThread that is not running; false when the system refused it (it did not run).
bool TryStartQThread(QThread& thread);

// A thread that outlived its owner's wait (work that cannot be interrupted), kept instead of
// detached: detached, it would go on inside libvips and Qt while the program's end tears them
// down under it. `ended` says (on any thread) that it touches nothing more but its own exit.
// Those handed over are joined when the application object goes (or by JoinLeftThreads).
void LeaveThreadForExit(std::thread thread, std::function<bool()> ended);
// Joins the threads left so far whose work ends within `limit`; true when none is left.
bool JoinLeftThreads(std::chrono::milliseconds limit);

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
