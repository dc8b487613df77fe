#pragma once
// The header and footer lines of a sheet's pages: which fields each shows and their text.
#include "tools/sheet/SheetOptions.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

namespace qm::sheet {

// What the fields say, the same on every page but the page number.
struct BandFacts {
    QString title;
    QString folder;
    QDate made;
};

// Unset lists: the title on top when there is one; "page N of M" at the foot of pages.
std::vector<Band> HeaderBands(const SheetOptions& options);
std::vector<Band> FooterBands(const SheetOptions& options);

// "Box 12 · /photos/box12 · 21/12/2026 · page 2 of 3": the fields asked for that have a text,
// in order. `page` is 0-based.
QString BandText(const std::vector<Band>& bands, const BandFacts& facts, int page, int pageCount);

// The deepest folder holding every file ("" when there is none).
QString CommonFolder(const QStringList& files);
// The day the sheet is made: SOURCE_DATE_EPOCH's (UTC) when set, so that a rebuild of the
// same sheet says the same; else today.
QDate MadeOn();

}   // namespace qm::sheet
