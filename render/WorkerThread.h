#pragma once
// The frame every background run shares: a self-owning QThread, created suspended, that hands
// steps to the UI thread and waits for them, reads a stop request only where its run says, keeps
// what escaped its run, and is deleted right after its completion handler ran.
#include "render/RunHost.h"

#include <QMutex>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace qm {

class TWorkerThread : public QThread {
    Q_OBJECT
public:
    // Workers are always created suspended; the start site attaches OnTerminate, then Start().
    explicit TWorkerThread(RunHost& host);
    ~TWorkerThread() override;

    // Runs on the UI thread after the run ended, with the worker as sender, before deletion.
    std::function<void(TWorkerThread* sender)> OnTerminate;

    // Starts the run; when the system grants no thread, the run ends at once as failed.
    void Start();
    // Sets the stop request and returns at once (also ends a sleep in SleepUnlessTerminated).
    void Terminate();
    bool Terminated() const { return terminated_.load(std::memory_order_acquire); }

    // What escaped the run: set once the run ended by an exception.
    bool HasFatalException() const { return hasFatal_; }
    QString FatalException() const { return fatalMessage_; }
    // True when what escaped was not a std::exception (the message is then its type name).
    bool FatalIsForeign() const { return fatalForeign_; }

    // Workers created and not yet deleted (UI thread only).
    static std::vector<TWorkerThread*> Alive();

protected:
    virtual void Execute() = 0;

    // Runs `step` on the UI thread and blocks until it returned; its exception is raised again
    // here. Once the host is closing or gone the step is dropped and a stop is requested.
    void Synchronize(const std::function<void()>& step);
    // Sleeps `ms` milliseconds (clamped to 0..5000) unless a stop request arrives first.
    void SleepUnlessTerminated(int ms);
    RunHost& Host() const { return *host_; }   // touch only inside steps

public:
    // The host this worker serves, or null once it is gone (UI thread only).
    RunHost* Owner() const { return host_.data(); }

private:
    struct StepCall;
    void run() override;
    void Complete();
    // The UI-thread side of Synchronize, running the step in call_.
    Q_INVOKABLE void RunStep();

    QPointer<RunHost> host_;           // null once it is gone
    std::unique_ptr<StepCall> call_;   // the step being handed over (one at a time: Synchronize blocks)
    std::atomic<bool> terminated_{false};
    QMutex sleepMutex_;
    QWaitCondition sleepWake_;
    // Set last by run(), read first by Complete(): the completion reaches the UI thread through
    // Qt's queue, where race checkers cannot see the hand-over of what run() wrote.
    std::atomic<bool> ranToEnd_{false};
    bool hasFatal_ = false;
    bool fatalForeign_ = false;
    QString fatalMessage_;
};

}   // namespace qm
