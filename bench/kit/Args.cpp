/*
 * Turns command-line words into numbers and sizes, falling back quietly instead of reporting an
 * error.
 */
#include "bench/kit/Args.h"

#include <QStringList>

#include <algorithm>

namespace benchkit {

int ArgInt(int argc, char** argv, int index, int fallback)
{
    // Text that is no number gives 0 from toInt, so it becomes 1 and not the fallback.
    return argc > index ? std::max(1, QString::fromLocal8Bit(argv[index]).toInt()) : fallback;
}

QSize ParseBox(const QString& text, QSize fallback)
{
    const QStringList wh = text.split(QLatin1Char('x'));
    const QSize box(wh.value(0).toInt(), wh.value(1).toInt());
    return wh.size() == 2 && !box.isEmpty() ? box : fallback;
}

}   // namespace benchkit
