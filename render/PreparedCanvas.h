#pragma once
// A run's canvas, allocated and filled on the worker thread so that the canvas step on the UI
// thread only swaps it into the viewer: a large white canvas costs the event loop nothing, and
// the picture it replaces is freed on the worker too. Canvases prepared ahead by all runs
// together stay within a byte budget (a held spinner starts hundreds of runs); past it a
// canvas is allocated in the step itself, as it would be without preparing, unless it is the
// only one waiting.
#include "platform/Bitmap.h"

#include <QRgb>
#include <atomic>
#include <cstdint>
#include <functional>

namespace qm {

class PreparedCanvas {
public:
    static constexpr int64_t kBudget = int64_t(256) << 20;

    PreparedCanvas() = default;
    ~PreparedCanvas();
    PreparedCanvas(const PreparedCanvas&) = delete;
    PreparedCanvas& operator=(const PreparedCanvas&) = delete;

    // Worker thread. A failure (size out of range, no memory) is kept for Install.
    void Prepare(int width, int height, QRgb fill);
    // UI thread, inside the canvas step: the canvas becomes `viewerBitmap`, whose old picture
    // stays here. Raises qm::Error with kInitBitmapError when it cannot be had.
    void Install(Bitmap& viewerBitmap);

    // Bytes prepared and not yet installed, over all runs.
    static int64_t Pending();

    // The last large canvas replaced is kept, resident, for the next one to be made in: a
    // re-layout of a tall sheet then fills memory it has instead of faulting in a hundred
    // megabytes of fresh pages. Given back when the runs have been quiet for a while.
    static constexpr size_t kSpareFrom = size_t(16) << 20;
    static void DropSpare();
    static size_t SpareBytes();

private:
    void Release();

    Bitmap canvas_;
    int width_ = 0, height_ = 0;
    QRgb fill_ = 0;
    bool prepared_ = false;
    bool failed_ = false;
    int64_t reserved_ = 0;
};

}   // namespace qm

namespace qm {

// Canvas steps of grid and tile runs come in the order of their gather steps, although a
// canvas prepared on a worker may be ready sooner or later than another run's: the sheet
// then always ends in the canvas of the run that read the settings last, as when every
// canvas was allocated right in its step.
class CanvasTurn {
public:
    CanvasTurn() = default;
    ~CanvasTurn();   // gives the turn up, as Done
    CanvasTurn(const CanvasTurn&) = delete;
    CanvasTurn& operator=(const CanvasTurn&) = delete;

    // UI thread, inside the gather step: the run's place in the order.
    void Take();
    // Worker thread: waits until every run that took its turn earlier has had its canvas step
    // or ended. False, at once, when `stopped` returns true before that.
    bool Wait(const std::function<bool()>& stopped);
    // The canvas step ran, or the run will have none.
    void Done();

private:
    // Written in the gather step, read on the worker and at deletion: atomics, so that the
    // order is plain to race checkers too (the hand-over already orders them).
    std::atomic<uint64_t> number_{0};
    std::atomic<bool> held_{false};
};

}   // namespace qm
