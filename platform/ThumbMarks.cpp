/*
 * Paints the placeholders for a cell without a thumbnail: broken, too large or loading. Each takes
 * its frame from MarkFrame, so they share one size and position, and brackets its work with save
 * and restore so the caller's pen, brush and font survive.
 */
#include "platform/ThumbMarks.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace qm {

namespace {
// A picture-sized frame in the middle of the box, 3:2 like the box itself.
QRect MarkFrame(const QRect& box)
{
    // A 150 x 100 box gives a frame 55 high and 82 wide; in a narrow box the width stops 4 pixels
    // short of the box.
    const int h = std::max(8, box.height() * 11 / 20);
    const int w = std::min(box.width() - 4, h * 3 / 2);
    return QRect(box.center().x() - w / 2, box.center().y() - h / 2, w, h);
}
} // namespace

void DrawBrokenPictureMark(QPainter& p, const QRect& box)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRect f = MarkFrame(box);
    // A sheet torn along a zigzag, with a red cross: reads as "this picture cannot be shown".
    QPainterPath torn;
    const int teeth = 4;
    torn.moveTo(f.topLeft());
    torn.lineTo(f.topRight());
    torn.lineTo(f.bottomRight());
    // Goes right to left, on from the bottom right corner. The first point stays on the bottom
    // edge; the others lie 35% of the height above it, odd ones 12% higher. Closing the path then
    // draws the left edge.
    for (int i = teeth * 2; i >= 0; --i) {
        const double x = f.left() + f.width() * double(i) / (teeth * 2);
        const double y = f.bottom() - ((i % 2) ? f.height() * 0.12 : 0.0) - f.height() * 0.35;
        torn.lineTo(x, i == teeth * 2 ? f.bottom() : y);
    }
    torn.closeSubpath();
    p.setPen(QPen(QColor(120, 120, 120), 1.5));
    p.setBrush(QColor(235, 235, 235));
    p.drawPath(torn);
    const int r = std::max(6, f.height() / 4);
    // Centred 3/8 down, above the tear's highest teeth.
    const QPoint c(f.center().x(), f.top() + f.height() * 3 / 8);
    p.setPen(QPen(QColor(200, 30, 30), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPoint(-r, -r), c + QPoint(r, r));
    p.drawLine(c + QPoint(-r, r), c + QPoint(r, -r));
    p.restore();
}

void DrawTooLargeMark(QPainter& p, const QRect& box, const QFont& font)
{
    p.save();
    const QRect f = MarkFrame(box);
    p.setPen(QPen(QColor(120, 120, 120), 1, Qt::DashLine));
    p.setBrush(QColor(245, 245, 245));
    p.drawRect(f);
    QFont bold = font;
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(QColor(90, 90, 90));
    p.drawText(f, Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("too large"));
    p.restore();
}

void DrawLoadingMark(QPainter& p, const QRect& box)
{
    p.save();
    p.setPen(QColor(225, 225, 225));
    p.setBrush(Qt::NoBrush);
    p.drawRect(MarkFrame(box));
    p.restore();
}

} // namespace qm
