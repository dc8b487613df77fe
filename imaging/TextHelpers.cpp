#include "imaging/TextHelpers.h"

#include <QDir>
#include <QFontMetrics>
#include <QLocale>

#include <cmath>

namespace qm {

namespace {

QString Group(int32_t value, const QString& separator)
{
    const QString s = QString::number(value);
    QString result = s;
    // Positions from the right end downwards, so earlier insertions move no later ones.
    // The digits start after a minus sign: "-123" gets no separator after its sign.
    const int firstDigit = value < 0 ? 2 : 1;
    for (int k = int(s.size()) - 2; k > firstDigit; k -= 3) result.insert(k - 1, separator);
    return result;
}

}   // namespace

QString FormatThousands(int32_t value) { return Group(value, QLocale::system().groupSeparator()); }

QString FormatThousands(int32_t value, QChar separator) { return Group(value, QString(separator)); }

// The shell's short size text: below 1024 "N bytes"; otherwise the value in KB, MB or GB
// (units of 1024) with three significant digits, digits beyond them dropped, not rounded
// (1535 bytes give "1.49 KB", 2147483647 gives "1.99 GB"). The unit changes at 1000 of the
// smaller one, so 1000 KB and more show as "0.97 MB" and up.
QString FormatByteSize(uint32_t bytes, QChar decimalPoint)
{
    if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
    struct Step {
        uint64_t limit;     // values below this use the row
        uint64_t divisor;   // unit / 10^decimals, exactly
        int decimals;
        const char* unit;
    };
    constexpr uint64_t KB = 1024, MB = KB * 1024, GB = MB * 1024;
    static const Step steps[] = {
        {10 * KB, KB, 2, "KB"},  {100 * KB, KB, 1, "KB"},  {1000 * KB, KB, 0, "KB"}, {10 * MB, MB, 2, "MB"},
        {100 * MB, MB, 1, "MB"}, {1000 * MB, MB, 0, "MB"}, {10 * GB, GB, 2, "GB"},
    };
    for (const Step& step : steps) {
        if (bytes >= step.limit) continue;
        const uint64_t scale = step.decimals == 2 ? 100 : step.decimals == 1 ? 10 : 1;
        const uint64_t scaled = uint64_t(bytes) * scale / step.divisor;   // truncated
        QString digits = QString::number(scaled / scale);
        if (step.decimals > 0)
            digits += decimalPoint + QString::number(scaled % scale).rightJustified(step.decimals, QLatin1Char('0'));
        return digits + QLatin1Char(' ') + QLatin1String(step.unit);
    }
    return QString();   // a 32-bit value always ends below 10 GB
}

QString FormatByteSize(uint32_t bytes)
{
    const QString point = QLocale::system().decimalPoint();
    return FormatByteSize(bytes, point.isEmpty() ? QLatin1Char('.') : point.at(0));
}

namespace {

const QString kEllipsis = QStringLiteral("...");

// The longest beginning of `text` that fits with "..." after it (just "..." when none does).
QString EndEllipsis(const QString& text, const QFontMetrics& fm, int maxWidth)
{
    if (fm.horizontalAdvance(text) <= maxWidth) return text;
    int lo = 0, hi = int(text.size());   // binary search on the kept length
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (fm.horizontalAdvance(text.left(mid) + kEllipsis) <= maxWidth) lo = mid;
        else hi = mid - 1;
    }
    return text.left(lo) + kEllipsis;
}

QString PathEllipsis(const QString& text, const QFontMetrics& fm, int maxWidth)
{
    if (fm.horizontalAdvance(text) <= maxWidth) return text;
    const int cut = int(std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\'))));
    if (cut < 0) return EndEllipsis(text, fm, maxWidth);
    // As much as possible of the last name stays; the folders give way in the middle.
    const QString head = text.left(cut), tail = text.mid(cut);
    int lo = 0, hi = int(head.size());
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (fm.horizontalAdvance(head.left(mid) + kEllipsis + tail) <= maxWidth) lo = mid;
        else hi = mid - 1;
    }
    const QString result = head.left(lo) + kEllipsis + tail;
    return fm.horizontalAdvance(result) <= maxWidth ? result : EndEllipsis(result, fm, maxWidth);
}

// Cuts the first folder of a directory part: "\a\b\" -> "\...\b\", "\...\b\" -> "\...\",
// "...\" -> "".
QString CutFirstFolder(QString dir, QChar sep)
{
    if (dir == QString(sep)) return QString();
    QString remembered;
    if (dir.startsWith(sep)) {
        dir.remove(0, 1);
        remembered = sep;
    }
    if (dir.startsWith(QLatin1Char('.'))) dir.remove(0, 4);
    const int at = int(dir.indexOf(sep));
    dir = at >= 0 ? kEllipsis + sep + dir.mid(at + 1) : QString();
    return remembered + dir;
}

}   // namespace

QString FitTextToWidth(bool pathEllipsis, const QString& text, const QFont& font, int maxWidth)
{
    if (text.isEmpty()) return QString();
    const QFontMetrics fm(font);
    return pathEllipsis ? PathEllipsis(text, fm, maxWidth) : EndEllipsis(text, fm, maxWidth);
}

QString ShortenPathToWidth(const QString& path, int maxWidth, const std::function<int(const QString&)>& width,
                           QChar sep)
{
    const QString drive = (path.size() >= 2 && path.at(1) == QLatin1Char(':')) ? path.left(2) : QString();
    QString d = drive;
    const int last = int(path.lastIndexOf(sep));
    QString dir = last >= int(drive.size()) ? path.mid(drive.size(), last + 1 - drive.size()) : QString();
    const QString name = path.mid(drive.size() + dir.size());
    const QString stuck = sep + kEllipsis + sep;
    while (width(d + dir + name) > maxWidth && (!d.isEmpty() || !dir.isEmpty())) {
        if (dir == stuck) {
            d.clear();
            dir = kEllipsis + sep;
        } else if (!dir.isEmpty()) {
            dir = CutFirstFolder(dir, sep);
        } else {
            d.clear();
        }
    }
    return d + dir + name;
}

QString ShortenPathToWidth(const QString& path, const QFont& font, int maxWidth)
{
    const QFontMetrics fm(font);
    return ShortenPathToWidth(
        path, maxWidth, [&fm](const QString& s) { return fm.horizontalAdvance(s); }, QDir::separator());
}

}   // namespace qm
