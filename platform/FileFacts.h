#pragma once
// What stat says about one version of a file, links followed: enough to know whether a file
// may be opened (only regular files are: a FIFO would block the reader) and whether it changed.
// Times are nanoseconds since the epoch throughout.
#include <QString>
#include <cstdint>

namespace qm {

struct FileFacts {
    bool exists = false;
    bool regular = false;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    uint64_t inode = 0;
    uint64_t device = 0;
    bool operator==(const FileFacts&) const = default;
};

// Empty facts (exists false) when the file cannot be stat'ed.
FileFacts FileFactsOf(const QString& path);

}   // namespace qm
