/*
 * Draws small marks into a box with a painter the caller already has open. Each function centres
 * the same frame through MarkFrame and brackets its work with save and restore, so pen, brush,
 * font and antialiasing are back as they were when it returns and the caller can go on drawing.
 */
#include "widgets/ThumbMarks.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>

namespace qm {

namespace {
// A picture-sized frame in the middle of the box, 3:2 like the box itself.
QRect MarkFrame(const QRect& box)
{
    // A 150 by 100 box gives h = 55 and w = min(146, 82) = 82. The 8 keeps a frame in a very flat
    // box; a narrow box cuts the width alone, so the ratio then gives way.
    const int h = std::max(8, box.height() * 11 / 20);
    const int w = std::min(box.width() - 4, h * 3 / 2);
    return QRect(box.center().x() - w / 2, box.center().y() - h / 2, w, h);
}
}   // namespace

void DrawBrokenPictureMark(QPainter& p, const QRect& box)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRect f = MarkFrame(box);
    // A picture frame with hills and a sun, crossed out in red: "this picture cannot be shown".
    p.setPen(QPen(QColor(130, 130, 130), 1.5));
    p.setBrush(QColor(238, 238, 238));
    p.drawRect(f);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(185, 185, 185));
    QPolygonF hills;
    hills << QPointF(f.left() + 1, f.bottom()) << QPointF(f.left() + f.width() * 0.35, f.top() + f.height() * 0.45)
          << QPointF(f.left() + f.width() * 0.55, f.top() + f.height() * 0.7)
          << QPointF(f.left() + f.width() * 0.75, f.top() + f.height() * 0.35) << QPointF(f.right(), f.bottom());
    p.drawPolygon(hills);
    p.drawEllipse(QPointF(f.left() + f.width() * 0.2, f.top() + f.height() * 0.25), f.height() * 0.09,
                  f.height() * 0.09);
    // A frame 55 high gives arms of 18 each way from the centre; below 15 they stay at 5.
    const int r = std::max(5, f.height() / 3);
    const QPoint c = f.center();
    p.setPen(QPen(QColor(205, 30, 30), 3.5, Qt::SolidLine, Qt::RoundCap));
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

}   // namespace qm
