/*
 * One child widget of the viewport watches the events of the scroll area and its viewport. Each
 * focus, size or palette change runs Follow, which refits the frame, shows or hides it and asks
 * for a repaint.
 */
#include "widgets/FocusFrame.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace qm {
namespace {

constexpr int kFrameWidth = 2;

class FocusFrame : public QWidget {
public:
    explicit FocusFrame(QAbstractScrollArea* area) : QWidget(area->viewport()), area_(area)
    {
        setObjectName(QStringLiteral("FocusFrame"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        area->installEventFilter(this);
        // The frame takes its size from the viewport and its focus state and colour from the area,
        // so both are watched.
        area->viewport()->installEventFilter(this);
        Follow();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        case QEvent::PaletteChange:
            Follow();
            break;
        default:
            break;
        }
        // False lets the event go on to its receiver: the frame only watches.
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QPen pen(area_->palette().color(QPalette::Active, QPalette::Highlight), kFrameWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the line, so the inset of half its width keeps the stroke inside:
        // 100 pixels wide, the left side covers 0 to 2, the right 98 to 100.
        painter.drawRect(
            QRectF(rect()).adjusted(kFrameWidth / 2.0, kFrameWidth / 2.0, -kFrameWidth / 2.0, -kFrameWidth / 2.0));
    }

private:
    void Follow()
    {
        setGeometry(area_->viewport()->rect());
        // Only the frame's edges are ours: the middle stays the area's, for clicks and paints.
        const QRect all = rect();
        setMask(QRegion(all).subtracted(QRegion(all.adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth))));
        setVisible(area_->hasFocus());
        raise();
        update();
    }

    QAbstractScrollArea* area_;
};

}   // namespace

void ShowFocusFrame(QAbstractScrollArea* area)
{
    // The viewport, as parent, deletes the frame; a second call for the same area adds another.
    if (area) new FocusFrame(area);
}

}   // namespace qm
