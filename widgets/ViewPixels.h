#pragma once
// The viewer's one-to-one paint, written straight into its 32-bit back buffer. QPainter hands
// every fill or blend of more than about a hundred rows to its own thread pool and waits for
// it, so a cell's repaint on the UI thread waited for as many threads to get a core, which on
// a busy machine is where the window stalled; these loops need no other thread.
#include <QImage>
#include <QRect>
#include <QRgb>

namespace qm {

// Fills `area` of `target` (Format_RGB32, device pixels) with `colour`, clipped to the image.
void FillRgb32(QImage& target, const QRect& area, QRgb colour);

// Copies `source` (a rectangle of `picture`, Format_RGB888) into `target` (Format_RGB32) with
// its top left at `at`, clipped to both images.
void CopyRgb888ToRgb32(const QImage& picture, const QRect& source, QImage& target, QPoint at);

// The smallest rectangle of `area` (pixels of `now`) where `now` differs from `before`, which
// holds that area as it was (its top left is the area's); empty where nothing changed. Both
// 32-bit; an area outside `now` or a `before` of another size counts as changed whole.
QRect ChangedBox(const QImage& before, const QImage& now, const QRect& area);

}   // namespace qm
