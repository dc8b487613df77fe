#pragma once
// The order the runs take the strip's files in.
#include <QStringList>

namespace qm {

// Ascending, case-insensitive by the user's locale; equal names keep their strip order.
void SortFilesByLocale(QStringList& files);

}   // namespace qm
