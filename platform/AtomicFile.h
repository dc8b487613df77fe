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

// The same replacement for a file made in pieces (a sheet encoded band by band): each piece
// goes to the new file as it comes, and its writeback to the disk starts then, so that the
// sync before the rename waits only for the last pieces instead of the whole file.
class AtomicFileWriter {
public:
    // Opens the new file beside `path` (links followed, as WriteFileAtomically); `expected`,
    // when known, is claimed on the disk at once. Raises qm::Error when it cannot be made.
    explicit AtomicFileWriter(const QString& path, Durability durability = Durability::Synced, size_t expected = 0);
    // Without a Commit the new file is removed, and the target stays as it was.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Adds `size` bytes. A failed write is kept for Commit to raise; later pieces are dropped.
    void Append(const char* data, size_t size);
    // Puts the file in place of the target. Raises qm::Error with what went wrong (a failed
    // Append's reason among it), the target then left as it was and the new file removed.
    void Commit();

private:
    static constexpr size_t kWritebackStep = size_t(1) << 20;
    const QString path_;
    const Durability durability_;
    QByteArray target_, folder_, temp_;
    int fd_ = -1;
    int err_ = 0;     // the first failure, for Commit
    size_t needed_;   // for the words of a full disk
    size_t written_ = 0, flushed_ = 0;
    bool committed_ = false;
};

// Removes the temporary files WriteFileAtomically left in `folder` when its process was
// killed: ".quiltmere-<pid>-<random>.tmp" whose process is gone, and the older form without
// a pid once a day old. Returns how many went. The next write into a folder does this.
int SweepStaleTemporaries(const QString& folder);

// Writes all `size` bytes to `fd`, retrying short writes and interruptions. False with `err`
// set (ENOSPC when the disk took nothing more) on failure.
bool WriteAll(int fd, const void* data, size_t size, int& err);

}   // namespace qm
