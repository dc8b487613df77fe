#include "platform/Threads.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <vector>

namespace qm {

namespace {

std::atomic<int>& Refusals()
{
    static std::atomic<int> n{0};
    return n;
}

struct LeftThread {
    std::thread thread;
    std::function<bool()> ended;
};

// Never destroyed: a thread still running at the very end stays joinable in here rather than
// reaching std::thread's destructor, which would end the program.
std::mutex& LeftMutex()
{
    static auto* m = new std::mutex;
    return *m;
}
std::vector<LeftThread>& Left()
{
    static auto* left = new std::vector<LeftThread>;
    return *left;
}

// Before the application object goes, and with it the libraries' state the threads use. A
// thread that is still not done by then is left running as a detached one would be.
void JoinLeftAtAppEnd() { JoinLeftThreads(std::chrono::seconds(20)); }

}   // namespace

void LeaveThreadForExit(std::thread thread, std::function<bool()> ended)
{
    if (!thread.joinable()) return;
    static std::once_flag routine;
    std::call_once(routine, [] { qAddPostRoutine(JoinLeftAtAppEnd); });
    std::lock_guard lock(LeftMutex());
    Left().push_back({std::move(thread), std::move(ended)});
}

bool JoinLeftThreads(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<LeftThread> left;
    {
        std::lock_guard lock(LeftMutex());
        left.swap(Left());
    }
    std::vector<LeftThread> kept;
    for (LeftThread& t : left) {
        while (!t.ended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (t.ended()) {
            t.thread.join();
        } else {
            kept.push_back(std::move(t));
        }
    }
    std::lock_guard lock(LeftMutex());
    for (LeftThread& t : kept) Left().push_back(std::move(t));
    return Left().empty();
}

ThreadStartRefusal::ThreadStartRefusal() { ++Refusals(); }
ThreadStartRefusal::~ThreadStartRefusal() { --Refusals(); }
bool ThreadStartsRefused() { return Refusals().load() > 0; }

bool TryStartThread(std::thread& out, std::function<void()> work, const char* name)
{
    if (out.joinable() || ThreadStartsRefused()) return false;
    try {
        out = std::thread(std::move(work));
    } catch (const std::system_error&) {
        return false;
    }
    if (name) pthread_setname_np(out.native_handle(), name);
    return true;
}

bool TryStartQThread(QThread& thread)
{
    if (thread.isRunning() || ThreadStartsRefused()) return false;
    // QThread::start only warns when pthread_create fails; the thread then neither runs nor
    // finishes. One that ran to its end already is finished.
    thread.start();
    return thread.isRunning() || thread.isFinished();
}

}   // namespace qm
