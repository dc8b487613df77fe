#include "platform/AtomicFile.h"

#include "platform/Error.h"
#include "platform/FileNames.h"

#include <QRandomGenerator>

#include <QRegularExpression>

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
    if (path.isEmpty()) throw Error(QStringLiteral("Cannot write a file without a name"));
    const QByteArray target = FollowLinks(EncodeFileName(path));
    const QByteArray folder = FolderOf(target);

    struct stat old { };
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) throw Error(QStringLiteral("Cannot write %1: it is a folder").arg(path));
    if (exists && ::access(target.constData(), W_OK) != 0)
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));

    SweepStaleTemporaries(DecodeFileName(folder));
    // A hidden name of bounded length, so that a long target name cannot make it too long and
    // a folder listing taken meanwhile does not show it as a picture; the pid tells a later
    // sweep whether its writer is gone.
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TemporaryName(folder);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw Error(QStringLiteral("Cannot create %1: %2").arg(path, Reason(errno, folder, bytes.size())));

    int err = 0;
    bool ok = true;
    if (exists) {
        // Only root may give a file away: failing here is fine.
        [[maybe_unused]] const int given = ::fchown(fd, old.st_uid, old.st_gid);
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
        if (!ok) err = errno;
    }
    // Claim the blocks first: a full disk is found before any byte is written. File systems
    // without it report EOPNOTSUPP and the write below finds the limit instead.
    if (ok && !bytes.isEmpty()) {
        const int fa = ::posix_fallocate(fd, 0, off_t(bytes.size()));
        if (fa != 0 && fa != EOPNOTSUPP && fa != EINVAL) ok = false, err = fa;
    }
    ok = ok && WriteAll(fd, bytes.constData(), size_t(bytes.size()), err);
    if (ok && durability == Durability::Synced && ::fsync(fd) != 0) ok = false, err = errno;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (ok && ::rename(temp.constData(), target.constData()) != 0) ok = false, err = errno;
    if (!ok) {
        ::unlink(temp.constData());   // first, so that the free space reported is what is really left
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, Reason(err, folder, bytes.size())));
    }
    if (durability == Durability::Synced) SyncFolder(folder);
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
