/*
 * Builds the progress text from counts and elapsed time, giving the bar whatever width the figures
 * leave.
 */
#include "tools/sheet/Progress.h"

#include <algorithm>
#include <cmath>

namespace qm::sheet {

QString FormatDuration(double seconds)
{
    // Rounded before the split, so 59.6 becomes "1:00" and not "0:60"; negative times become 0.
    const long long s = std::max(0LL, (long long)std::llround(seconds));
    const long long h = s / 3600, m = s / 60 % 60, sec = s % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(sec, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(sec, 2, 10, QLatin1Char('0'));
}

QString ProgressLine(int done, int total, double elapsedSeconds, int columns)
{
    total = std::max(total, 0);
    done = std::clamp(done, 0, total);
    QString tail = QStringLiteral(" %1/%2").arg(done).arg(total);
    if (done > 0 && elapsedSeconds > 0) {
        const double rate = done / elapsedSeconds;
        tail += QStringLiteral("  %1/s").arg(rate, 0, 'f', rate < 10 ? 1 : 0);
        if (done < total) tail += QStringLiteral("  %1 left").arg(FormatDuration((total - done) / rate));
    }
    // The 3 covers the brackets and a spare column: a 23-character tail on 40 columns leaves 14
    // cells, 7 of them filled at 5/10.
    const int barWidth = std::clamp(columns - int(tail.size()) - 3, 0, 40);
    if (barWidth < 5) return tail.trimmed().left(std::max(columns, 1));
    // Rounding down keeps the bar from looking full before the last picture.
    const int filled = total > 0 ? int(std::floor(double(done) * barWidth / total)) : barWidth;
    return QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(barWidth - filled, QLatin1Char('.')) +
        QLatin1Char(']') + tail;
}

}   // namespace qm::sheet
