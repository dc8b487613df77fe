#include "platform/FolderScan.h"

#include "platform/FileNames.h"
#include "platform/Shares.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#ifdef Q_OS_LINUX
#include <dirent.h>
#endif

namespace qm {

#ifdef Q_OS_LINUX

namespace {

// Looks one listed name up relative to the open folder: links are followed, so a dangling
// link fails here and is left out; only regular files are kept.
bool StatEntry(int dirFd, const char* name, ScannedFile* f)
{
    f->facts = FileFactsAt(dirFd, name);
    if (!f->facts.regular) return false;
    f->name = DecodeFileName(QByteArray(name));   // names that are not UTF-8 stay openable
    return true;
}

}   // namespace

std::vector<ScannedFile> ScanFolderFiles(const QString& folder)
{
    std::vector<ScannedFile> out;
    DIR* dir = opendir(EncodeFileName(folder).constData());
    if (!dir) return out;
    const int fd = dirfd(dir);
    std::vector<QByteArray> names;
    while (const struct dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;   // ".", ".." and hidden files
        if (e->d_type == DT_DIR) continue;
        names.emplace_back(e->d_name);
    }
    // The lookups are most of a fill's time: a big folder's are spread over a few threads,
    // each keeping its own share in listing order.
    std::vector<ScannedFile> found(names.size());
    std::vector<char> kept(names.size(), 0);
    auto run = [&](size_t first, size_t step) {
        for (size_t i = first; i < names.size(); i += step) kept[i] = StatEntry(fd, names[i].constData(), &found[i]);
    };
    constexpr size_t kPerThread = 1024;
    RunShares(std::clamp<size_t>(names.size() / kPerThread, 1, 4), run);
    closedir(dir);
    out.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        if (kept[i]) out.push_back(std::move(found[i]));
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
        f.facts = FileFactsOf(fi.absoluteFilePath());
        if (f.facts.regular) out.push_back(std::move(f));
    }
    return out;
}

#endif

}   // namespace qm
