#pragma once
// What the grid and tile runs use besides their host: the pool that makes cells ahead of the
// draw, the cache of decoded pictures the cells come from, and the cell maker the pool calls.
// The window owns one and hands it to every run it starts; a run keeps it alive for as long
// as its cells may still be made (a worker can outlive the window by a decode).
#include "platform/Bitmap.h"

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>

namespace qm {

class DecodePool;
class DecodedCache;

// Makes one cell: decodes `path` for boxWidth x boxHeight and turns it into the shadowed
// thumbnail (RenderThumbnailCell). Called on the pool's threads.
using CellMaker = std::function<void(Bitmap& out, const QString& path, int boxWidth, int boxHeight)>;

class RunServices {
public:
    // A pool as wide as the usable cores (at least 2, so that one run whose cell hangs in a
    // read cannot hold up every other run), a cache of the default budget, and the real cell
    // maker on that cache.
    RunServices();
    RunServices(int threads, size_t cacheBudget);
    ~RunServices();
    RunServices(const RunServices&) = delete;
    RunServices& operator=(const RunServices&) = delete;

    DecodePool& Pool() { return *pool_; }
    DecodedCache& Cache() { return *cache_; }
    // Taken by each run when it starts; replace it only while no run is active (tests do, to
    // inject failures; CellOwner() names the run inside it).
    CellMaker makeCell;
    // The cells a scaled screen shows, made finer from a cache of their own: the sheet's own
    // cells come from the same decodes whatever the screen.
    CellMaker makeScreenCell;

private:
    std::unique_ptr<DecodedCache> cache_;
    std::unique_ptr<DecodedCache> screenCache_;
    std::unique_ptr<DecodePool> pool_;   // after the cache: its threads stop before the cache goes
};

}   // namespace qm
