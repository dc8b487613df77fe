#include "platform/AtomicFile.h"

#include "platform/Error.h"
#include "platform/FileNames.h"

#include <QRandomGenerator>

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qm {

namespace {

QString Grouped(unsigned long long n)
{
    QString digits = QString::number(n);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return digits;
}

QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype cut = path.lastIndexOf('/');
    if (cut < 0) return QByteArrayLiteral(".");
    if (cut == 0) return QByteArrayLiteral("/");
    return path.left(cut);
}

// The file a chain of links ends at, even when that file does not exist yet (a dangling link
// is written through, as editors do); the path itself when it is no link.
QByteArray FollowLinks(QByteArray path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st { };
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.constData(), target, sizeof target);
        if (n <= 0 || size_t(n) >= sizeof target) return path;
        QByteArray next(target, n);
        path = next.startsWith('/') ? next : FolderOf(path) + '/' + next;
    }
    return path;   // a loop: the rename below replaces the link itself
}

// Why a write failed, in words: strerror's "No space left on device" alone (or Qt's "Unknown
// error" for a short write) does not tell the user how much is missing.
QString Reason(int err, const QByteArray& folder, qsizetype needed)
{
    if (err == ENOSPC || err == EDQUOT) {
        QString what =
            err == ENOSPC ? QStringLiteral("no space left on the device") : QStringLiteral("the disk quota is used up");
        struct statvfs vfs { };
        if (::statvfs(folder.constData(), &vfs) == 0) {
            const unsigned long long left = (unsigned long long)vfs.f_bavail * vfs.f_frsize;
            what += QStringLiteral(" (%1 bytes needed, %2 bytes free)")
                        .arg(Grouped((unsigned long long)needed), Grouped(left));
        } else {
            what += QStringLiteral(" (%1 bytes needed)").arg(Grouped((unsigned long long)needed));
        }
        return what;
    }
    return QString::fromLocal8Bit(std::strerror(err));
}

// Syncing a folder is refused by some file systems (EINVAL); the rename is done by then, so
// the only thing lost is the guarantee, not the file.
void SyncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Temporaries of earlier versions carry no pid: they are taken for stale once this old.
constexpr time_t kUnnamedTemporaryAge = 24 * 60 * 60;

QByteArray TemporaryName(const QByteArray& folder)
{
    return folder + "/.quiltmere-" + QByteArray::number(qint64(::getpid())) + '-' +
        QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
}

}   // namespace

int SweepStaleTemporaries(const QString& folder)
{
    static const QRegularExpression ours(QStringLiteral("^\\.quiltmere-(?:([0-9]{1,10})-)?[0-9a-z]{1,13}\\.tmp$"));
    const QByteArray dirName = EncodeFileName(folder.isEmpty() ? QStringLiteral(".") : folder);
    DIR* dir = ::opendir(dirName.constData());
    if (!dir) return 0;
    int removed = 0;
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, ".quiltmere-", 11) != 0) continue;
        const auto match = ours.match(QString::fromLatin1(e->d_name));
        if (!match.hasMatch()) continue;
        const QByteArray path = dirName + '/' + e->d_name;
        struct stat st { };
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        bool stale;
        if (match.capturedLength(1) > 0) {
            // A process that exists (ours or another user's: EPERM) may still be writing it.
            const long long pid = match.captured(1).toLongLong();
            stale = pid > 0 && pid <= INT_MAX && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        } else {
            stale = now - st.st_mtime > kUnnamedTemporaryAge;
        }
        if (stale && ::unlink(path.constData()) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

void WriteFileAtomically(const QString& path, const QByteArray& bytes, Durability durability)
{
    AtomicFileWriter file(path, durability, size_t(bytes.size()));
    file.Append(bytes.constData(), size_t(bytes.size()));
    file.Commit();
}

AtomicFileWriter::AtomicFileWriter(const QString& path, Durability durability, size_t expected)
    : path_(path), durability_(durability), needed_(expected)
{
    if (path.isEmpty()) throw Error(QStringLiteral("Cannot write a file without a name"));
    target_ = FollowLinks(EncodeFileName(path));
    folder_ = FolderOf(target_);

    struct stat old { };
    const bool exists = ::stat(target_.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) throw Error(QStringLiteral("Cannot write %1: it is a folder").arg(path));
    if (exists && ::access(target_.constData(), W_OK) != 0)
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));

    SweepStaleTemporaries(DecodeFileName(folder_));
    // A hidden name of bounded length, so that a long target name cannot make it too long and
    // a folder listing taken meanwhile does not show it as a picture; the pid tells a later
    // sweep whether its writer is gone.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = TemporaryName(folder_);
        fd_ = ::open(temp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0)
        throw Error(QStringLiteral("Cannot create %1: %2").arg(path, Reason(errno, folder_, qsizetype(expected))));

    if (exists) {
        // Only root may give a file away: failing here is fine.
        [[maybe_unused]] const int given = ::fchown(fd_, old.st_uid, old.st_gid);
        if (::fchmod(fd_, old.st_mode & 07777) != 0) err_ = errno;
    }
    // Claim the blocks first: a full disk is found before any byte is written. File systems
    // without it report EOPNOTSUPP and the writes find the limit instead.
    if (!err_ && expected > 0) {
        const int fa = ::posix_fallocate(fd_, 0, off_t(expected));
        if (fa != 0 && fa != EOPNOTSUPP && fa != EINVAL) err_ = fa;
    }
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.isEmpty()) ::unlink(temp_.constData());
}

void AtomicFileWriter::Append(const char* data, size_t size)
{
    if (err_ || fd_ < 0 || size == 0) return;
    needed_ = std::max(needed_, written_ + size);
    if (!WriteAll(fd_, data, size, err_)) return;
    written_ += size;
    // Start the writeback of what is written (without waiting for it), so that the sync at
    // Commit waits only for the last pieces rather than for the whole file.
    if (durability_ == Durability::Synced && written_ - flushed_ >= kWritebackStep) {
        ::sync_file_range(fd_, off_t(flushed_), off_t(written_ - flushed_), SYNC_FILE_RANGE_WRITE);
        flushed_ = written_;
    }
}

void AtomicFileWriter::Commit()
{
    if (committed_ || fd_ < 0) throw Error(QStringLiteral("Cannot write %1: the file was already closed").arg(path_));
    int err = err_;
    bool ok = err == 0;
    if (ok && durability_ == Durability::Synced && ::fsync(fd_) != 0) ok = false, err = errno;
    if (::close(fd_) != 0 && ok) ok = false, err = errno;
    fd_ = -1;
    if (ok && ::rename(temp_.constData(), target_.constData()) != 0) ok = false, err = errno;
    if (!ok) {
        ::unlink(temp_.constData());   // first, so that the free space reported is what is really left
        temp_.clear();
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path_, Reason(err, folder_, qsizetype(needed_))));
    }
    committed_ = true;
    if (durability_ == Durability::Synced) SyncFolder(folder_);
}

bool WriteAll(int fd, const void* data, size_t size, int& err)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, std::min<size_t>(size, size_t(1) << 30));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) {
            err = ENOSPC;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

}   // namespace qm
