#pragma once
// A visible focus mark for a scroll area that paints its own content (the strip, the viewer):
// a frame in the palette's highlight colour drawn over the edge of its viewport while it has
// the keyboard focus. It sits on top as a child that takes no input, so the area's own
// painting (whole or in parts) is left alone.
class QAbstractScrollArea;

namespace qm {

void ShowFocusFrame(QAbstractScrollArea* area);

}   // namespace qm
