#pragma once
// Replacing a file as a whole. The bytes go to a new file beside the target, which is synced
// to the disk, renamed over the target, and then the folder is synced, so that after a crash
// or a power loss the target holds its old content or the new one, never an empty or a
// truncated file. A failure leaves the old file as it was and no temporary file behind; a
// process killed in the middle leaves one, named with its pid, which the next write sweeps.
#include <QByteArray>
#include <QString>
#include <cstddef>

namespace qm {

enum class Durability {
    Synced,     // file and folder reach the disk before the call returns
    Unsynced,   // the kernel writes them back when it likes (for comparing what syncing costs)
};

// Writes `bytes` to `path` (a link is followed to the file it names; an existing file keeps
// its permissions). Raises qm::Error with a message that says what went wrong: for a full
// disk, how many bytes were needed and how many were free.
void WriteFileAtomically(const QString& path, const QByteArray& bytes, Durability durability = Durability::Synced);

// Removes the temporary files WriteFileAtomically left in `folder` when its process was
// killed: ".quiltmere-<pid>-<random>.tmp" whose process is gone, and the older form without
// a pid once a day old. Returns how many went. The next write into a folder does this.
int SweepStaleTemporaries(const QString& folder);

// Writes all `size` bytes to `fd`, retrying short writes and interruptions. False with `err`
// set (ENOSPC when the disk took nothing more) on failure.
bool WriteAll(int fd, const void* data, size_t size, int& err);

}   // namespace qm
