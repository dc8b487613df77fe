#include "platform/FileFacts.h"

#include "platform/FileNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace qm {

namespace {

template <typename Time> int64_t Nanoseconds(const Time& t)
{
    return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec);
}

}   // namespace

FileFacts FileFactsAt(int dirFd, const char* name)
{
    FileFacts s;
    if (!name || !*name) return s;
#ifdef STATX_BTIME
    struct statx sx { };
    if (::statx(dirFd, name, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return s;
    s.regular = S_ISREG(sx.stx_mode);
    s.size = int64_t(sx.stx_size);
    s.mtimeNs = Nanoseconds(sx.stx_mtime);
    s.ctimeNs = Nanoseconds(sx.stx_ctime);
    s.createdNs = (sx.stx_mask & STATX_BTIME) ? Nanoseconds(sx.stx_btime) : s.ctimeNs;
    s.inode = uint64_t(sx.stx_ino);
    s.device = uint64_t(makedev(sx.stx_dev_major, sx.stx_dev_minor));   // as st_dev has it
#else
    struct stat st { };
    if (::fstatat(dirFd, name, &st, 0) != 0) return s;
    s.regular = S_ISREG(st.st_mode);
    s.size = int64_t(st.st_size);
    s.mtimeNs = Nanoseconds(st.st_mtim);
    s.ctimeNs = Nanoseconds(st.st_ctim);
    s.createdNs = s.ctimeNs;
    s.inode = uint64_t(st.st_ino);
    s.device = uint64_t(st.st_dev);
#endif
    // The change time moves with every write, rename onto, chmod or touch, also when the
    // modification time is set back to an old value.
    s.exists = true;
    return s;
}

FileFacts FileFactsOf(const QString& path)
{
    if (path.isEmpty()) return FileFacts();
    return FileFactsAt(AT_FDCWD, EncodeFileName(path).constData());
}

}   // namespace qm
