/*
 * Looks pictures up under one mutex and gives it up while decoding, so that slow decodes of
 * different files can run side by side. The map holds the entries and the list their order of use;
 * each entry keeps its place in the list, so map, list and byte sum must change together. A decode
 * under way is announced in pending_, where callers whose box it covers find it and wait. Get
 * passes a new picture to Keep, which may decline it, and EvictToBudget then trims from the list's
 * tail.
 */
#include "render/DecodedCache.h"

#include "render/SharedCell.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// Failures share this one empty bitmap, so the result of Get is never a null pointer.
const std::shared_ptr<const Bitmap>& Nothing()
{
    static const std::shared_ptr<const Bitmap> empty = std::make_shared<const Bitmap>();
    return empty;
}

// What an entry costs besides its pixels (node, key, list link), so that a budget also bounds
// a cache of many tiny pictures.
size_t Overhead(const QString& path) { return 256 + size_t(path.size()) * 2 * 2; }

}   // namespace

DecodedCache::DecodedCache(size_t byteBudget) : budget_(byteBudget) { }

bool DecodedCache::Covers(int haveW, int haveH, int wantW, int wantH)
{
    return wantW >= 1 && wantH >= 1 && wantW <= haveW && wantH <= haveH;
}

bool DecodedCache::Serves(const Entry& entry, int wantW, int wantH)
{
    if (entry.whole) return true;
    if (wantW < 1 || wantH < 1 || entry.originalWidth < 1 || entry.originalHeight < 1) return false;
    // The size a decode for this box would fit the picture to (the loader rounds up).
    const double scale = std::min({1.0, double(wantW) / entry.originalWidth, double(wantH) / entry.originalHeight});
    // A 4000 x 3000 original for a 1000 x 1000 box has scale 0.25 and needs 1000 x 750. The small
    // subtraction keeps a product a hair above a whole number from being rounded up a pixel and
    // refusing a picture that fits.
    const auto need = [scale](int side) { return std::max(1, int(std::ceil(side * scale - 1e-6))); };
    return need(entry.originalWidth) <= entry.picture->Width() && need(entry.originalHeight) <= entry.picture->Height();
}

std::shared_ptr<const Bitmap> DecodedCache::Get(const QString& path, int boxWidth, int boxHeight)
{
    const FileFacts stamp = FileFactsOf(path);
    if (!stamp.regular) return Nothing();

    std::unique_lock lock(mutex_);
    // Each wake-up looks everything up again: the awaited decode may have failed or been too big
    // to keep, and then this caller decodes for itself.
    for (;;) {
        const auto it = entries_.find(path);
        if (it != entries_.end() && it->second.stamp == stamp && Serves(it->second, boxWidth, boxHeight)) {
            // Splicing moves the node without invalidating the iterator stored in the entry.
            lru_.splice(lru_.begin(), lru_, it->second.lru);
            ++stats_.hits;
            return it->second.picture;
        }
        bool coming = false;
        const auto [first, last] = pending_.equal_range(path);
        for (auto p = first; p != last && !coming; ++p)
            coming = p->second.stamp == stamp && Covers(p->second.boxWidth, p->second.boxHeight, boxWidth, boxHeight);
        if (!coming) break;
        decoded_.wait(lock);
    }
    const auto mine = pending_.emplace(path, Pending{stamp, boxWidth, boxHeight});
    ++stats_.misses;
    lock.unlock();

    DecodeResult decoded;
    std::shared_ptr<Bitmap> picture;
    bool ok = false;
    // An exception leaving here would skip the erase below, and callers waiting on this pending
    // record would never stop waiting.
    try {
        decoded = DecodeCell(path, stamp, QSize(boxWidth, boxHeight), writesShared_.load());
        ok = decoded.Ok();
        if (ok) picture = std::make_shared<Bitmap>(std::move(decoded.picture));
    } catch (...) {
        ok = false;   // out of memory: nothing kept, the cell stays white
    }

    lock.lock();
    pending_.erase(mine);
    // The lock is held until Get returns, so woken callers find the entry already kept.
    decoded_.notify_all();
    if (!ok || !picture || picture->IsEmpty()) return Nothing();
    Entry entry;
    entry.stamp = stamp;
    entry.boxWidth = boxWidth;
    entry.boxHeight = boxHeight;
    entry.originalWidth = decoded.fullSize.width();
    entry.originalHeight = decoded.fullSize.height();
    entry.whole = picture->Width() >= entry.originalWidth && picture->Height() >= entry.originalHeight;
    entry.bytes = picture->ByteSize() + Overhead(path);
    entry.picture = picture;
    Keep(path, std::move(entry));
    return picture;
}

void DecodedCache::Keep(const QString& path, Entry entry)
{
    const auto it = entries_.find(path);
    if (it != entries_.end()) {
        Entry& old = it->second;
        // Two decodes of one version raced: keep the one that serves more boxes.
        if (old.stamp == entry.stamp && old.picture->Width() >= entry.picture->Width() &&
            old.picture->Height() >= entry.picture->Height())
            return;
        bytes_ -= old.bytes;
        lru_.erase(old.lru);
        entries_.erase(it);
    }
    // A picture larger than the whole budget would push out everything else first; its caller
    // still receives it, uncached.
    if (entry.bytes > budget_) return;
    lru_.push_front(path);
    entry.lru = lru_.begin();
    bytes_ += entry.bytes;
    entries_.emplace(path, std::move(entry));
    EvictToBudget();
}

void DecodedCache::EvictToBudget()
{
    while (bytes_ > budget_ && !lru_.empty()) {
        const auto it = entries_.find(lru_.back());
        bytes_ -= it->second.bytes;
        // This drops only the cache's reference; a caller still holding the picture keeps it
        // alive.
        entries_.erase(it);
        lru_.pop_back();
        ++stats_.evictions;
    }
}

DecodedCache::Stats DecodedCache::Statistics() const
{
    std::lock_guard lock(mutex_);
    Stats s = stats_;
    s.bytes = bytes_;
    s.entries = entries_.size();
    return s;
}

void DecodedCache::SetBudget(size_t bytes)
{
    std::lock_guard lock(mutex_);
    budget_ = bytes;
    EvictToBudget();
}

size_t DecodedCache::Budget() const
{
    std::lock_guard lock(mutex_);
    return budget_;
}

void DecodedCache::Clear()
{
    // Pending decodes are left alone, so one that finishes later still adds its entry.
    std::lock_guard lock(mutex_);
    entries_.clear();
    lru_.clear();
    bytes_ = 0;
}

}   // namespace qm
