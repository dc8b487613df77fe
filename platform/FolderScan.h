#pragma once
// One pass over a folder's own entries: the regular files in it (links followed, dangling
// links, sub-folders, dot files, sockets, FIFOs and devices left out) with their size and
// dates. The strip's fill is bound by this, so it asks the file system once per entry.
#include <QDateTime>
#include <QString>
#include <vector>

namespace qm {

struct ScannedFile {
    QString name;   // file name only
    qint64 size = 0;
    QDateTime created;   // birth time where the file system keeps one, else status change
    QDateTime modified;
};

// Unsorted; empty when the folder cannot be read.
std::vector<ScannedFile> ScanFolderFiles(const QString& folder);

}   // namespace qm
