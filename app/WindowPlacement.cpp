/*
 * Fits a stored window rectangle into the screen area, size first, then position.
 */
#include "app/WindowPlacement.h"

#include <algorithm>

namespace qm {

WindowPlacement PlaceWindow(const QRect& stored, bool placed, const QRect& area)
{
    if (area.isEmpty()) return {stored, false};
    const int width = std::min(stored.width(), area.width());
    const int height = std::min(stored.height(), area.height());
    if (!placed) return {QRect(area.topLeft(), QSize(width, height)), true};
    // The width is already cut to the area's, so the bounds cannot cross: area 0 to 1920, width
    // 800, x 1500 gives 1120.
    const int x = std::clamp(stored.x(), area.left(), area.left() + area.width() - width);
    const int y = std::clamp(stored.y(), area.top(), area.top() + area.height() - height);
    return {QRect(x, y, width, height), false};
}

}   // namespace qm
