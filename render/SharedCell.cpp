#include "render/SharedCell.h"

#include "platform/SharedThumbnails.h"

#include <algorithm>

namespace qm {

bool SharedCellPicture(const QString& path, const FileFacts& stamp, int boxWidth, int boxHeight, CellPicture& out)
{
    if (!SharedThumbnailsEnabled() || !stamp.regular || boxWidth < 1 || boxHeight < 1) return false;
    const int64_t seconds =
        stamp.mtimeNs >= 0 ? stamp.mtimeNs / 1000000000 : -((-stamp.mtimeNs + 999999999) / 1000000000);
    const SourceFacts facts = SourceFactsFrom(path, seconds, stamp.size);
    const SharedThumbnail hit = LookupSharedThumbnail(facts, QSize(boxWidth, boxHeight));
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

DecodeResult DecodeCell(const QString& path, const FileFacts& facts, QSize box)
{
    CellPicture shared;
    if (!SharedCellPicture(path, facts, box.width(), box.height(), shared))
        return Decode(DecodeRequest::File(path, DecodePurpose::Cell, box));
    DecodeResult result;
    result.status = DecodeStatus::Ok;
    result.picture = std::move(shared.picture);
    result.fullSize = QSize(shared.originalWidth, shared.originalHeight);
    result.facts = facts;
    return result;
}

}   // namespace qm
