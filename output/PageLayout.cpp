/*
 * Computes rectangles in inches from the print settings and draws nothing. A single picture goes
 * through the printable area, a size mode and then the placement by position. Thumbnails take two
 * steps: the same printable area is divided into a grid once, and each index is then turned into a
 * page, a cell and its boxes. No state is kept, so both steps must be given the same settings.
 */
#include "output/PageLayout.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// Space between neighbouring thumbnails and the height of a file-name line, in inches;
// both give way in cells too small for them.
constexpr double kCellGap = 0.1;
constexpr double kCaptionHeight = 0.25;

// Negative, infinite and not-a-number values all become 0, so one bad setting cannot spread
// through later sums.
double NonNegative(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

// Horizontal and vertical share (0, 0.5, 1) of the free space left of and above the picture.
QPointF Anchor(PrintPosition p)
{
    switch (p) {
    case PrintPosition::ppTopLeft:
        return {0, 0};
    case PrintPosition::ppTop:
        return {0.5, 0};
    case PrintPosition::ppTopRight:
        return {1, 0};
    case PrintPosition::ppLeft:
        return {0, 0.5};
    case PrintPosition::ppCenter:
        return {0.5, 0.5};
    case PrintPosition::ppRight:
        return {1, 0.5};
    case PrintPosition::ppBottomLeft:
        return {0, 1};
    case PrintPosition::ppBottom:
        return {0.5, 1};
    case PrintPosition::ppBottomRight:
        return {1, 1};
    }
    // Reached only by a value outside the enum, which counts as centred.
    return {0.5, 0.5};
}

}   // namespace

QRectF PrintableArea(const PrintPreviewParams& params, QSizeF paper)
{
    const double left = NonNegative(params.MarginLeft);
    const double top = NonNegative(params.MarginTop);
    // Margins of 5 inches on both sides of 8.5-inch paper would leave -1.5, which becomes 0.
    const double w = NonNegative(paper.width() - left - NonNegative(params.MarginRight));
    const double h = NonNegative(paper.height() - top - NonNegative(params.MarginBottom));
    return QRectF(left, top, w, h);
}

double HorizontalAnchor(PrintPosition position) { return Anchor(position).x(); }

QRectF PlaceInside(QSizeF size, const QRectF& area, PrintPosition position)
{
    const QPointF a = Anchor(position);
    // If `size` exceeds the area, the free space is negative: a centred rectangle sticks out
    // equally on both sides, a right-aligned one only to the left.
    return QRectF(area.x() + (area.width() - size.width()) * a.x(), area.y() + (area.height() - size.height()) * a.y(),
                  size.width(), size.height());
}

QRectF FitInside(QSizeF size, const QRectF& box, PrintPosition position)
{
    if (size.width() <= 0 || size.height() <= 0 || box.width() <= 0 || box.height() <= 0)
        return PlaceInside(QSizeF(0, 0), box, position);
    // The smaller ratio decides, so neither side overflows: 400 x 300 in a 2 x 2 box is scaled by
    // 0.005 to 2 x 1.5.
    const double scale = std::min(box.width() / size.width(), box.height() / size.height());
    return PlaceInside(QSizeF(size.width() * scale, size.height() * scale), box, position);
}

QRectF ImageRectOnPage(const PrintPreviewParams& params, QSizeF paper, QSize picturePixels)
{
    const QRectF area = PrintableArea(params, paper);
    const QSizeF natural(picturePixels.width() / kPictureDpi, picturePixels.height() / kPictureDpi);
    QSizeF size;
    switch (params.Size) {
    case PrintSize::psNormal:
        size = natural;
        break;
    case PrintSize::psFitToPage:
        // Only the size is used; the position is applied once, below. 960 x 480 pixels are 10 x 5
        // inches and become 7.5 x 3.75 in a 7.5 x 10 area.
        size = FitInside(natural, area).size();
        break;
    case PrintSize::psStretchToPage:
        size = area.size();
        break;
    case PrintSize::psSpecifiedSize:
        size = QSizeF(NonNegative(params.Width), NonNegative(params.Height));
        break;
    }
    return PlaceInside(size, area, params.Position);
}

