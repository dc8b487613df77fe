#pragma once
// Whether a folder's entries can be listed, and if not, why.
#include <QString>

namespace qm {

// The system's reason ("Permission denied") when the folder cannot be listed; empty when it can.
QString FolderReadError(const QString& folder);

}   // namespace qm
