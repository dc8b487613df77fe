#include "platform/Threads.h"

#include <QThread>
#include <atomic>
#include <pthread.h>
#include <system_error>

namespace qm {

namespace {

std::atomic<int>& Refusals()
{
    static std::atomic<int> n{0};
    return n;
}

}   // namespace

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
