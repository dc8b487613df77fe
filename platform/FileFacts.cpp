#include "platform/FileFacts.h"

#include "platform/FileNames.h"

#include <sys/stat.h>

namespace qm {

namespace {

int64_t Nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec); }

}   // namespace

FileFacts FileFactsOf(const QString& path)
{
    FileFacts s;
    if (path.isEmpty()) return s;
    struct stat st { };
    if (::stat(EncodeFileName(path).constData(), &st) != 0) return s;
    s.exists = true;
    s.regular = S_ISREG(st.st_mode);
    s.size = int64_t(st.st_size);
    s.mtimeNs = Nanoseconds(st.st_mtim);
    // The change time moves with every write, rename onto, chmod or touch, also when the
    // modification time is set back to an old value.
    s.ctimeNs = Nanoseconds(st.st_ctim);
    s.inode = uint64_t(st.st_ino);
    s.device = uint64_t(st.st_dev);
    return s;
}

}   // namespace qm
