#pragma once
// Making the cells of grid and tile runs ahead of their draw steps, on one pool of threads that
// all runs share. A run keeps drawing on its own worker, in its own order; the pool only moves
// the decoding off that one thread, a bounded number of pictures ahead of the draw.
#include "platform/Bitmap.h"
#include "render/RunServices.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qm {

class CellBatch;

class DecodePool {
public:
    // Whose time the cells take: beside a window they run below the UI thread's priority; a
    // program without one (the sheet tool) has nothing to yield to.
    enum class Priority { Background, Normal };
    explicit DecodePool(int threads, Priority priority = Priority::Background);
    ~DecodePool();
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    // The threads asked for; the system may grant fewer (none: runs make their cells themselves).
    int Threads() const { return count_; }
    // How far a run's cells of boxWidth x boxHeight are made ahead of its draw when it does not
    // say: four times the threads, and small cells (a tile) further, up to kAheadBytes, so that
    // a re-layout's cells are ready while the canvas is made. With only twice the threads, one
    // photo decoding slowly (its core shared with other work) held the draw, and with it the
    // window, while the other threads ran dry: a 50-photo grid lost 10 to 20 ms of its threads
    // that way. The ready budget bounds the bytes all the same.
    static constexpr int kAheadThreads = 4;
    static constexpr size_t kAheadBytes = size_t(16) << 20;
    int DefaultAhead(int boxWidth, int boxHeight) const;
    // Made cells not yet taken, over all runs, stay below this many bytes, except that the
    // cell a run waits for is always made (so every run goes on). Many runs blocked behind
    // each other's draw steps (a held spinner) would otherwise each hold a window of cells.
    static constexpr size_t kReadyBudget = size_t(64) << 20;
    // Cells being made now, over all runs (for tests and benchmarks).
    int Running() const;
    // Times the pool gave the memory of its cells back after a quiet spell (malloc_trim).
    int Trims() const;
    // A run took memory that the next quiet spell should give back (a canvas kept spare),
    // even when it made no cells.
    void NoteMemoryUse();

private:
    friend class CellBatch;
    void Serve();
    // Under the lock: the next cell to make, newest run first, but a run takes the last free
    // thread only when no other run has a cell waiting.
    bool Pick(CellBatch** batch, int* index);
    // Under the lock: cells were made since the last trim and nothing runs or waits to.
    bool TrimDue() const;
    // Under the lock (given up while the cell is made): makes cell `index` of `batch`.
    void Make(std::unique_lock<std::mutex>& lock, CellBatch* batch, int index);

    mutable std::mutex mutex_;
    std::condition_variable work_;      // a cell became startable, or the pool stops
    std::condition_variable done_;      // a cell was made
    std::vector<CellBatch*> batches_;   // in the order they were opened
    int running_ = 0;
    size_t readyBytes_ = 0;
    bool stopping_ = false;
    bool usedSinceTrim_ = false;
    bool trimWaiting_ = false;
    std::atomic<int> trims_{0};
    const Priority priority_;
    const int count_;   // fixed before the first thread starts (they read it while others start)
    int serving_ = 0;   // the threads the system granted; none: each run makes its own cells
    std::vector<std::thread> threads_;
};

// The cells of one run: `files` in the run's order, each made for boxWidth x boxHeight by
// `makeCell` on the pool, at most `ahead` cells past the one the run is waiting for.
class CellBatch {
public:
    // `owner` names the run (CellOwner() returns it inside the cell maker).
    CellBatch(DecodePool& pool, CellMaker makeCell, const QStringList& files, int boxWidth, int boxHeight,
              const void* owner, int ahead = 0);
    // Cancels the cells not started and waits for those being made.
    ~CellBatch();
    CellBatch(const CellBatch&) = delete;
    CellBatch& operator=(const CellBatch&) = delete;

    // Waits for cell `index` and moves it into `out`; raises what making it raised. Cells
    // before `index` that were not taken are dropped. Once `stopped` returns true (looked at
    // while waiting) the batch is cancelled and false returned.
    bool Take(int index, Bitmap& out, const std::function<bool()>& stopped);
    // Take without waiting: false at once when cell `index` is not made yet (it stays wanted;
    // cells before it are dropped as by Take).
    bool TakeIfReady(int index, Bitmap& out);
    // Drops every cell not started; those being made finish and are thrown away.
    void Cancel();

    int Size() const { return int(cells_.size()); }

private:
    friend class DecodePool;
    enum class State { Waiting, Running, Done, Dropped };
    struct Cell {
        State state = State::Waiting;
        Bitmap picture;
        std::exception_ptr error;
    };
    // Under the pool's lock.
    bool Startable(bool withinBudget) const;
    void CancelLocked();
    void Drop(Cell& cell);
    // Moves the finished cell `index` out (the lock is given up first); raises its error.
    void Hand(std::unique_lock<std::mutex>& lock, int index, Bitmap& out);
    // Drops the cells before `index` and makes it the one the run waits for; true when the
    // run moved on (cells past the old window may start).
    bool Advance(int index);

    DecodePool& pool_;
    const CellMaker makeCell_;
    const QStringList files_;
    const int boxWidth_, boxHeight_;
    const void* const owner_;
    const int ahead_;
    std::vector<Cell> cells_;
    int cursor_ = 0;      // the cell the run waits for next
    int nextStart_ = 0;   // the first cell not started yet
    int running_ = 0;
    bool cancelled_ = false;
};

// Inside the cell maker on a pool thread: the owner of the batch the cell belongs to
// (null on any other thread).
const void* CellOwner();

}   // namespace qm
