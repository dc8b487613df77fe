#include "output/UndoFiles.h"

#include "platform/AtomicFile.h"
#include "platform/Error.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qm {

namespace {

constexpr char kMagic[8] = {'Q', 'M', 'U', 'N', 'D', 'O', '1', '\0'};
constexpr const char* kLockName = "lock";
// A folder whose lock was never written may be one that another process is setting up
// right now; only an old one is a leftover.
constexpr qint64 kSetupGraceSeconds = 600;

struct Header {
    char magic[8];
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    uint32_t hasAlpha;
};
static_assert(sizeof(Header) == 24);

QString SystemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

QString Megabytes(uint64_t bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

bool ReadAll(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, std::min<size_t>(size, size_t(1) << 30));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Space that must stay free for everybody else on the volume.
uint64_t Reserve(const struct statvfs& vfs)
{
    const uint64_t total = uint64_t(vfs.f_blocks) * vfs.f_frsize;
    return std::min<uint64_t>(uint64_t(64) << 20, total / 50);
}

bool IsOld(const QString& path)
{
    const QDateTime changed = QFileInfo(path).lastModified();
    return !changed.isValid() || changed.secsTo(QDateTime::currentDateTime()) > kSetupGraceSeconds;
}

// Makes `base` when it is missing; true when it is a folder of ours that nobody else may
// write into (not a link, owned by us, mode 0700), so that its contents are ours too.
bool UsableBase(const QString& base)
{
    const QString parent = QFileInfo(base).path();
    if (!QFileInfo::exists(parent)) QDir().mkpath(parent);
    if (::mkdir(Native(base).constData(), 0700) != 0 && errno != EEXIST)
        throw Error(QStringLiteral("Cannot create the folder for undo copies %1: %2").arg(base, SystemError(errno)));
    struct stat st { };
    return ::lstat(Native(base).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 0777) == 0700;
}

}   // namespace

// ---- folder ----

QString UndoFolder::DefaultBase()
{
    // Qt gives an empty path when TMPDIR names a folder that is not there: the copies would
    // land at the root.
    QString temp = QDir::tempPath();
    if (temp.isEmpty()) temp = QStringLiteral("/tmp");
    return temp + QStringLiteral("/quiltmere-undo-") + QString::number(::getuid());
}

int UndoFolder::SweepStale(const QString& base)
{
    int removed = 0;
    const QFileInfoList folders = QDir(base).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& info : folders) {
        const QString folder = info.absoluteFilePath();
        const int fd =
            ::open(Native(folder + QLatin1Char('/') + QLatin1String(kLockName)).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT && IsOld(folder) && QDir(folder).removeRecursively()) ++removed;
            continue;
        }
        // The owner holds this lock for its whole life; taking it means the owner is gone,
        // unless it has not written its marker yet.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat st { };
            const bool written = ::fstat(fd, &st) == 0 && st.st_size > 0;
            if ((written || IsOld(folder)) && QDir(folder).removeRecursively()) ++removed;
        }
        ::close(fd);
    }
    return removed;
}

UndoFolder::UndoFolder(const QString& base) : base_(base) { MakeFolder(); }

