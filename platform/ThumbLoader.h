#pragma once
// Makes strip thumbnails on a small pool of its own, off the UI thread. The owner hands in
// an ordered list of jobs (most wanted first) and may replace the not-yet-started ones at
// any time; finished thumbnails come back on the owner's thread.
#include "platform/Bitmap.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QThreadPool;

namespace qm {

struct ThumbJob {
    quint64 id = 0;                          // the owner's key for the entry
    QString path;                            // decoded when `source` is empty
    std::shared_ptr<const Bitmap> source;    // a picture in memory instead of the file
    QSize box{150, 100};
};

struct ThumbResult {
    quint64 id = 0;
    QImage image;          // RGB32, fitted into the box; null when the picture failed
    bool broken = false;   // the file could not be decoded
    bool tooLarge = false; // refused before decoding: the header claims too many pixels
};

// Decodes (or takes) the picture and scales it into the box with area filtering; a
// transparent picture is laid on white. Runs on any thread.
ThumbResult MakeStripThumbnail(const ThumbJob& job);
// The scaling half of it, for pictures already in memory.
QImage FitThumbnailImage(const Bitmap& picture, QSize box);

class ThumbLoader : public QObject {
    Q_OBJECT
public:
    explicit ThumbLoader(int threads, QObject* parent = nullptr);
    // Drops the queue and waits a short while for the jobs in flight; results of those are
    // never delivered.
    ~ThumbLoader() override;

    // Called on the owner's thread for every finished job that was not cancelled.
    std::function<void(ThumbResult&)> OnLoaded;

    // Queues jobs behind the ones already waiting.
    void Submit(std::vector<ThumbJob> jobs);
    // Removes every job not yet started and returns their ids. Jobs in flight still finish.
    std::vector<quint64> TakePending();
    int ThreadCount() const;
    void SetThreadCount(int threads);
    // Whether a job is waiting or running.
    bool Busy() const;

private:
    struct Shared;
    class Runner;
    void StartRunners();

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QThreadPool> pool_;
};

} // namespace qm
