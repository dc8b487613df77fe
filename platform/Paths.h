#pragma once
// Small path helpers in the platform's separator.
#include "platform/FileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace qm {

inline QChar PathDelimiter() { return QDir::separator(); }

inline QString IncludeTrailingPathDelimiter(const QString& path)
{
    if (path.isEmpty() || path.endsWith(PathDelimiter()) || path.endsWith(QLatin1Char('/'))) return path;
    return path + PathDelimiter();
}

// "D:\" and "/" stay as they are: a root keeps its delimiter.
inline QString ExcludeTrailingPathDelimiter(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && (p.endsWith(PathDelimiter()) || p.endsWith(QLatin1Char('/')))) {
        if (p.size() == 3 && p[1] == QLatin1Char(':')) break;
        p.chop(1);
    }
    return p;
}

// The folder part of a file path without the trailing delimiter.
inline QString ExtractFileDir(const QString& path)
{
    const int cut = std::max(path.lastIndexOf(PathDelimiter()), path.lastIndexOf(QLatin1Char('/')));
    if (cut < 0) return QString();
    if (cut == 0) return path.left(1);
    if (cut == 2 && path.size() > 1 && path[1] == QLatin1Char(':')) return path.left(3);
    return path.left(cut);
}

inline QString ExtractFileName(const QString& path)
{
    const int cut = std::max(path.lastIndexOf(PathDelimiter()), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

// Existence with links followed: true only for a file, not a folder.
inline bool FileExists(const QString& path)
{
    if (path.isEmpty()) return false;
    if (qm::HasRawBytes(path)) return qm::IsRegularFile(path);   // a name Qt cannot encode
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

inline bool DirectoryExists(const QString& path)
{
    if (path.isEmpty()) return false;
    if (qm::HasRawBytes(path)) return qm::IsDirectory(path);   // a name Qt cannot encode
    const QFileInfo info(path);
    return info.exists() && info.isDir();
}

// Whole number in decimal within 32 bits, else `fallback` (StrToIntDef).
inline int StrToIntDef(const QString& text, int fallback)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : fallback;
}

}   // namespace qm
