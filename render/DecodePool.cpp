#include "render/DecodePool.h"

#include "platform/ThreadPriority.h"
#include "render/PreparedCanvas.h"

#include "platform/Threads.h"

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <pthread.h>

namespace qm {

namespace {

thread_local const void* t_cellOwner = nullptr;

// How often a run waiting for a cell looks at its stop request.
constexpr auto kStopPoll = std::chrono::milliseconds(10);

// How long the pool stays idle before the memory its cells used goes back to the system. A
// run's threads each leave their malloc arena holding what its cells used (the trim threshold
// below keeps it for the next run): tens of MB a thread. Spinner clicks follow each other
// closer than this, so re-layouts keep the memory warm; a finished sheet gives it back.
constexpr auto kTrimAfter = std::chrono::milliseconds(1500);

}   // namespace

const void* CellOwner() { return t_cellOwner; }

DecodePool::DecodePool(int threads, Priority priority) : priority_(priority), count_(std::max(1, threads))
{
    // Cells (about 100 kB to 1 MB) and canvases (tens of MB) are allocated and freed all the
    // time by many threads at once. Left to malloc's defaults, each is mapped anew and unmapped
    // after: page faults, and a TLB shootdown across every thread of the process per unmap,
    // which made a re-layout of 200 photos take half as long again. Blocks up to 32 MB come
    // from the heap instead, and up to 128 MB of freed heap is kept for reuse.
    // At most 4 malloc arenas: by default each of the pool's threads gets one of its own, and
    // what a thread's arena held at its peak stayed mapped after the run even through
    // malloc_trim (a 50-photo PNG sheet left 223 MB resident; with 4 arenas 82 MB, 2 arenas
    // 76 MB, at no difference in run time that the shared machine could show).
    static const bool tuned = [] {
        mallopt(M_ARENA_MAX, 4);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 128 << 20);
        return true;
    }();
    (void)tuned;
    // The threads the system grants serve; with none at all, a run makes the cell it waits for
    // on its own thread (Take).
    threads_.resize(size_t(count_));
    int started = 0;
    while (started < count_ &&
           TryStartThread(
               threads_[size_t(started)], [this] { Serve(); }, "qm-cells"))
        ++started;
    threads_.resize(size_t(started));
    {
        std::lock_guard lock(mutex_);
        serving_ = started;
    }
}

DecodePool::~DecodePool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
}

int DecodePool::DefaultAhead(int boxWidth, int boxHeight) const
{
    const size_t cellBytes = size_t(std::max(1, boxWidth)) * size_t(std::max(1, boxHeight)) * 3;
    const size_t byBytes = kAheadBytes / cellBytes;
    return int(std::clamp<size_t>(byBytes, size_t(kAheadThreads * Threads()), 512));
}

bool DecodePool::TrimDue() const { return usedSinceTrim_ && !trimWaiting_ && running_ == 0 && batches_.empty(); }

int DecodePool::Trims() const { return trims_.load(); }

void DecodePool::NoteMemoryUse()
{
    {
        std::lock_guard lock(mutex_);
        usedSinceTrim_ = true;
    }
    work_.notify_one();
}

int DecodePool::Running() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

bool DecodePool::Pick(CellBatch** batch, int* index)
{
    const int threads = Threads();
    const bool withinBudget = readyBytes_ < kReadyBudget;
    CellBatch* newest = nullptr;
    for (auto it = batches_.rbegin(); it != batches_.rend(); ++it) {
        CellBatch* b = *it;
        if (!b->Startable(withinBudget)) continue;
        if (!newest) {
            newest = b;
            continue;
        }
        // Another run waits too: the newest leaves it one thread.
        if (newest->running_ < threads - 1) break;
        newest = b;
        break;
    }
    if (!newest) return false;
    *batch = newest;
    *index = newest->nextStart_++;
    return true;
}

void DecodePool::Serve()
{
    // Cells are long CPU-bound work: as batch threads they never preempt the UI thread (or
    // each other) when they wake, and the decoder's helper threads they start inherit that.
    // Beside a window they also run at a lower priority, so that the UI thread gets a core at
    // once when an input comes, however busy the machine.
    if (priority_ == Priority::Background) {
        RunAsBackground();
    } else {
        sched_param batch{};
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
    }

    std::unique_lock lock(mutex_);
    for (;;) {
        CellBatch* batch = nullptr;
        int index = 0;
        while (!stopping_ && !Pick(&batch, &index)) {
            if (!TrimDue()) {
                work_.wait(lock);
                continue;
            }
            // One thread waits out the idle time; a cell to make wakes it first.
            trimWaiting_ = true;
            const bool quiet = work_.wait_for(lock, kTrimAfter) == std::cv_status::timeout;
            trimWaiting_ = false;
            if (quiet && TrimDue()) {
                usedSinceTrim_ = false;
                lock.unlock();
                PreparedCanvas::DropSpare();
                malloc_trim(0);
                ++trims_;
                lock.lock();
            }
        }
        if (stopping_) return;

        Make(lock, batch, index);
    }
}

