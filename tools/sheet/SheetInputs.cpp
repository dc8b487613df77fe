/*
 * Turns the inputs of a command line into a list of picture paths and puts that list in order.
 * CollectInputs looks at each input in turn, expands folders through AddFolder, and notes a
 * message for an input it cannot use instead of stopping. One set of visited folders is shared by
 * all inputs of a call. SortInputs works on files and their facts as two parallel lists, which
 * must have the same length. ReadFileList reads a whole list of paths and leaves the splitting to
 * SplitFileList.
 */
#include "tools/sheet/SheetInputs.h"

#include "platform/FileNames.h"
#include "platform/FolderListing.h"
#include "render/FileOrder.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <numeric>
#include <set>
#include <sys/stat.h>

namespace qm::sheet {

namespace {

struct FileIdLess {
    bool operator()(const std::pair<dev_t, ino_t>& a, const std::pair<dev_t, ino_t>& b) const { return a < b; }
};

// Sub-folders of `folder` (links followed, hidden ones left out), by name.
QStringList SubFolders(const QString& folder)
{
    QStringList out;
    DIR* dir = ::opendir(EncodeFileName(folder).constData());
    if (!dir) return out;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const QString path = folder + QLatin1Char('/') + DecodeFileName(QByteArray(e->d_name));
        struct stat st { };
        // stat looks through a link at its target, so a link to a folder counts and a dangling
        // link is passed over.
        if (::stat(EncodeFileName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)) out << path;
    }
    ::closedir(dir);
    SortFilesByLocale(out);
    return out;
}

void AddFolder(const QString& folder, bool recursive, const std::function<bool(const QString&)>& leaveOut,
               QStringList& files, std::set<std::pair<dev_t, ino_t>, FileIdLess>& seenFolders)
{
    // A link cycle would make the descent endless.
    struct stat st { };
    // A folder that cannot be looked at is skipped without a message; CollectInputs reports only
    // on the inputs themselves.
    if (::stat(EncodeFileName(folder).constData(), &st) != 0) return;
    // Device and inode identify a folder whatever path led to it. As the set outlives one input,
    // giving "a" and then "a/b" with recursion lists b's pictures once, under "a".
    if (!seenFolders.insert({st.st_dev, st.st_ino}).second) return;
    for (const StripEntry& e : ListPictureFolder(folder))
        if (!leaveOut || !leaveOut(e.path)) files << e.path;
    if (recursive)
        for (const QString& sub : SubFolders(folder)) AddFolder(sub, true, leaveOut, files, seenFolders);
}

// Cuts trailing slashes, so "photos//" becomes "photos" and joined paths get one slash; the size
// test keeps "/" itself.
QString Cleaned(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

}   // namespace

SheetInputs CollectInputs(const SheetOptions& options, const std::function<bool(const QString&)>& leaveOut)
{
    SheetInputs in;
    std::set<std::pair<dev_t, ino_t>, FileIdLess> seenFolders;
    for (const QString& raw : options.inputs) {
        const QString path = Cleaned(raw);
        struct stat st { };
        if (::stat(EncodeFileName(path).constData(), &st) != 0) {
            // The message quotes the input as it was typed, not the cleaned path.
            in.problems << QStringLiteral("%1: %2").arg(raw, QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // Listing a folder needs read permission and reaching its entries needs search
            // permission. It is tested here because AddFolder has no way to report a failure.
            if (::access(EncodeFileName(path).constData(), R_OK | X_OK) != 0) {
                in.problems << QStringLiteral("%1: %2").arg(raw, QString::fromLocal8Bit(std::strerror(errno)));
                continue;
            }
            QStringList folderFiles;
            AddFolder(path, options.recursive, leaveOut, folderFiles, seenFolders);
            // A folder's pictures are in name order unless another order is asked for below.
            SortFilesByLocale(folderFiles);
            // Each folder is sorted by itself and then appended, so the inputs keep their given
            // order: all of "b" comes before all of "a" when "b" was named first.
            in.files << folderFiles;
        } else if (S_ISREG(st.st_mode)) {
            // Files are not checked for repeats, so a file named next to its own folder is in the
            // list twice.
            in.files << path;
        } else {
            in.problems << QStringLiteral("%1: not a folder or a regular file").arg(raw);
        }
    }
    return in;
}

void SortInputs(QStringList& files, std::vector<PictureFacts>& facts, SortKey key)
{
    // Indexes are sorted instead of the files, so that one permutation can be applied to both
    // lists; an order of 2, 0, 1 puts files[2] and facts[2] first.
    std::vector<int> order(files.size());
    std::iota(order.begin(), order.end(), 0);
    if (key == SortKey::Name) {
        QCollator collator{QLocale()};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Digits compare as characters, so "img10" comes before "img9".
        collator.setNumericMode(false);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return collator.compare(files[a], files[b]) < 0; });
    } else {
        const auto when = [&](int k) {
            const PictureFacts& f = facts[size_t(k)];
            // A picture without a valid date taken is placed by its file time among the dated
            // ones.
            return key == SortKey::Date && f.taken.isValid() ? f.taken : ModifiedTime(f);
        };
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return when(a) < when(b); });
    }
    QStringList newFiles;
    std::vector<PictureFacts> newFacts;
    for (int k : order) {
        newFiles << files[k];
        newFacts.push_back(facts[size_t(k)]);
    }
    files = newFiles;
    facts = newFacts;
}

QStringList SplitFileList(const QByteArray& bytes, bool nulSeparated)
{
    QStringList out;
    for (const QByteArray& entry : bytes.split(nulSeparated ? '\0' : '\n'))
        if (!entry.isEmpty()) out << DecodeFileName(entry);
    return out;
}

std::optional<QStringList> ReadFileList(const QString& path, bool nulSeparated, std::FILE* in, QString* problem)
{
    const bool stdinList = path == QLatin1String("-");
    std::FILE* f = stdinList ? in : std::fopen(EncodeFileName(path).constData(), "rb");
    if (!f) {
        *problem = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    QByteArray bytes;
    char buf[65536];
    // fread gives 0 at the end and on an error alike; ferror tells them apart below.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, qsizetype(n));
    const bool failed = std::ferror(f);
    // Kept before fclose, which may change errno. A stream passed in by the caller is left open.
    const int error = errno;
    if (!stdinList) std::fclose(f);
    if (failed) {
        *problem = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
        return std::nullopt;
    }
    return SplitFileList(bytes, nulSeparated);
}

}   // namespace qm::sheet
