#include "render/RunServices.h"

#include "platform/Cores.h"
#include "render/DecodePool.h"
#include "render/DecodedCache.h"
#include "render/SharedCell.h"
#include "render/ThumbnailCell.h"

#include <algorithm>

namespace qm {

RunServices::RunServices() : RunServices(std::max(2, UsableCores()), DecodedCache::kDefaultBudget) { }

RunServices::RunServices(int threads, size_t cacheBudget)
    : cache_(std::make_unique<DecodedCache>(cacheBudget)),
      screenCache_(std::make_unique<DecodedCache>(cacheBudget / 2)), pool_(std::make_unique<DecodePool>(threads))
{
    // The window's runs leave the desktop's thumbnail cache warm for the next visit.
    cache_->SetWritesShared(true);
    makeCell = [cache = cache_.get()](Bitmap& out, const QString& path, int boxWidth, int boxHeight) {
        RenderThumbnailCell(*cache, out, path, boxWidth, boxHeight);
    };
    makeScreenCell = [cache = screenCache_.get()](Bitmap& out, const QString& path, int boxWidth, int boxHeight) {
        RenderThumbnailCell(*cache, out, path, boxWidth, boxHeight);
    };
}

RunServices::~RunServices()
{
    // The window is closing: what its runs decoded still goes into the desktop's cache, unless
    // that would keep the program from ending for long.
    FlushSharedCellEntries(std::chrono::seconds(2));
}

}   // namespace qm
