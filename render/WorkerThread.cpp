#include "render/WorkerThread.h"

#include "platform/Threads.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cxxabi.h>
#include <exception>
#include <set>
#include <typeinfo>
#include <utility>

namespace qm {

namespace {

// Touched only on the UI thread: workers are created there and deleted there (deleteLater).
std::set<TWorkerThread*>& Registry()
{
    static std::set<TWorkerThread*> alive;
    return alive;
}

QString CurrentExceptionTypeName()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return QStringLiteral("Exception");
    int status = 0;
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    const QString text = QString::fromUtf8(status == 0 && name ? name : type->name());
    std::free(name);
    return text;
}

}   // namespace

// The step being handed over. It is the worker's own member, not an argument of the queued
// call: Qt carries a call's arguments (and a functor's captures) across threads inside
// libQt6Core, where race checkers cannot see the hand-over, while the `handed`/`returned` pair
// states the order of both sides where they can.
struct TWorkerThread::StepCall {
    const std::function<void()>* step = nullptr;
    std::exception_ptr error;
    bool ran = false;
    std::atomic<bool> handed{false}, returned{false};
};

TWorkerThread::TWorkerThread(RunHost& host) : host_(&host), call_(std::make_unique<StepCall>())
{
    Registry().insert(this);
    // `this` lives on the UI thread, so the completion is queued there when the run's thread ends.
    connect(this, &QThread::finished, this, &TWorkerThread::Complete, Qt::QueuedConnection);
}

TWorkerThread::~TWorkerThread() { Registry().erase(this); }

std::vector<TWorkerThread*> TWorkerThread::Alive() { return {Registry().begin(), Registry().end()}; }

void TWorkerThread::Start()
{
    if (TryStartQThread(*this)) return;
    // The system refused the thread (a process limit): the run ends as failed, through the
    // same completion as any other end, and the window goes on.
    hasFatal_ = true;
    fatalMessage_ = QStringLiteral("Cannot start the run: the system refused a new thread");
    QMetaObject::invokeMethod(this, &TWorkerThread::Complete, Qt::QueuedConnection);
}

void TWorkerThread::Terminate()
{
    QMutexLocker lock(&sleepMutex_);
    terminated_.store(true, std::memory_order_release);
    sleepWake_.wakeAll();
}

void TWorkerThread::run()
{
    try {
        Execute();
    } catch (const std::exception& e) {
        hasFatal_ = true;
        fatalMessage_ = QString::fromUtf8(e.what());
    } catch (...) {
        hasFatal_ = true;
        fatalForeign_ = true;
        fatalMessage_ = CurrentExceptionTypeName();
    }
    ranToEnd_.store(true, std::memory_order_release);
}

void TWorkerThread::Complete()
{
    // The thread has finished; the completion handler still sees the whole worker.
    (void)ranToEnd_.load(std::memory_order_acquire);
    if (OnTerminate) {
        try {
            OnTerminate(this);
        } catch (...) {
            // The handler reports its own failures; nothing may keep the worker alive.
        }
    }
    deleteLater();
}

void TWorkerThread::Synchronize(const std::function<void()>& step)
{
    StepCall& call = *call_;
    call.step = &step;
    call.error = nullptr;
    call.ran = false;
    call.handed.store(true, std::memory_order_release);
    const bool posted = QMetaObject::invokeMethod(this, "RunStep", Qt::BlockingQueuedConnection);
    (void)call.returned.load(std::memory_order_acquire);
    // A step dropped unrun (the application is going away) counts as a stop request.
    if (!posted || !call.ran) Terminate();
    std::exception_ptr error = std::exchange(call.error, nullptr);
    if (error) std::rethrow_exception(error);
}

void TWorkerThread::RunStep()
{
    StepCall& call = *call_;
    (void)call.handed.load(std::memory_order_acquire);
    call.ran = true;
    if (!host_ || host_->Closing()) {
        Terminate();
    } else {
        try {
            (*call.step)();
        } catch (...) {
            call.error = std::current_exception();
        }
    }
    call.returned.store(true, std::memory_order_release);
}

void TWorkerThread::SleepUnlessTerminated(int ms)
{
    QDeadlineTimer deadline(std::clamp(ms, 0, 5000));
    QMutexLocker lock(&sleepMutex_);
    while (!Terminated() && !deadline.hasExpired()) sleepWake_.wait(&sleepMutex_, deadline);
}

}   // namespace qm
