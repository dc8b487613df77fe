/*
 * Sorts the list in place with a collator built anew for each call; digits compare as characters,
 * so "10" precedes "9".
 */
#include "render/FileOrder.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

namespace qm {

void SortFilesByLocale(QStringList& files)
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    std::stable_sort(files.begin(), files.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
}

}   // namespace qm
