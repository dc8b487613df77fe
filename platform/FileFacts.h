#pragma once
// What stat says about one version of a file, links followed: enough to know whether a file
// may be opened (only regular files are: a FIFO would block the reader), whether it changed,
// and the size and dates the strip and the sheets show. Times are nanoseconds since the epoch
// throughout; stored formats that keep whole seconds convert with WholeSeconds.
#include <QString>
#include <cstdint>

namespace qm {

struct FileFacts {
    bool exists = false;
    bool regular = false;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    int64_t createdNs = 0;   // birth time where the file system keeps one, else ctimeNs
    uint64_t inode = 0;
    uint64_t device = 0;
    bool operator==(const FileFacts&) const = default;
};

// Empty facts (exists false) when the file cannot be stat'ed.
FileFacts FileFactsOf(const QString& path);
// The same for `name` relative to the open folder `dirFd` (a folder's listing asks once per
// entry, by name, without building paths).
FileFacts FileFactsAt(int dirFd, const char* name);

// The whole seconds stat's tv_sec holds: rounded down, also before the epoch.
constexpr int64_t WholeSeconds(int64_t ns) { return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000); }

}   // namespace qm
