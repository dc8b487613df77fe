/*
 * Computes where a zoomed picture lies in a scrolling view and which of its pixels a client
 * rectangle shows. ZoomedSize yields the on-screen size that LayoutView and PictureOrigin take as
 * content, and ClientToPicture reverses that origin and zoom. Zoom is in percent throughout, and
 * no state is kept between calls.
 */
#include "widgets/ViewLayout.h"

#include <algorithm>
#include <cmath>

namespace qm {

ViewGeometry LayoutView(QSize avail, QSize content, int verticalBarWidth, int horizontalBarHeight)
{
    ViewGeometry g;
    g.clientWidth = avail.width();
    g.clientHeight = avail.height();
    // Two passes: a horizontal bar can make room too small vertically and the other way round.
    for (int pass = 0; pass < 2; ++pass) {
        // With 100x100 available, 10-pixel bars and 95x120 content, the first pass adds only the
        // vertical bar; the width left is 90, so the second pass adds the horizontal one. Bars are
        // never taken back, so two passes settle it.
        if (!g.horizontalBar && content.width() > g.clientWidth) {
            g.horizontalBar = true;
            g.clientHeight = avail.height() - horizontalBarHeight;
        }
        if (!g.verticalBar && content.height() > g.clientHeight) {
            g.verticalBar = true;
            g.clientWidth = avail.width() - verticalBarWidth;
        }
    }
    // Bars thicker than the available area would otherwise leave a negative size.
    g.clientWidth = std::max(0, g.clientWidth);
    g.clientHeight = std::max(0, g.clientHeight);
    return g;
}

int ZoomedSide(int side, double zoom)
{
    if (side <= 0) return 0;
    // Halves round up: side 3 at 50 percent gives 2. The clamp lifts a result of 0 to 1 and keeps
    // huge values within int.
    const double v = std::floor(double(side) * zoom / 100.0 + 0.5);
    return int(std::clamp(v, 1.0, double(1 << 30)));
}

QSize ZoomedSize(QSize picture, double zoom)
{
    return QSize(ZoomedSide(picture.width(), zoom), ZoomedSide(picture.height(), zoom));
}

double FitZoom(QSize picture, QSize avail, bool stretchSmall)
{
    if (picture.isEmpty() || avail.width() <= 0 || avail.height() <= 0) return 100.0;
    // The tighter side decides: 200x100 in 100x100 gives min(50, 100) = 50.
    const double z =
        std::min(double(avail.width()) * 100.0 / picture.width(), double(avail.height()) * 100.0 / picture.height());
    return stretchSmall ? z : std::min(z, 100.0);
}

QPoint PictureOrigin(QSize content, QSize client, int viewX, int viewY)
{
    const int x = content.width() < client.width() ? (client.width() - content.width()) / 2 : -viewX;
    const int y = content.height() < client.height() ? (client.height() - content.height()) / 2 : -viewY;
    return QPoint(x, y);
}

QRect ClientToPicture(const QRect& clientRect, QPoint origin, double zoom, QSize picture)
{
    if (clientRect.isEmpty() || picture.isEmpty() || zoom <= 0) return QRect();
    const double k = 100.0 / zoom;
    const int x0 = int(std::floor((clientRect.left() - origin.x()) * k));
    const int y0 = int(std::floor((clientRect.top() - origin.y()) * k));
    // QRect::right() is the last column inside, so +1 gives the far edge. At zoom 200 and origin
    // 0, client columns 3 to 6 span 1.5 to 3.5, which widens to picture columns 1 to 3.
    const int x1 = int(std::ceil((clientRect.right() + 1 - origin.x()) * k));
    const int y1 = int(std::ceil((clientRect.bottom() + 1 - origin.y()) * k));
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)).intersected(QRect(QPoint(0, 0), picture));
}

}   // namespace qm