void UndoFolder::MakeFolder()
{
    QByteArray pattern;
    // A process that ends removes the shared base once it is empty, possibly between our
    // mkpath and mkdtemp: then the base is made again.
    for (int attempt = 0;; ++attempt) {
        if (!UsableBase(base_)) {
            // Another user's folder, a link, or one others could write into: in a shared
            // temporary folder anyone may have made it first. A private one of our own instead.
            QByteArray own = Native(base_ + QStringLiteral("-XXXXXX"));
            if (!::mkdtemp(own.data()))
                throw Error(
                    QStringLiteral("Cannot create the folder for undo copies %1: %2").arg(base_, SystemError(errno)));
            base_ = QFile::decodeName(own);
        }
        if (attempt == 0) SweepStale(base_);

        pattern = Native(base_ + QStringLiteral("/p") + QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
        if (::mkdtemp(pattern.data())) break;
        if (errno != ENOENT || attempt == 10)
            throw Error(
                QStringLiteral("Cannot create a folder for undo copies in %1: %2").arg(base_, SystemError(errno)));
    }
    path_ = QFile::decodeName(pattern);

    lockFd_ = ::open(Native(path_ + QLatin1Char('/') + QLatin1String(kLockName)).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (lockFd_ >= 0) ::close(lockFd_);
        lockFd_ = -1;
        QDir(path_).removeRecursively();
        throw Error(QStringLiteral("Cannot lock the folder for undo copies %1: %2").arg(path_, SystemError(err)));
    }
    // Written only while locked: a marker with content always belongs to a live owner or a dead one.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    int err = 0;
    WriteAll(lockFd_, pid.constData(), size_t(pid.size()), err);
}

UndoFolder::~UndoFolder()
{
    QDir(path_).removeRecursively();
    if (lockFd_ >= 0) ::close(lockFd_);
    // Refused while another process's folder is in it, which is what we want.
    ::rmdir(Native(base_).constData());
}

QString UndoFolder::NewFileName()
{
    struct stat st { };
    if (::stat(Native(path_).constData(), &st) != 0 && errno == ENOENT) {
        if (lockFd_ >= 0) ::close(lockFd_);
        lockFd_ = -1;
        MakeFolder();
    }
    return path_ + QStringLiteral("/u") + QString::number(++next_) + QStringLiteral(".raw");
}

std::shared_ptr<UndoFolder> UndoFolder::ForProcess()
{
    static std::mutex mutex;
    static std::shared_ptr<UndoFolder> folder;
    std::lock_guard lock(mutex);
    if (!folder) folder = std::make_shared<UndoFolder>(DefaultBase());
    return folder;
}

// ---- files ----

uint64_t UndoFileSize(const Bitmap& picture)
{
    return sizeof(Header) + uint64_t(picture.RowStride()) * uint64_t(picture.Height()) +
        (picture.HasAlpha() ? uint64_t(picture.Width()) * uint64_t(picture.Height()) : 0);
}

void WriteUndoFile(const QString& path, const Bitmap& picture)
{
    const QString folder = QFileInfo(path).absolutePath();
    const uint64_t size = UndoFileSize(picture);
    struct statvfs vfs { };
    if (::statvfs(Native(folder).constData(), &vfs) == 0) {
        const uint64_t available = uint64_t(vfs.f_bavail) * vfs.f_frsize;
        if (available < size + Reserve(vfs))
            throw Error(QStringLiteral("Not enough free disk space for the undo copy: %1 needed, %2 free in %3")
                            .arg(Megabytes(size), Megabytes(available), folder));
    }

    const QByteArray native = Native(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw Error(QStringLiteral("Cannot create the undo copy %1: %2").arg(path, SystemError(errno)));
    int err = 0;
    bool ok = true;
    // Reserve the blocks first so a full disk is found before anything is written.
    const int fa = ::posix_fallocate(fd, 0, off_t(size));
    if (fa != 0 && fa != EOPNOTSUPP && fa != EINVAL) {
        ok = false;
        err = fa;
    }
    if (ok) {
        Header h{};
        std::memcpy(h.magic, kMagic, sizeof kMagic);
        h.width = uint32_t(picture.Width());
        h.height = uint32_t(picture.Height());
        h.stride = uint32_t(picture.RowStride());
        h.hasAlpha = picture.HasAlpha() ? 1 : 0;
        ok = WriteAll(fd, &h, sizeof h, err);
        if (ok && !picture.IsEmpty())
            ok = WriteAll(fd, picture.ScanLine(0), size_t(picture.RowStride()) * size_t(picture.Height()), err);
        if (ok && picture.HasAlpha() && !picture.IsEmpty())
            ok = WriteAll(fd, picture.AlphaLine(0), size_t(picture.Width()) * size_t(picture.Height()), err);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(native.constData());
        if (err == ENOSPC || err == EDQUOT)
            throw Error(QStringLiteral("Not enough free disk space for the undo copy: %1 needed in %2")
                            .arg(Megabytes(size), folder));
        throw Error(QStringLiteral("Cannot write the undo copy %1: %2").arg(path, SystemError(err)));
    }
}

bool UndoCopyLooksWhole(const QString& path, uint64_t size)
{
    struct stat st { };
    return ::stat(Native(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) == size;
}

Bitmap ReadUndoFile(const QString& path)
{
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error(QStringLiteral("Cannot open the undo copy %1: %2").arg(path, SystemError(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const Error damaged(QStringLiteral("The undo copy %1 is damaged").arg(path));

    Header h{};
    if (!ReadAll(fd, &h, sizeof h) || std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) throw damaged;
    if (h.width > uint32_t(INT32_MAX) || h.height > uint32_t(INT32_MAX) ||
        int64_t(h.width) * int64_t(h.height) > kMaxPixels)
        throw damaged;
    Bitmap picture;
    picture.Allocate(int(h.width), int(h.height));
    if (uint32_t(picture.RowStride()) != h.stride && !picture.IsEmpty()) throw damaged;
    if (h.hasAlpha) picture.AllocateAlpha(255);
    struct stat st { };
    if (::fstat(fd, &st) != 0 || uint64_t(st.st_size) != UndoFileSize(picture)) throw damaged;
    if (!picture.IsEmpty()) {
        if (!ReadAll(fd, picture.ScanLine(0), size_t(picture.RowStride()) * size_t(picture.Height()))) throw damaged;
        if (picture.HasAlpha() &&
            !ReadAll(fd, picture.AlphaLine(0), size_t(picture.Width()) * size_t(picture.Height())))
            throw damaged;
    }
    return picture;
}

}   // namespace qm
