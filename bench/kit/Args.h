#pragma once
// The few argument shapes the bench programs share.
#include <QSize>
#include <QString>

namespace benchkit {

// argv[index] as a whole number of at least 1, or `fallback` when there is none.
int ArgInt(int argc, char** argv, int index, int fallback);
// "WxH" as a size, or `fallback` when it is not one.
QSize ParseBox(const QString& text, QSize fallback);

}   // namespace benchkit
