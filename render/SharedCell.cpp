#include "render/SharedCell.h"

#include "platform/SharedThumbnails.h"

#include "platform/ThreadPriority.h"
#include "platform/Threads.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace qm {

bool SharedCellPicture(const QString& path, const FileFacts& stamp, int boxWidth, int boxHeight, CellPicture& out)
{
    if (!SharedThumbnailsEnabled() || !stamp.regular || boxWidth < 1 || boxHeight < 1) return false;
    const SharedThumbnail hit = LookupSharedThumbnail(SharedSourceFrom(path, stamp), QSize(boxWidth, boxHeight));
    if (hit.image.isNull()) return false;
    out.picture = Bitmap::FromImage(hit.image);
    if (out.picture.IsEmpty()) return false;
    if (!hit.original.isEmpty()) {
        out.originalWidth = hit.original.width();
        out.originalHeight = hit.original.height();
    } else {
        // A thumbnail of a larger picture whose size the entry does not say: any size far
        // beyond the thumbnail's, in its proportions, makes the decode cache ask for the
        // resolution of a fit and no more.
        const int w = out.picture.Width(), h = out.picture.Height();
        const double k = double(1 << 16) / std::max(w, h);
        out.originalWidth = std::max(1, int(w * k));
        out.originalHeight = std::max(1, int(h * k));
    }
    return true;
}

int SharedFolderForDecoded(QSize decoded, QSize fullSize)
{
    const int longer = std::max(decoded.width(), decoded.height());
    int folder = -1;
    for (int f = 0; f < int(std::size(kSharedThumbFolders)); ++f)
        if (kSharedThumbFolders[f].side <= longer) folder = f;
    if (folder < 0 && longer > 0 && decoded == fullSize) folder = 0;
    return folder;
}

namespace {

// Entries are encoded and written by one thread of the lowest priority (nice 19), after the
// cells of a run rather than among them: a run's first render costs what it did without them. What waits
// is bounded; past that an entry is left out (the next visit decodes that photo again).
class EntryWriter {
public:
    static EntryWriter& Instance()
    {
        static EntryWriter* writer = new EntryWriter;   // never destroyed: its thread may still run
        return *writer;
    }
    void Add(SharedSource source, QImage image, int folder, QSize original)
    {
        std::unique_lock lock(mutex_);
        const size_t bytes = size_t(image.sizeInBytes());
        if (queuedBytes_ + bytes > kMaxQueued) return;
        if (!started_) {
            std::thread thread;
            started_ = TryStartThread(
                thread, [this] { Loop(); }, "qm-entries");
            if (started_) thread.detach();
        }
        if (!started_) {
            // No thread to be had: the entry is written here, as before there was a writer.
            lock.unlock();
            WriteSharedThumbnail(source, image, folder, original);
            return;
        }
        queuedBytes_ += bytes;
        queue_.push_back({std::move(source), std::move(image), folder, original});
        changed_.notify_all();
    }
    void Flush(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [this] { return queue_.empty() && writing_ == 0; })) {
            queue_.clear();   // left out: the next visit decodes those photos again
            queuedBytes_ = 0;
            changed_.wait(lock, [this] { return writing_ == 0; });   // one entry, being written
        }
    }

private:
    struct Job {
        SharedSource source;
        QImage image;
        int folder;
        QSize original;
    };
    static constexpr size_t kMaxQueued = size_t(48) << 20;

    void Loop()
    {
        // The weakest nice value rather than the idle class: on a machine kept busy by other
        // programs an idle-class thread might never get to write.
        RunAsBackground();
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 19);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !queue_.empty(); });
            Job job = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= size_t(job.image.sizeInBytes());
            ++writing_;
            lock.unlock();
            WriteSharedThumbnail(job.source, job.image, job.folder, job.original);
            job.image = QImage();
            lock.lock();
            --writing_;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    size_t queuedBytes_ = 0;
    int writing_ = 0;
    bool started_ = false;
};

void WriteCellEntry(const QString& path, const FileFacts& stamp, const DecodeResult& decoded)
{
    if (!stamp.regular || decoded.picture.IsEmpty()) return;
    const QSize size(decoded.picture.Width(), decoded.picture.Height());
    const int folder = SharedFolderForDecoded(size, decoded.fullSize);
    if (folder < 0) return;
    SharedSource source = SharedSourceFrom(path, stamp);
    // A copy of its own: the decoded picture goes on to the cell.
    QImage entry = ScaleForSharedFolder(decoded.picture.View(), kSharedThumbFolders[folder].side).copy();
    EntryWriter::Instance().Add(std::move(source), std::move(entry), folder, decoded.fullSize);
}

}   // namespace

void FlushSharedCellEntries(std::chrono::milliseconds limit) { EntryWriter::Instance().Flush(limit); }

DecodeResult DecodeCell(const QString& path, const FileFacts& facts, QSize box, bool writeShared)
{
    CellPicture shared;
    if (!SharedCellPicture(path, facts, box.width(), box.height(), shared)) {
        // A box smaller than its size folder's side (a tile) is decoded for that side, so that
        // the picture fills the entry as it is: the reader's shrink-on-load scale is the same
        // for both, and the thumbnail's own fit takes the picture down to the box.
        QSize decodeBox = box;
        const int folder = SharedFolderFor(box);
        if (writeShared && SharedThumbnailsEnabled() && folder >= 0 && folder <= 1) {
            const int side = kSharedThumbFolders[folder].side;
            decodeBox = decodeBox.expandedTo(QSize(side, side));
        }
        DecodeResult decoded = Decode(DecodeRequest::File(path, DecodePurpose::Cell, decodeBox));
        if (writeShared && decoded.Ok() && SharedThumbnailsEnabled()) WriteCellEntry(path, facts, decoded);
        return decoded;
    }
    DecodeResult result;
    result.status = DecodeStatus::Ok;
    result.picture = std::move(shared.picture);
    result.fullSize = QSize(shared.originalWidth, shared.originalHeight);
    result.facts = facts;
    return result;
}

}   // namespace qm
