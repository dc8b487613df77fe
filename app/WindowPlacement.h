#pragma once
// Where the window goes at start-up, as a pure function of what the settings file gave and
// the screen's available area (the screen less its panels and docks).
#include <QRect>

namespace qm {

struct WindowPlacement {
    QRect rect;                   // the client rectangle, or the frame's place and the client size
    bool framePosition = false;   // rect.topLeft() is where the frame goes (a first start)
};

// `stored` is the rectangle read back (the client area as written at shut-down), `placed`
// whether the file held a place at all. A first start puts the frame at the area's top-left
// corner, so the title bar is on screen; a restored rectangle keeps its place and size as far
// as the area allows: no larger than the area, and moved inside it. An empty area (no
// screen) changes nothing.
WindowPlacement PlaceWindow(const QRect& stored, bool placed, const QRect& area);

}   // namespace qm
