#pragma once
// Makes strip thumbnails on a few threads of its own, off the UI thread (on it, one a turn of
// the event loop, when the system grants no thread). The owner hands in
// an ordered list of jobs (most wanted first) and may replace the not-yet-started ones at
// any time; finished thumbnails come back on the owner's thread.
#include "platform/Bitmap.h"
#include "platform/SharedThumbnails.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace qm {

struct ThumbJob {
    quint64 id = 0;                         // the owner's key for the entry
    QString path;                           // decoded when `source` is empty
    std::shared_ptr<const Bitmap> source;   // a picture in memory instead of the file
    QSize box{150, 100};
    // Index of the desktop's shared size folder the thumbnail is looked up in and written to
    // (SharedFolderFor of the box), or -1 to leave the shared cache alone.
    int sharedFolder = -1;
};

struct ThumbResult {
    quint64 id = 0;
    QImage image;            // RGB32, fitted into the box; null when the picture failed
    bool broken = false;     // the file could not be decoded
    bool tooLarge = false;   // refused before decoding: the header claims too many pixels
    bool shared = false;     // taken from the desktop's shared cache, nothing decoded
};

// What the shared cache is to get once the thumbnail is on its way to the screen.
struct SharedThumbWrite {
    SharedSource source;   // invalid: nothing to write
    QImage image;          // the entry for `folder`, or null with `failure`
    int folder = -1;
    QSize original;
    bool failure = false;   // the file could not be read: a fail entry
    void Run() const;
};

// Decodes (or takes) the picture and scales it into the box with area filtering; a
// transparent picture is laid on white. Runs on any thread.
// With a shared folder in the job, a valid shared entry is taken instead of decoding, and a
// fail entry stands for a broken file; what the cache should get is left in `write`.
ThumbResult MakeStripThumbnail(const ThumbJob& job, SharedThumbWrite* write = nullptr);
// The scaling half of it, for pictures already in memory.
QImage FitThumbnailImage(const Bitmap& picture, QSize box);
QImage FitThumbnailImage(const QImage& picture, QSize box);

class ThumbLoader : public QObject {
    Q_OBJECT
public:
    // What a runner makes of a job; MakeStripThumbnail unless another is given (tests).
    using Maker = std::function<ThumbResult(const ThumbJob&, SharedThumbWrite*)>;
    explicit ThumbLoader(int threads, QObject* parent = nullptr, Maker maker = {});
    // Drops the queue and waits a short while for the jobs in flight; results of those are
    // never delivered. The runners done by then are joined; any other is left to be joined
    // when the application ends (LeaveThreadForExit), never detached.
    ~ThumbLoader() override;

    // Called on the owner's thread for every finished job that was not cancelled.
    std::function<void(ThumbResult&)> OnLoaded;

    // Queues jobs behind the ones already waiting.
    void Submit(std::vector<ThumbJob> jobs);
    // Removes every job not yet started and returns their ids. Jobs in flight still finish.
    std::vector<quint64> TakePending();
    int ThreadCount() const;
    void SetThreadCount(int threads);

    struct Shared;

private:
    void StartRunners();
    // Makes one waiting job on the owner's thread, when no thread could be had.
    Q_INVOKABLE void RunOneHere();
    // Hands the finished jobs to OnLoaded, in the order they finished.
    Q_INVOKABLE void DeliverLoaded();

    // Joins the runners that have given back their slot.
    void JoinEnded();

    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> runners_;   // owner's thread only
};

}   // namespace qm
