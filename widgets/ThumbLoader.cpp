#include "widgets/ThumbLoader.h"

#include "imaging/decode/Decode.h"
#include "platform/StripLayout.h"
#include "platform/ThreadPriority.h"
#include "platform/Threads.h"

#include <QPainter>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qm {

QImage FitThumbnailImage(const Bitmap& picture, QSize box)
{
    if (picture.IsEmpty()) return QImage();
    QImage src;
    if (picture.HasAlpha()) {
        // Lay the picture on the strip's white so transparent parts do not turn black.
        src = QImage(picture.Width(), picture.Height(), QImage::Format_RGB32);
        for (int y = 0; y < picture.Height(); ++y) {
            const uint8_t* rgb = picture.ScanLine(y);
            const uint8_t* a = picture.AlphaLine(y);
            QRgb* out = reinterpret_cast<QRgb*>(src.scanLine(y));
            for (int x = 0; x < picture.Width(); ++x) {
                const int k = a[x];
                auto mix = [k](int c) { return (c * k + 255 * (255 - k) + 127) / 255; };
                out[x] = qRgb(mix(rgb[3 * x]), mix(rgb[3 * x + 1]), mix(rgb[3 * x + 2]));
            }
        }
    } else {
        src = picture.View();   // read-only view; every path below makes a new image
    }
    const QSize target = FitIntoBox(src.width(), src.height(), box.width(), box.height());
    if (target.isEmpty()) return QImage();
    // Qt's smooth scaling averages whole source areas when it shrinks: no aliasing.
    QImage out = target == src.size()
        ? src.convertToFormat(QImage::Format_RGB32)
        : src.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    if (out.constBits() == src.constBits()) out = out.copy();
    return out;
}

QImage FitThumbnailImage(const QImage& picture, QSize box)
{
    if (picture.isNull()) return QImage();
    const QSize target = FitIntoBox(picture.width(), picture.height(), box.width(), box.height());
    if (target.isEmpty()) return QImage();
    QImage out =
        target == picture.size() ? picture : picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (out.hasAlphaChannel()) {
        // On the strip's white, as a decoded picture is.
        QImage flat(out.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, out);
        p.end();
        return flat;
    }
    return out.convertToFormat(QImage::Format_RGB32);
}

void SharedThumbWrite::Run() const
{
    if (!source.Valid()) return;
    if (failure) {
        WriteSharedFailure(source);
    } else if (!image.isNull()) {
        WriteSharedThumbnail(source, image, folder, original);
    }
}

ThumbResult MakeStripThumbnail(const ThumbJob& job, SharedThumbWrite* write)
{
    ThumbResult r;
    r.id = job.id;
    if (job.source) {
        r.image = FitThumbnailImage(*job.source, job.box);
        r.broken = r.image.isNull();
        return r;
    }
    const bool useShared =
        job.sharedFolder >= 0 && job.sharedFolder < int(std::size(kSharedThumbFolders)) && SharedThumbnailsEnabled();
    // Stat'ed before decoding: a file changed meanwhile gets an entry that is already stale.
    const SharedSource source = useShared ? SharedSourceOf(job.path) : SharedSource();
    if (source.Valid()) {
        const SharedThumbnail hit = LookupSharedThumbnail(source, job.box);
        if (!hit.image.isNull()) {
            r.image = FitThumbnailImage(hit.image, job.box);
            r.shared = !r.image.isNull();
            if (r.shared) return r;
        }
        if (HasSharedFailure(source)) {
            r.broken = true;
            return r;
        }
    }
    const int side = source.Valid() ? kSharedThumbFolders[job.sharedFolder].side : 0;
    // Decoded for the shared entry's size when there is one to write: shrink-on-load makes
    // that about as cheap as the strip's own box.
    const DecodeResult decoded = Decode(DecodeRequest::File(
        job.path, DecodePurpose::Viewer, QSize(std::max(job.box.width(), side), std::max(job.box.height(), side))));
    const Bitmap& picture = decoded.picture;
    if (decoded.Ok()) r.image = FitThumbnailImage(picture, job.box);
    if (r.image.isNull()) {
        r.tooLarge = decoded.status == DecodeStatus::TooLarge;
        r.broken = !r.tooLarge;
    }
    if (write && source.Valid()) {
        write->source = source;
        write->folder = job.sharedFolder;
        if (r.broken) {
            write->failure = true;
        } else if (!r.image.isNull()) {
            write->image = ScaleForSharedFolder(picture.ToImage(), side);
            QSize original = decoded.fullSize;
            const QSize t = write->image.size();
            // Recorded upright, as the thumbnail shows the picture.
            if (!original.isEmpty() && original.width() != original.height() && t.width() != t.height() &&
                (original.width() > original.height()) != (t.width() > t.height()))
                original.transpose();
            write->original = original;
        }
    }
    return r;
}

struct ThumbLoader::Shared {
    std::mutex mutex;
    std::condition_variable idle;   // `running` went down
    std::deque<ThumbJob> pending;
    int running = 0;
    int maxRunning = 1;
    bool cancelled = false;
    bool herePosted = false;          // a job on the owner's thread is queued (no thread to be had)
    std::deque<ThumbResult> loaded;   // finished, not yet handed to OnLoaded
    QObject* receiver = nullptr;      // valid while !cancelled
    ThumbLoader::Maker maker;
    // Runner threads past their last job: all they still do is end, and they can be joined.
    std::vector<std::thread::id> ended;
};