ThumbnailGrid ThumbnailGridFor(const PrintPreviewParams& params, QSizeF paper, int count)
{
    ThumbnailGrid g;
    g.columns = std::max(1, params.ThumbnailColumns);
    g.rows = std::max(1, params.ThumbnailRows);
    // 64-bit so absurd column and row counts cannot wrap the page count.
    const long long perPage = std::min<long long>(1LL * g.columns * g.rows, 1LL << 30);
    g.perPage = int(perPage);
    // Rounds up: 25 pictures at 12 a page give (25 + 11) / 12 = 3.
    g.pages = count <= 0 ? 1 : int((count + perPage - 1) / perPage);
    g.area = PrintableArea(params, paper);
    g.cell = QSizeF(g.area.width() / g.columns, g.area.height() / g.rows);
    return g;
}

ThumbnailCell ThumbnailCellAt(const ThumbnailGrid& grid, const PrintPreviewParams& params, int index)
{
    ThumbnailCell c;
    // Cells fill row by row: with 3 columns and 4 rows, index 17 is page 1, slot 5, column 2, row
    // 1.
    c.page = index / grid.perPage;
    const int slot = index % grid.perPage;
    const int col = slot % grid.columns;
    const int row = slot / grid.columns;
    c.cell = QRectF(grid.area.x() + col * grid.cell.width(), grid.area.y() + row * grid.cell.height(),
                    grid.cell.width(), grid.cell.height());
    // Half the gap comes off each side, so neighbours end up a full gap apart. A 2.5-inch square
    // cell leaves 2.4 x 2.4, and with a caption a picture box of 2.4 x 2.15.
    const double gap = std::min(kCellGap, std::min(c.cell.width(), c.cell.height()) / 4);
    const QRectF inner = c.cell.adjusted(gap / 2, gap / 2, -gap / 2, -gap / 2);
    const double captionH = params.PrintFileNames ? std::min(kCaptionHeight, inner.height() / 3) : 0;
    c.pictureBox = QRectF(inner.x(), inner.y(), inner.width(), inner.height() - captionH);
    if (captionH > 0) c.caption = QRectF(inner.x(), c.pictureBox.bottom(), inner.width(), captionH);
    return c;
}

QSize DecodeBoxFor(QSizeF boxInches, double deviceDpi, int count)
{
    double dpi = std::clamp(deviceDpi, 1.0, kMaxThumbnailDpi);
    const double area = NonNegative(boxInches.width()) * NonNegative(boxInches.height()) * std::max(1, count);
    // Pixels grow with the square of the resolution, hence the root. 1000 boxes of 2 x 2 inches
    // cover 4000 square inches, which allows about 112 dpi. The minimum wins over the budget, so a
    // very long list can exceed it.
    if (area > 0) dpi = std::min(dpi, std::max(kMinThumbnailDpi, std::sqrt(kThumbnailPixelBudget / area)));
    const auto side = [dpi](double inches) { return std::max(1, int(std::ceil(NonNegative(inches) * dpi))); };
    return QSize(side(boxInches.width()), side(boxInches.height()));
}

PrintPreviewParams PhotoLayoutParams(PhotoLayout layout, QSizeF paper)
{
    PrintPreviewParams p;
    p.Position = PrintPosition::ppCenter;
    p.Size = PrintSize::psFitToPage;
    p.MarginTop = p.MarginLeft = p.MarginRight = p.MarginBottom = 0.5;
    p.PrintThumbnails = true;
    p.PrintFileNames = false;
    // Square paper counts as portrait. Two photos are stacked on 8.5 x 11 paper and stand side by
    // side on 11 x 8.5.
    const bool landscape = paper.width() > paper.height();
    // The longer run of photos follows the longer side of the paper.
    const auto grid = [&](int along, int across) {
        p.ThumbnailColumns = landscape ? along : across;
        p.ThumbnailRows = landscape ? across : along;
    };
    switch (layout) {
    case PhotoLayout::OnePerPage:
        grid(1, 1);
        break;
    case PhotoLayout::TwoPerPage:
        grid(2, 1);
        break;
    case PhotoLayout::FourPerPage:
        grid(2, 2);
        break;
    case PhotoLayout::NinePerPage:
        grid(3, 3);
        break;
    case PhotoLayout::ContactSheet:
        grid(7, 5);
        p.PrintFileNames = true;
        break;
    }
    return p;
}

}   // namespace qm
