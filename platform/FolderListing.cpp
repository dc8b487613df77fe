#include "platform/FolderListing.h"

#include "platform/FolderScan.h"
#include "platform/PictureFormats.h"
#include "platform/PictureSniff.h"
#include "platform/Shares.h"

#include <QDir>
#include <algorithm>

namespace qm {

namespace {

QString UpperKey(const QString& name)
{
    // Simple one-to-one upper-casing per UTF-16 unit, like the upcase tables of the file
    // systems whose listing order we keep (no "ß" -> "SS" expansion).
    QString k = name;
    for (QChar& c : k) c = c.toUpper();
    return k;
}

// The strip's order given each name's upper-case key (computed once per file when sorting).
bool StripKeyLess(const QString& keyA, const QString& a, const QString& keyB, const QString& b)
{
    const int c = QString::compare(keyA, keyB, Qt::CaseSensitive);
    if (c != 0) return c < 0;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

// Which of the files have a picture's signature: one bounded read each, spread over a few
// threads when there are many (sidecars and videos in a camera folder), so that the fill
// waits for the slowest of a few short runs instead of thousands of reads in a row.
std::vector<char> SniffPictureFiles(const QDir& dir, const std::vector<ScannedFile>& files)
{
    std::vector<char> taken(files.size(), 0);
    QString prefix = dir.absolutePath();   // QDir itself is not shared across threads
    if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
    auto run = [&](size_t first, size_t step) {
        for (size_t i = first; i < files.size(); i += step)
            taken[i] = SniffFileKind(prefix + files[i].name) != PictureKind::Unknown;
    };
    constexpr size_t kPerThread = 64;
    RunShares(std::min<size_t>(8, files.size() / kPerThread), run);
    return taken;
}

}   // namespace

bool StripNameLess(const QString& a, const QString& b) { return StripKeyLess(UpperKey(a), a, UpperKey(b), b); }

std::vector<StripEntry> ListPictureFolder(const QString& folder)
{
    std::vector<StripEntry> out;
    if (folder.isEmpty()) return out;
    const QDir dir(folder);
    struct Found {
        QString key;
        ScannedFile file;
    };
    std::vector<Found> found;
    std::vector<ScannedFile> unknown;   // extensions that do not settle it
    for (ScannedFile& f : ScanFolderFiles(dir.path())) {
        const int dot = f.name.lastIndexOf(QLatin1Char('.'));
        const QString suffix = dot >= 0 ? f.name.mid(dot + 1) : QString();
        if (suffix.compare(QLatin1String("avi"), Qt::CaseInsensitive) == 0) continue;
        // A known extension settles it without a look at the file.
        if (!IsKnownPictureExtension(suffix)) {
            unknown.push_back(std::move(f));
            continue;
        }
        Found entry;
        entry.key = UpperKey(f.name);
        entry.file = std::move(f);
        found.push_back(std::move(entry));
    }
    const std::vector<char> taken = SniffPictureFiles(dir, unknown);
    for (size_t i = 0; i < unknown.size(); ++i) {
        if (!taken[i]) continue;
        Found entry;
        entry.key = UpperKey(unknown[i].name);
        entry.file = std::move(unknown[i]);
        found.push_back(std::move(entry));
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return StripKeyLess(a.key, a.file.name, b.key, b.file.name); });
    out.reserve(found.size());
    QString prefix = dir.absolutePath();
    if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
    for (auto& f : found) {
        StripEntry e;
        e.path = prefix + f.file.name;
        e.facts = f.file.facts;
        out.push_back(std::move(e));
    }
    return out;
}

}   // namespace qm
