#include "platform/FolderScan.h"

#include "platform/FileNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace qm {

#ifdef Q_OS_LINUX

namespace {
QDateTime FromStatx(const struct statx_timestamp& ts)
{
    // UTC needs no time-zone lookup per file; callers convert when they show a date.
    return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000, Qt::UTC);
}
} // namespace

std::vector<ScannedFile> ScanFolderFiles(const QString& folder)
{
    std::vector<ScannedFile> out;
    DIR* dir = opendir(EncodeFileName(folder).constData());
    if (!dir) return out;
    const int fd = dirfd(dir);
    while (const struct dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;   // ".", ".." and hidden files
        if (e->d_type == DT_DIR) continue;
        // Relative to the open folder: one lookup per name, and links are followed, so a
        // dangling link fails here and is left out.
        struct statx sx;
        if (statx(fd, e->d_name, AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME,
                  &sx) != 0)
            continue;
        if (!S_ISREG(sx.stx_mode)) continue;
        ScannedFile f;
        f.name = DecodeFileName(QByteArray(e->d_name));  // names that are not UTF-8 stay openable
        f.size = qint64(sx.stx_size);
        f.modified = FromStatx(sx.stx_mtime);
        f.created = FromStatx((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime);
        out.push_back(std::move(f));
    }
    closedir(dir);
    return out;
}

#else

std::vector<ScannedFile> ScanFolderFiles(const QString& folder)
{
    std::vector<ScannedFile> out;
    // Without QDir::System dangling links and special files are left out; without
    // QDir::Hidden so are hidden files.
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        if (!fi.isFile() || fi.isHidden()) continue;
        ScannedFile f;
        f.name = fi.fileName();
        f.size = fi.size();
        f.modified = fi.lastModified();
        f.created = fi.birthTime().isValid() ? fi.birthTime() : fi.metadataChangeTime();
        out.push_back(std::move(f));
    }
    return out;
}

#endif

} // namespace qm
