/*
 * Chooses the fields of the header and footer lines and turns them into text. HeaderBands and
 * FooterBands settle the lists, and BandText fills them from a BandFacts, whose folder and date
 * CommonFolder and MadeOn can supply.
 */
#include "tools/sheet/SheetBands.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

namespace qm::sheet {

std::vector<Band> HeaderBands(const SheetOptions& o)
{
    // A list that is set but empty wins too: no header, even with a title.
    if (o.header) return *o.header;
    if (!o.title.isEmpty()) return {Band::Title};
    return {};
}

std::vector<Band> FooterBands(const SheetOptions& o)
{
    if (o.footer) return *o.footer;
    if (o.page) return {Band::Page};
    return {};
}

QString BandText(const std::vector<Band>& bands, const BandFacts& facts, int page, int pageCount)
{
    QStringList parts;
    for (Band b : bands) {
        switch (b) {
        case Band::Title:
            // Empty fields are skipped before the join, so no separator is left dangling.
            if (!facts.title.isEmpty()) parts << facts.title;
            break;
        case Band::Folder:
            if (!facts.folder.isEmpty()) parts << facts.folder;
            break;
        case Band::Date:
            if (facts.made.isValid()) parts << QLocale().toString(facts.made, QLocale::ShortFormat);
            break;
        case Band::Page:
            parts << QStringLiteral("page %1 of %2").arg(page + 1).arg(pageCount);
            break;
        }
    }
    return parts.join(QStringLiteral(" \u00b7 "));
}

QString CommonFolder(const QStringList& files)
{
    QStringList common;
    bool first = true;
    for (const QString& f : files) {
        const QStringList parts = QFileInfo(f).absolutePath().split(QLatin1Char('/'));
        if (first) {
            common = parts;
            first = false;
            continue;
        }
        // Compares whole folder names, not characters: files in /a/box1 and /a/box12 share /a, not
        // /a/box1.
        int n = 0;
        while (n < common.size() && n < parts.size() && common[n] == parts[n]) ++n;
        common = common.mid(0, n);
    }
    if (first) return {};
    const QString joined = common.join(QLatin1Char('/'));
    // When only the root is shared, what remains is the empty part before the first '/', which
    // joins to nothing.
    return joined.isEmpty() ? QStringLiteral("/") : joined;
}

QDate MadeOn()
{
    bool ok = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&ok);
    // An unset, malformed or negative value falls through to today.
    if (ok && epoch >= 0) return QDateTime::fromSecsSinceEpoch(epoch, QTimeZone::utc()).date();
    return QDate::currentDate();
}

}   // namespace qm::sheet
