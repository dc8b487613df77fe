#pragma once
// A folder listed as the strip fills from it, and the order of that listing.
#include "platform/FileFacts.h"

#include <QString>
#include <vector>

namespace qm {

struct StripEntry {
    QString path;      // full path
    FileFacts facts;   // as the listing found them
};

// Lists the folder by the strip's fill rules: files directly in it (no sub-folders, no
// hidden files), readable picture types by extension or content, never avi; name order,
// ordinal and case-insensitive. Links are followed; dangling ones are left out.
std::vector<StripEntry> ListPictureFolder(const QString& folder);
// The listing order: names compared unit by unit after upper-casing, as the file systems
// the program grew up on list a folder; names equal but for case fall back to plain order.
bool StripNameLess(const QString& a, const QString& b);

}   // namespace qm
