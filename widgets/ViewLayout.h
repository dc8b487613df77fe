#pragma once
// Geometry of the viewer as pure functions: which scroll bars a zoomed picture needs, the
// client area left for it, where it sits and the zoom that fits it. Kept apart from the
// widget so the arithmetic is testable without painting, and so the widget can answer
// ClientWidth before Qt has laid out its viewport.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace qm {

struct ViewGeometry {
    int clientWidth = 0;
    int clientHeight = 0;
    bool horizontalBar = false;
    bool verticalBar = false;
};

// `avail` is the area inside the frame with no scroll bars; `content` the picture's size
// on screen. A bar is shown when the content overflows what the other bar leaves.
ViewGeometry LayoutView(QSize avail, QSize content, int verticalBarWidth, int horizontalBarHeight);

// One side of the picture on screen at `zoom` percent, rounded to whole pixels; a non-empty
// side never vanishes.
int ZoomedSide(int side, double zoom);
QSize ZoomedSize(QSize picture, double zoom);

// Zoom that shows the whole picture in `avail`. Without stretchSmall a picture that
// already fits stays at 100.
double FitZoom(QSize picture, QSize avail, bool stretchSmall);

// Top-left of the picture in the client area: centred while it is smaller than the client,
// otherwise moved by the scroll position.
QPoint PictureOrigin(QSize content, QSize client, int viewX, int viewY);

// Maps a rectangle of the client area back to the picture pixels it shows (rounded
// outward, clipped to the picture).
QRect ClientToPicture(const QRect& clientRect, QPoint origin, double zoom, QSize picture);

}   // namespace qm
