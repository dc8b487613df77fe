#pragma once
// Decoded pictures kept between runs, so that a new layout of the same photos only resamples
// and composes. An entry is the picture as decoded for the largest box asked so far; it serves
// every box that fits inside that one. Entries belong to one version of a file (size, times,
// inode): a file changed on disk is decoded again. A byte budget bounds the whole, least
// recently used entries going first. Safe to use from any thread.
#include "platform/Bitmap.h"
#include "platform/FileFacts.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace qm {

class DecodedCache {
public:
    explicit DecodedCache(size_t byteBudget);
    DecodedCache(const DecodedCache&) = delete;
    DecodedCache& operator=(const DecodedCache&) = delete;

    static constexpr size_t kDefaultBudget = size_t(192) << 20;

    // The picture of `path` decoded to cover boxWidth x boxHeight (or at its own size when
    // smaller), or an empty one when the file is missing or unreadable. Served from the cache
    // when an entry of the same file version covers the box; otherwise decoded on the calling
    // thread and kept (failures are not kept: they are cheap and may be passing). When another thread is decoding the same file for a box that covers
    // this one, waits for it instead of decoding twice.
    std::shared_ptr<const Bitmap> Get(const QString& path, int boxWidth, int boxHeight);

    struct Stats {
        int64_t hits = 0;
        int64_t misses = 0;   // decodes done
        int64_t evictions = 0;
        size_t bytes = 0;   // held now
        size_t entries = 0;
    };
    Stats Statistics() const;
    void SetBudget(size_t bytes);   // evicts at once down to the new budget
    size_t Budget() const;
    void Clear();
    // Whether what is decoded is also written to the desktop's shared thumbnail cache (off
    // unless set; the window's runs set it): see DecodeCell.
    void SetWritesShared(bool on) { writesShared_.store(on); }

private:
    struct Entry {
        FileFacts stamp;
        int boxWidth = 0, boxHeight = 0;
        int originalWidth = 0, originalHeight = 0;   // upright
        bool whole = false;                          // decoded at the file's own size: serves any box
        std::shared_ptr<const Bitmap> picture;
        size_t bytes = 0;
        std::list<QString>::iterator lru;
    };
    struct Pending {
        FileFacts stamp;
        int boxWidth = 0, boxHeight = 0;
    };

    // Whether the entry's picture has the resolution a decode for the box would give.
    static bool Serves(const Entry& entry, int wantW, int wantH);
    // Whether a decode under way for haveW x haveH will: a box inside it never needs more.
    static bool Covers(int haveW, int haveH, int wantW, int wantH);
    void Keep(const QString& path, Entry entry);   // under the lock
    void EvictToBudget();                          // under the lock

    mutable std::mutex mutex_;
    std::condition_variable decoded_;
    size_t budget_;
    std::atomic<bool> writesShared_{false};
    size_t bytes_ = 0;
    std::unordered_map<QString, Entry> entries_;
    std::list<QString> lru_;   // most recent first
    std::unordered_multimap<QString, Pending> pending_;
    Stats stats_;
};

}   // namespace qm
