#pragma once
// Where things go on a printed page: pure geometry in inches, measured from the paper's
// top-left corner, so the previews, the printing and the tests share one set of numbers.
#include "output/PrintPreviewParams.h"

#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace qm {

// A picture's natural size on paper when it is printed unscaled.
constexpr double kPictureDpi = 96;

// The paper inside the four margins; margins that leave nothing give an empty rectangle at
// the margin corner, never a negative one.
QRectF PrintableArea(const PrintPreviewParams& params, QSizeF paper);

// `size` scaled (up or down) to fit `box`, keeping its aspect ratio, placed in it by `position`.
QRectF FitInside(QSizeF size, const QRectF& box, PrintPosition position = PrintPosition::ppCenter);
// Horizontal share (0 left, 0.5 centre, 1 right) of the free space left of a placed rectangle.
double HorizontalAnchor(PrintPosition position);
// A rectangle of `size` placed in `area` by `position` (it may stick out of a small area).
QRectF PlaceInside(QSizeF size, const QRectF& area, PrintPosition position);

// The picture's rectangle on the page, by the settings' size mode and position.
QRectF ImageRectOnPage(const PrintPreviewParams& params, QSizeF paper, QSize picturePixels);

struct ThumbnailGrid {
    int columns = 1;
    int rows = 1;
    int perPage = 1;
    int pages = 1;   // at least one, also for no pictures
    QRectF area;     // printable area the cells divide
    QSizeF cell;
};

struct ThumbnailCell {
    int page = 0;
    QRectF cell;         // the whole grid cell
    QRectF pictureBox;   // where the picture is fitted
    QRectF caption;      // under the picture; empty when file names are not printed
};

// Columns and rows below 1 count as 1.
ThumbnailGrid ThumbnailGridFor(const PrintPreviewParams& params, QSizeF paper, int count);
ThumbnailCell ThumbnailCellAt(const ThumbnailGrid& grid, const PrintPreviewParams& params, int index);

// Picture box size in pixels worth decoding `count` thumbnails for: the page's resolution,
// capped at kMaxThumbnailDpi so a 1200 dpi printer does not make every thumbnail a big
// decode, and lowered further for long lists so all of them together stay within
// kThumbnailPixelBudget (the preview keeps every page it shows).
QSize DecodeBoxFor(QSizeF boxInches, double deviceDpi, int count = 1);
constexpr double kMaxThumbnailDpi = 300;
constexpr double kMinThumbnailDpi = 24;
constexpr double kThumbnailPixelBudget = 48.0 * 1024 * 1024;

// The photo printing wizard's layouts.
enum class PhotoLayout { OnePerPage, TwoPerPage, FourPerPage, NinePerPage, ContactSheet };
// Thumbnail-page settings for a wizard layout on paper of the given size; the contact sheet
// prints file names, the others print photos only.
PrintPreviewParams PhotoLayoutParams(PhotoLayout layout, QSizeF paper);

}   // namespace qm