void DecodePool::Make(std::unique_lock<std::mutex>& lock, CellBatch* batch, int index)
{
    CellBatch::Cell& cell = batch->cells_[size_t(index)];
    cell.state = CellBatch::State::Running;
    ++batch->running_;
    ++running_;
    const QString path = batch->files_.at(index);
    lock.unlock();

    Bitmap picture;
    std::exception_ptr error;
    const void* const outer = t_cellOwner;
    t_cellOwner = batch->owner_;
    try {
        batch->makeCell_(picture, path, batch->boxWidth_, batch->boxHeight_);
    } catch (...) {
        error = std::current_exception();
    }
    t_cellOwner = outer;

    lock.lock();
    // The batch stays alive while one of its cells runs (its destructor waits for that).
    if (cell.state == CellBatch::State::Running && (batch->cancelled_ || index < batch->cursor_)) {
        cell.state = CellBatch::State::Dropped;   // passed by or cancelled while it was made
    } else if (cell.state == CellBatch::State::Running) {
        cell.state = CellBatch::State::Done;
        cell.picture = std::move(picture);
        cell.error = error;
        readyBytes_ += cell.picture.ByteSize();
    }
    --batch->running_;
    --running_;
    usedSinceTrim_ = true;
    done_.notify_all();
}

CellBatch::CellBatch(DecodePool& pool, CellMaker makeCell, const QStringList& files, int boxWidth, int boxHeight,
                     const void* owner, int ahead)
    : pool_(pool), makeCell_(std::move(makeCell)), files_(files), boxWidth_(boxWidth), boxHeight_(boxHeight),
      owner_(owner), ahead_(ahead > 0 ? ahead : pool.DefaultAhead(boxWidth, boxHeight)), cells_(size_t(files.size()))
{
    {
        std::lock_guard lock(pool_.mutex_);
        pool_.batches_.push_back(this);
    }
    pool_.work_.notify_all();
}

CellBatch::~CellBatch()
{
    std::unique_lock lock(pool_.mutex_);
    CancelLocked();
    pool_.done_.wait(lock, [this] { return running_ == 0; });
    CancelLocked();
    pool_.batches_.erase(std::find(pool_.batches_.begin(), pool_.batches_.end(), this));
    pool_.work_.notify_all();
}

bool CellBatch::Startable(bool withinBudget) const
{
    if (cancelled_ || nextStart_ >= int(cells_.size())) return false;
    return nextStart_ == cursor_ || (withinBudget && nextStart_ < cursor_ + ahead_);
}

void CellBatch::Drop(Cell& cell)
{
    if (cell.state == State::Running) return;   // its thread finds it no longer wanted
    if (cell.state == State::Done) pool_.readyBytes_ -= cell.picture.ByteSize();
    cell.state = State::Dropped;
    cell.picture = Bitmap();
    cell.error = nullptr;
}

void CellBatch::CancelLocked()
{
    cancelled_ = true;
    for (Cell& cell : cells_) Drop(cell);
}

void CellBatch::Cancel()
{
    {
        std::lock_guard lock(pool_.mutex_);
        CancelLocked();
    }
    pool_.work_.notify_all();   // the bytes it held may let other runs go on
}

bool CellBatch::Advance(int index)
{
    if (index <= cursor_) return false;
    // Cells the run passed by (files gone since the listing) are not made any more.
    for (int k = cursor_; k < index; ++k) Drop(cells_[size_t(k)]);
    cursor_ = index;
    nextStart_ = std::max(nextStart_, cursor_);
    return true;
}

void CellBatch::Hand(std::unique_lock<std::mutex>& lock, int index, Bitmap& out)
{
    Cell& cell = cells_[size_t(index)];
    const bool wasOverBudget = pool_.readyBytes_ >= DecodePool::kReadyBudget;
    pool_.readyBytes_ -= cell.picture.ByteSize();
    out = std::move(cell.picture);
    cell.picture = Bitmap();
    const std::exception_ptr error = cell.error;
    cell.error = nullptr;
    cell.state = State::Dropped;
    cursor_ = index + 1;
    lock.unlock();
    // One more cell of this run may start now: one thread is enough (waking them all for
    // every cell taken kept the pool's lock busy through a re-layout), unless the bytes held
    // back every run's cells until now.
    if (wasOverBudget) pool_.work_.notify_all();
    else pool_.work_.notify_one();
    if (error) std::rethrow_exception(error);
}

bool CellBatch::Take(int index, Bitmap& out, const std::function<bool()>& stopped)
{
    std::unique_lock lock(pool_.mutex_);
    if (index < 0 || index >= int(cells_.size()) || cancelled_) return false;
    if (Advance(index)) pool_.work_.notify_all();

    Cell& cell = cells_[size_t(index)];
    while (cell.state != State::Done) {
        if (stopped && stopped()) {
            CancelLocked();
            lock.unlock();
            pool_.work_.notify_all();
            return false;
        }
        if (cell.state == State::Dropped) return false;
        if (pool_.serving_ == 0 && cell.state == State::Waiting) {
            // No pool thread to be had: the run makes its cell itself.
            nextStart_ = std::max(nextStart_, index + 1);
            pool_.Make(lock, this, index);
            continue;
        }
        pool_.done_.wait_for(lock, kStopPoll);
    }
    Hand(lock, index, out);
    return true;
}

bool CellBatch::TakeIfReady(int index, Bitmap& out)
{
    std::unique_lock lock(pool_.mutex_);
    if (index < 0 || index >= int(cells_.size()) || cancelled_) return false;
    const bool moved = Advance(index);
    if (cells_[size_t(index)].state != State::Done) {
        lock.unlock();
        if (moved) pool_.work_.notify_all();
        return false;
    }
    Hand(lock, index, out);
    return true;
}

}   // namespace qm
