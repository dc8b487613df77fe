#pragma once
// The pictures a sheet is made of: the folders' pictures by the strip's fill rules (and their
// sub-folders' with --recursive) and the files named, in the order asked.
#include "tools/sheet/PictureFacts.h"
#include "tools/sheet/SheetOptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace qm::sheet {

struct SheetInputs {
    QStringList files;
    QStringList problems;   // inputs that are neither a readable folder nor a file, with why
};

// `leaveOut`: whether a file of a folder listing is no picture to take (an earlier sheet of
// the output, so that a sheet written into the folder is not a cell of the next one).
// Named files are always taken.
SheetInputs CollectInputs(const SheetOptions& options, const std::function<bool(const QString&)>& leaveOut);

// Orders `files` in place; `facts` runs alongside (same index) and is reordered with them.
// Name: the user's locale, case-insensitive; date: date taken, else the file time; mtime:
// the file time. Ties keep their order.
void SortInputs(QStringList& files, std::vector<PictureFacts>& facts, SortKey key);

// The paths of a --files-from list: one a line, or NUL-separated; empty entries skipped, every
// other byte kept (a name may hold spaces, a leading dash, bytes that are not UTF-8).
QStringList SplitFileList(const QByteArray& bytes, bool nulSeparated);
// Reads the list at `path` ("-": `in`); nullopt with `problem` set when it cannot be read.
std::optional<QStringList> ReadFileList(const QString& path, bool nulSeparated, std::FILE* in, QString* problem);

}   // namespace qm::sheet
