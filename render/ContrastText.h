#pragma once
// Black or white, whichever reads better over a colour: lightness 2 R + 5 G + B against 1024.
#include <QRgb>

namespace qm {

constexpr QRgb ContrastTextColor(QRgb color)
{
    const int lightness = 2 * qRed(color) + 5 * qGreen(color) + qBlue(color);
    return lightness >= 1024 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
}

}   // namespace qm
