#pragma once
// The pictures a sheet is made of: the folders' pictures by the strip's fill rules (and their
// sub-folders' with --recursive) and the files named, in the order asked.
#include "tools/sheet/PictureFacts.h"
#include "tools/sheet/SheetOptions.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace qm::sheet {

struct SheetInputs {
    QStringList files;
    QStringList problems;   // inputs that are neither a readable folder nor a file, with why
};

// `exclude`: files never taken from a folder listing (the outputs, so that a sheet written into
// the folder is not a cell of the next one).
SheetInputs CollectInputs(const SheetOptions& options, const QStringList& exclude);

// Orders `files` in place; `facts` runs alongside (same index) and is reordered with them.
// Name: the user's locale, case-insensitive; date: date taken, else the file time; mtime:
// the file time. Ties keep their order.
void SortInputs(QStringList& files, std::vector<PictureFacts>& facts, SortKey key);

}   // namespace qm::sheet
