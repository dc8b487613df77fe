/*
 * Turns strip metrics, a scroll offset and a viewport into cell rectangles, visible rows and hit
 * rows, and an index back into a scroll offset. Rows start at vertBorder and repeat every
 * RowPitch; products of index and pitch run in 64 bits, since a long list could overflow int.
 */
#include "platform/StripLayout.h"

#include <QSize>
#include <algorithm>
#include <cmath>

namespace qm {

int StripContentHeight(const StripMetrics& m, int count)
{
    if (count <= 0) return 0;
    // With the default metrics 3 cells give 5 + 3 * 121 = 368, the last border included.
    return int(std::min<qint64>(qint64(m.vertBorder) + qint64(count) * m.RowPitch(), 1 << 30));
}

QRect StripCellRect(const StripMetrics& m, int index, int viewportWidth, int scrollY)
{
    const int x = std::max(m.horizBorder, (viewportWidth - m.thumbWidth) / 2);
    const qint64 y = qint64(m.vertBorder) + qint64(index) * m.RowPitch() - scrollY;
    return QRect(x, int(std::clamp<qint64>(y, -(1 << 30), 1 << 30)), m.thumbWidth, m.CellHeight());
}

QRect StripPictureRect(const StripMetrics& m, const QRect& cell)
{
    return QRect(cell.left(), cell.top(), m.thumbWidth, m.thumbHeight);
}

QRect StripTextRect(const StripMetrics& m, const QRect& cell)
{
    return QRect(cell.left(), cell.top() + m.thumbHeight, m.thumbWidth, m.textHeight);
}

IndexRange StripVisibleRange(const StripMetrics& m, int count, int viewportHeight, int scrollY)
{
    IndexRange r;
    if (count <= 0 || viewportHeight <= 0 || m.RowPitch() <= 0) return r;
    const qint64 top = qint64(scrollY) - m.vertBorder;
    const qint64 bottom = top + viewportHeight - 1;
    // A row occupies [k * pitch, k * pitch + cellHeight) in these coordinates.
    qint64 first = top < 0 ? 0 : top / m.RowPitch();
    // A top edge in the border under a row skips that row: scrollY 123 gives top 118, row 0 ends
    // at 116, so first becomes 1.
    if (first * m.RowPitch() + m.CellHeight() <= top) ++first;
    // A viewport that ends within the top border sees no row, and last = -1 makes the range empty.
    const qint64 last = bottom < 0 ? -1 : bottom / m.RowPitch();
    r.first = int(std::min<qint64>(first, count));
    r.last = int(std::min<qint64>(last, count - 1));
    return r;
}

int StripIndexAt(const StripMetrics& m, int count, int viewportWidth, int scrollY, int x, int y)
{
    if (count <= 0 || m.RowPitch() <= 0) return -1;
    const qint64 pos = qint64(y) + scrollY - m.vertBorder;
    if (pos < 0) return -1;
    const qint64 row = pos / m.RowPitch();
    if (row >= count || pos - row * m.RowPitch() >= m.CellHeight()) return -1;
    // Only the cell's left and right edges are needed here, so the scroll offset is passed as 0.
    const QRect cell = StripCellRect(m, int(row), viewportWidth, 0);
    if (x < cell.left() || x > cell.right()) return -1;
    return int(row);
}

int StripScrollToShow(const StripMetrics& m, int index, int viewportHeight, int scrollY)
{
    const qint64 top = qint64(m.vertBorder) + qint64(index) * m.RowPitch();
    const qint64 bottom = top + m.CellHeight();
    if (top - m.vertBorder < scrollY) return int(std::max<qint64>(0, top - m.vertBorder));
    // The border below comes into view too: index 3 ends at 484, so a viewport of 300 at scrollY 0
    // moves to 189.
    if (bottom + m.vertBorder > qint64(scrollY) + viewportHeight)
        return int(std::max<qint64>(0, bottom + m.vertBorder - viewportHeight));
    return scrollY;
}

QSize FitIntoBox(int w, int h, int boxWidth, int boxHeight)
{
    if (w <= 0 || h <= 0 || boxWidth <= 0 || boxHeight <= 0) return QSize(0, 0);
    if (w <= boxWidth && h <= boxHeight) return QSize(w, h);
    const double k = std::min(double(boxWidth) / w, double(boxHeight) / h);
    // The lower bound keeps a thin picture visible: 3000 x 4 in 150 x 100 scales by 0.05, and the
    // height of 0.2 becomes 1.
    return QSize(std::clamp(int(std::lround(w * k)), 1, boxWidth), std::clamp(int(std::lround(h * k)), 1, boxHeight));
}

}   // namespace qm