namespace {

// Runs the waiting jobs (only one with `once`) and gives back the slot it was counted in.
// `onThread`: called by a runner thread of its own, which says so when it is done.
void ServeJobs(const std::shared_ptr<ThumbLoader::Shared>& shared, bool once, bool onThread)
{
    for (bool more = true; more; more = !once) {
        ThumbJob job;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->cancelled || shared->pending.empty()) break;
            job = std::move(shared->pending.front());
            shared->pending.pop_front();
        }
        SharedThumbWrite write;
        ThumbResult result = shared->maker ? shared->maker(job, &write) : MakeStripThumbnail(job, &write);
        {
            // Queued under the lock: the owner sets `cancelled` under it before it goes
            // away, so a receiver we post to is still alive. The results travel through
            // this queue, not inside the queued call, which carries nothing: Qt's event
            // queue orders a call only inside libQt6Core, where race checkers cannot see.
            std::lock_guard lock(shared->mutex);
            if (shared->cancelled) continue;
            const bool first = shared->loaded.empty();
            shared->loaded.push_back(std::move(result));
            if (first) QMetaObject::invokeMethod(shared->receiver, "DeliverLoaded", Qt::QueuedConnection);
        }
        // The thumbnail is on its way to the screen; the desktop's copy is written after.
        write.Run();
    }
    std::lock_guard lock(shared->mutex);
    --shared->running;
    if (onThread) shared->ended.push_back(std::this_thread::get_id());
    shared->idle.notify_all();
}

bool Contains(const std::vector<std::thread::id>& ids, std::thread::id id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}   // namespace

ThumbLoader::ThumbLoader(int threads, QObject* parent, Maker maker)
    : QObject(parent), shared_(std::make_shared<Shared>())
{
    shared_->receiver = this;
    shared_->maker = std::move(maker);
    SetThreadCount(threads);
}

ThumbLoader::~ThumbLoader()
{
    std::vector<std::thread::id> ended;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->cancelled = true;
        shared_->pending.clear();
        shared_->loaded.clear();
        shared_->receiver = nullptr;
        // A decode in flight cannot be interrupted. Normally it is one small shrink-on-load
        // decode per thread; a pathological file must not hang the window, so after a while
        // the runners still at work are left to finish on their own.
        shared_->idle.wait_for(lock, std::chrono::seconds(3), [this] { return shared_->running == 0; });
        ended.swap(shared_->ended);
    }
    // Even a runner that is done still has its thread's end to run (the thread-local state of
    // libvips, GLib and Qt goes then), and one still at work decodes with libvips and writes
    // through Qt: neither may be running when the program's end tears those down.
    for (std::thread& runner : runners_) {
        if (Contains(ended, runner.get_id())) {
            runner.join();
            continue;
        }
        const std::thread::id id = runner.get_id();
        LeaveThreadForExit(std::move(runner), [shared = shared_, id] {
            std::lock_guard lock(shared->mutex);
            return Contains(shared->ended, id);
        });
    }
}

void ThumbLoader::JoinEnded()
{
    std::vector<std::thread::id> ended;
    {
        std::lock_guard lock(shared_->mutex);
        ended.swap(shared_->ended);
    }
    if (ended.empty()) return;
    const auto done = [&](std::thread& t) {
        if (!Contains(ended, t.get_id())) return false;
        t.join();
        return true;
    };
    runners_.erase(std::remove_if(runners_.begin(), runners_.end(), done), runners_.end());
}

void ThumbLoader::DeliverLoaded()
{
    std::deque<ThumbResult> loaded;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->cancelled) return;
        loaded.swap(shared_->loaded);
    }
    for (ThumbResult& result : loaded)
        if (OnLoaded) OnLoaded(result);
}

void ThumbLoader::SetThreadCount(int threads)
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->maxRunning = std::max(1, threads);
    }
    StartRunners();
}

int ThumbLoader::ThreadCount() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->maxRunning;
}

void ThumbLoader::Submit(std::vector<ThumbJob> jobs)
{
    if (jobs.empty()) return;
    {
        std::lock_guard lock(shared_->mutex);
        for (auto& j : jobs) shared_->pending.push_back(std::move(j));
    }
    StartRunners();
}

std::vector<quint64> ThumbLoader::TakePending()
{
    std::vector<quint64> ids;
    std::lock_guard lock(shared_->mutex);
    ids.reserve(shared_->pending.size());
    for (const auto& j : shared_->pending) ids.push_back(j.id);
    shared_->pending.clear();
    return ids;
}

void ThumbLoader::StartRunners()
{
    JoinEnded();
    int toStart = 0;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->cancelled) return;
        const int wanted = std::min<int>(shared_->maxRunning, shared_->running + int(shared_->pending.size()));
        toStart = std::max(0, wanted - shared_->running);
        shared_->running += toStart;
    }
    for (int i = 0; i < toStart; ++i) {
        std::thread runner;
        const auto serve = [shared = shared_] {
            RunAsBackground();   // thumbnails never take the UI thread's turn
            ServeJobs(shared, false, true);
        };
        if (TryStartThread(runner, serve, "qm-thumbs")) {
            runners_.push_back(std::move(runner));
            continue;
        }
        std::lock_guard lock(shared_->mutex);
        shared_->running -= toStart - i;
        // No thread to be had and none running: the jobs are made here, one per turn of the
        // event loop, so that the window goes on answering in between.
        if (shared_->running == 0 && !shared_->pending.empty() && !shared_->herePosted) {
            shared_->herePosted = true;
            QMetaObject::invokeMethod(this, "RunOneHere", Qt::QueuedConnection);
        }
        break;
    }
}

void ThumbLoader::RunOneHere()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->herePosted = false;
        if (shared_->cancelled || shared_->pending.empty()) return;
        ++shared_->running;
    }
    ServeJobs(shared_, true, false);
    StartRunners();
}

}   // namespace qm
