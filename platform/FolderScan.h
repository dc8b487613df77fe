#pragma once
// One pass over a folder's own entries: the regular files in it (links followed, dangling
// links, sub-folders, dot files, sockets, FIFOs and devices left out) with their size and
// dates. The strip's fill is bound by this, so it asks the file system once per entry.
#include "platform/FileFacts.h"

#include <QString>
#include <vector>

namespace qm {

struct ScannedFile {
    QString name;   // file name only
    FileFacts facts;
};

// Unsorted; empty when the folder cannot be read.
std::vector<ScannedFile> ScanFolderFiles(const QString& folder);

}   // namespace qm
