/*
 * Decides whether an output may be written and then writes it, either straight into an existing
 * stream or as an atomically replaced file. Paths are resolved to device and inode through stat,
 * which follows links, so two spellings of one file compare equal. The checks come first and touch
 * nothing; because a target can change between check and write, opening a stream checks again on
 * the descriptor itself. Failures while writing are thrown, while a refusal by the checks is
 * returned as text.
 */
#include "tools/sheet/OutputTarget.h"

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/FileNames.h"
#include "tools/sheet/SheetMark.h"
#include "tools/sheet/SheetOutput.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qm::sheet {

namespace {

using FileId = std::pair<dev_t, ino_t>;

// Nullopt covers every failure of stat, not only a missing file: a dangling link or an unreadable
// folder looks the same to the callers.
std::optional<struct stat> StatOf(const QString& path)
{
    struct stat st { };
    if (::stat(EncodeFileName(path).constData(), &st) != 0) return std::nullopt;
    return st;
}

std::optional<FileId> IdOf(const QString& path)
{
    const auto st = StatOf(path);
    if (!st) return std::nullopt;
    return FileId{st->st_dev, st->st_ino};
}

bool IsStream(const struct stat& st) { return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode); }

QString Errno(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

}   // namespace

// The output's identity is taken once, here, so an output created later is recognised only through
// the series pattern. For "out/sheet.png" the stem is "sheet" and the pattern accepts
// "sheet-001.png" and "sheet-1000.png", but not "sheet-01.png". Stem and suffix are escaped so
// that a dot or bracket in a name matches only itself.
EarlierSheets::EarlierSheets(const QString& output) : folder_(QFileInfo(output).path())
{
    if (const auto id = IdOf(output)) {
        hasOutput_ = true;
        output_ = *id;
    }
    const QFileInfo out(output);
    const QString suffix = out.suffix();
    const QString stem = suffix.isEmpty() ? out.fileName() : out.fileName().chopped(suffix.size() + 1);
    page_ = QRegularExpression(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(stem) + QStringLiteral("-[0-9]{3,}") +
        (suffix.isEmpty() ? QString() : QStringLiteral("\\.") + QRegularExpression::escape(suffix))));
}

bool EarlierSheets::Is(const QString& file) const
{
    const auto id = IdOf(file);
    if (!id) return false;
    bool named = hasOutput_ && output_ == *id;
    if (!named) {
        // A page of the series by its name, then the same file by its identity.
        const QString name = QFileInfo(file).fileName();
        // The name alone could belong to a file in another folder, so the file of that name beside
        // the output must have the same identity.
        named = page_.match(name).hasMatch() && IdOf(folder_.filePath(name)) == id;
    }
    // A matching name or identity is not enough: IsOwnSheet must agree too, or a user's photo
    // called "sheet-001.png" would be dropped from the cells and open to replacement.
    return named && IsOwnSheet(file);
}

bool IsEarlierSheet(const QString& file, const QString& output) { return EarlierSheets(output).Is(file); }

QString CheckOutputTargets(const QStringList& outputs, const QStringList& cells, const QStringList& named)
{
    std::set<FileId> namedIds, cellIds;
    for (const QString& n : named)
        if (const auto id = IdOf(n)) namedIds.insert(*id);
    for (const QString& c : cells)
        if (const auto id = IdOf(c)) cellIds.insert(*id);
    for (const QString& out : outputs) {
        const auto st = StatOf(out);
        if (!st) continue;
        const FileId id{st->st_dev, st->st_ino};
        // Tested before the cells, since a named input is among `cells` as well and would
        // otherwise get the wording for folder pictures.
        if (namedIds.count(id)) return QStringLiteral("%1 is one of the inputs; it is not written over").arg(out);
        if (cellIds.count(id))
            return QStringLiteral("%1 is a picture of an input folder, not a sheet quiltmere-sheet made; "
                                  "it is not written over")
                .arg(out);
        if (S_ISDIR(st->st_mode)) return QStringLiteral("%1 is a folder").arg(out);
        if (!S_ISREG(st->st_mode) && !IsStream(*st))
            return QStringLiteral("%1 is neither a regular file nor a stream (a FIFO or a character device); "
                                  "it is not written over")
                .arg(out);
    }
    return {};
}

bool IsStreamTarget(const QString& path)
{
    const auto st = StatOf(path);
    return st && IsStream(*st);
}

QString EncoderName(const QString& output)
{
    if (OutputFormatFor(output) || !IsStreamTarget(output)) return output;
    return QStringLiteral("sheet.png");
}

// The caller owns the returned descriptor and must close it.
int OpenStreamTarget(const QString& path)
{
    // No O_CREAT and no O_TRUNC: only what exists is opened, and it is not cut. A FIFO waits
    // here for its reader, as any writer into it does.
    const int fd = ::open(EncodeFileName(path).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw Error(QStringLiteral("cannot write %1: %2").arg(path, Errno(errno)));
    struct stat st { };
    // Asks about the opened descriptor rather than the path, so the answer holds for exactly what
    // will be written to.
    if (::fstat(fd, &st) != 0 || !IsStream(st)) {
        // Replaced by a regular file since it was checked: not written into without the rename.
        ::close(fd);
        throw Error(QStringLiteral("cannot write %1: it changed while the sheet was made").arg(path));
    }
    return fd;
}

void WriteThroughDescriptor(int fd, const QByteArray& bytes, const QString& name)
{
    int err = 0;
    if (!WriteAll(fd, bytes.constData(), size_t(bytes.size()), err)) {
        const QString why = err == ENOSPC ? QStringLiteral("no space left on the device") : Errno(err);
        throw Error(QStringLiteral("cannot write %1: %2").arg(name, why));
    }
}

void WriteOutput(const QString& path, const QByteArray& bytes)
{
    if (!IsStreamTarget(path)) {
        WriteFileAtomically(path, bytes);
        return;
    }
    const int fd = OpenStreamTarget(path);
    try {
        WriteThroughDescriptor(fd, bytes, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Closing can still report a failed write, so its result counts. EINTR is let pass because
    // Linux has released the descriptor by then, and a second close could hit another file.
    if (::close(fd) != 0 && errno != EINTR) throw Error(QStringLiteral("cannot write %1: %2").arg(path, Errno(errno)));
}

}   // namespace qm::sheet
