#pragma once
// Geometry of the thumbnail strip as pure functions: one column of cells, each a picture
// box with the file name below it, separated by borders.
#include <QRect>

namespace qm {

struct StripMetrics {
    int thumbWidth = 150;
    int thumbHeight = 100;
    int horizBorder = 5;
    int vertBorder = 5;
    int textHeight = 16;   // the file-name line below the picture box

    int CellHeight() const { return thumbHeight + textHeight; }
    int RowPitch() const { return CellHeight() + vertBorder; }
};

// Height of all cells with their borders; 0 for an empty strip.
int StripContentHeight(const StripMetrics& m, int count);
// The cell of `index` in viewport coordinates, scrolled by `scrollY`; the column is centred
// in viewports wider than one cell and its borders.
QRect StripCellRect(const StripMetrics& m, int index, int viewportWidth, int scrollY);
// The picture box (top part) and the text line (bottom part) of a cell.
QRect StripPictureRect(const StripMetrics& m, const QRect& cell);
QRect StripTextRect(const StripMetrics& m, const QRect& cell);
// Indices whose cells overlap the viewport, [first, last]; last < first when none.
struct IndexRange {
    int first = 0;
    int last = -1;
    bool Contains(int i) const { return i >= first && i <= last; }
    bool Empty() const { return last < first; }
};
IndexRange StripVisibleRange(const StripMetrics& m, int count, int viewportHeight, int scrollY);
// The entry under a viewport point, or -1 (borders and empty space hit nothing).
int StripIndexAt(const StripMetrics& m, int count, int viewportWidth, int scrollY, int x, int y);
// The scroll position that brings `index` fully into view with the least movement.
int StripScrollToShow(const StripMetrics& m, int index, int viewportHeight, int scrollY);
// Size of a picture of `w` x `h` fitted into the box keeping its aspect ratio; pictures
// that already fit keep their size (thumbnails are never enlarged).
QSize FitIntoBox(int w, int h, int boxWidth, int boxHeight);

}   // namespace qm
