#pragma once
// The marks the strip draws in place of a thumbnail: a broken picture (the file cannot be
// decoded), a picture too large to open, and the faint frame of one still loading.
#include <QFont>
#include <QRect>

class QPainter;

namespace qm {

void DrawBrokenPictureMark(QPainter& p, const QRect& box);
void DrawTooLargeMark(QPainter& p, const QRect& box, const QFont& font);
void DrawLoadingMark(QPainter& p, const QRect& box);

}   // namespace qm
