#include "render/PreparedCanvas.h"

#include "platform/Error.h"
#include "render/ThumbnailCell.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

namespace qm {

namespace {

std::atomic<int64_t> g_pending{0};

struct Spare {
    std::mutex mutex;
    Bitmap bitmap;
};

Spare& TheSpare()
{
    static Spare* spare = new Spare;   // never destroyed, as the turns below
    return *spare;
}

// The spare, when it can hold `bytes` without keeping much more than that idle.
Bitmap TakeSpare(size_t bytes)
{
    Spare& s = TheSpare();
    std::lock_guard lock(s.mutex);
    const size_t have = s.bitmap.Capacity();
    if (have < bytes || have / 2 > bytes) return {};
    return std::exchange(s.bitmap, Bitmap());
}

// Keeps `old` as the spare when it is large (the newest fits the next layout best); the
// spare it replaces is left in `old`, for the caller to free outside the lock.
void KeepSpare(Bitmap& old)
{
    if (old.Capacity() < PreparedCanvas::kSpareFrom) return;
    Spare& s = TheSpare();
    std::lock_guard lock(s.mutex);
    std::swap(s.bitmap, old);
}

struct Turns {
    std::mutex mutex;
    std::condition_variable passed;
    uint64_t next = 0;
    std::set<uint64_t> waiting;   // turns not done yet
};

Turns& TheTurns()
{
    static Turns* turns = new Turns;   // never destroyed: workers may outlive static destruction
    return *turns;
}

}   // namespace

PreparedCanvas::~PreparedCanvas()
{
    Release();
    KeepSpare(canvas_);   // the picture the installed canvas replaced, or one never installed
}

int64_t PreparedCanvas::Pending() { return g_pending.load(); }

void PreparedCanvas::DropSpare()
{
    Bitmap dropped;
    Spare& s = TheSpare();
    std::lock_guard lock(s.mutex);
    std::swap(dropped, s.bitmap);
}

size_t PreparedCanvas::SpareBytes()
{
    Spare& s = TheSpare();
    std::lock_guard lock(s.mutex);
    return s.bitmap.Capacity();
}

void PreparedCanvas::Release()
{
    if (reserved_) g_pending.fetch_sub(reserved_);
    reserved_ = 0;
}

void PreparedCanvas::Prepare(int width, int height, QRgb fill)
{
    width_ = width;
    height_ = height;
    fill_ = fill;
    prepared_ = failed_ = false;
    // Sizes the bitmap refuses fail at once, whoever allocates.
    if (width < 0 || height < 0 || int64_t(width) * height > kMaxPixels) {
        failed_ = true;
        return;
    }
    const int64_t bytes = (int64_t(width) * 3 + 3) / 4 * 4 * height;
    // One canvas is always made here, however large: a tall grid's (hundreds of megabytes)
    // faulted in on the UI thread stalled the window for most of a second. Past the budget
    // only further ones, of runs started while it waits, go to the step.
    const int64_t before = g_pending.fetch_add(bytes);
    if (before > 0 && before + bytes > kBudget) {
        g_pending.fetch_sub(bytes);
        return;   // the step allocates it
    }
    reserved_ = bytes;
    try {
        canvas_ = TakeSpare(size_t(bytes));
        // Room for an eighth more: the next layout's canvas is often a little larger.
        canvas_.Reallocate(width, height, fill, size_t(bytes + bytes / 8));
        prepared_ = true;
    } catch (...) {
        canvas_ = Bitmap();
        failed_ = true;
        Release();
    }
}

void PreparedCanvas::Install(Bitmap& viewerBitmap)
{
    if (failed_) throw Error(QString::fromLatin1(kInitBitmapError));
    if (prepared_) {
        std::swap(viewerBitmap, canvas_);
        prepared_ = false;
        Release();
        return;
    }
    try {
        viewerBitmap.Allocate(width_, height_, PixelFormat::ie24RGB, fill_, 255);
    } catch (...) {
        throw Error(QString::fromLatin1(kInitBitmapError));
    }
}

}   // namespace qm

namespace qm {

void CanvasTurn::Take()
{
    Done();
    Turns& t = TheTurns();
    std::lock_guard lock(t.mutex);
    number_ = t.next++;
    t.waiting.insert(number_.load());
    held_ = true;
}

CanvasTurn::~CanvasTurn() { Done(); }

bool CanvasTurn::Wait(const std::function<bool()>& stopped)
{
    if (!held_) return !(stopped && stopped());
    Turns& t = TheTurns();
    std::unique_lock lock(t.mutex);
    // Looks at the stop request now and then: an earlier run may be long in its gather step.
    while (*t.waiting.begin() != number_.load()) {
        if (stopped && stopped()) return false;
        t.passed.wait_for(lock, std::chrono::milliseconds(10));
    }
    return !(stopped && stopped());
}

void CanvasTurn::Done()
{
    if (!held_.exchange(false)) return;
    Turns& t = TheTurns();
    {
        std::lock_guard lock(t.mutex);
        t.waiting.erase(number_.load());
    }
    t.passed.notify_all();
}

}   // namespace qm
