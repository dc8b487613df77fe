#pragma once
// Whether two folder paths name one folder, as the file system decides it.
#include <QString>

namespace qm {

// Paths that are equal name one folder. Paths that differ only in case name one folder only
// where the file system ignores case: both exist and are the same directory (a FAT or
// case-folding mount), never on an ordinary Linux file system, where /x/Photos and /x/photos
// are two folders.
bool SameFolder(const QString& a, const QString& b);

}   // namespace qm
