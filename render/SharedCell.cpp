#include "render/SharedCell.h"

#include "platform/SharedThumbnails.h"

#include <algorithm>
#include <iterator>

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

void WriteCellEntry(const QString& path, const FileFacts& stamp, const DecodeResult& decoded)
{
    if (!stamp.regular || decoded.picture.IsEmpty()) return;
    const QSize size(decoded.picture.Width(), decoded.picture.Height());
    const int folder = SharedFolderForDecoded(size, decoded.fullSize);
    if (folder < 0) return;
    const int64_t seconds =
        stamp.mtimeNs >= 0 ? stamp.mtimeNs / 1000000000 : -((-stamp.mtimeNs + 999999999) / 1000000000);
    const SourceFacts facts = SourceFactsFrom(path, seconds, stamp.size);
    const QImage entry = ScaleForSharedFolder(decoded.picture.View(), kSharedThumbFolders[folder].side);
    WriteSharedThumbnail(facts, entry, folder, decoded.fullSize);
}

}   // namespace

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
