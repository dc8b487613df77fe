/*
 * Turns the options, a picture count and measured text heights into pixel positions for the cells,
 * the title and the footer. With a page size the page is fixed, and its rows and the number of
 * pages follow from it; without one a single canvas grows to hold every cell. Both ways fill the
 * same SheetPlan, with cell positions relative to an origin below the title. A layout without room
 * for a picture returns early with an error text and a half-filled plan, so the error must be
 * looked at before the plan is used.
 */
#include "tools/sheet/SheetPlan.h"

#include "platform/CheckedMath.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace qm::sheet {

namespace {

constexpr int kMinBox = 29;   // the smallest box a picture fits in

// Room is kept for every chosen caption, even where a picture lacks the field, so all cells share
// one height.
int CaptionHeight(const SheetOptions& o, const TextMetrics& t) { return int(o.captions.size()) * t.captionLineHeight; }

// The walk of one page: `rows` rows of the tile pitch, the window's width arithmetic.
CanvasLayout PageLayout(int columns, int pitchX, int pitchY, int padding, int rows)
{
    CanvasLayout l;
    l.rows = rows;
    l.pitchX = pitchX;
    l.pitchY = pitchY;
    // Padding is counted for every column, the last included. PlanPages repeats this sum to test
    // the fit, so the two must change together.
    l.baseWidth = CheckedAdd(CheckedMul(CheckedAdd(pitchX, padding), columns), kWidthMargin);
    l.baseHeight = CheckedMul(pitchY, rows);
    return l;
}

// Needs o.page set and at least one column. The margins and text bands come off the page first,
// then the tile is settled, then the rows, and the page count last.
PlanResult PlanPages(const SheetOptions& o, int count, const TextMetrics& t)
{
    PlanResult r;
    SheetPlan& p = r.plan;
    p.paged = true;
    p.pageWidth = MmToPixels(o.page->widthMm, o.dpi);
    p.pageHeight = MmToPixels(o.page->heightMm, o.dpi);
    const int margin = MmToPixels(o.marginsMm, o.dpi);
    const int contentW = p.pageWidth - 2 * margin;
    const int contentH = p.pageHeight - 2 * margin - t.titleHeight - t.footerHeight;
    if (contentW < kMinBox + kWidthMargin || contentH < kMinBox) {
        r.error = QStringLiteral("the margins leave no room on the page");
        return r;
    }
    p.captionHeight = CaptionHeight(o, t);

    // An explicit tile keeps its size and takes as many columns as fit; otherwise the columns
    // share the page's width and the tile keeps the default tile's proportions.
    int columns = o.columns;
    int tileW = o.tile.width(), tileH = o.tile.height();
    if (o.tileGiven) {
        // The divisor is held at 1 or more, as the tile's width is only tested further down. A
        // tile too wide for the page still gets one column here, and the width test below then
        // refuses it.
        const int fit = (contentW - kWidthMargin) / std::max(1, tileW - kShadowReach + o.padding);
        columns = std::clamp(fit, 1, o.columns);
    } else {
        // The width sum solved for the pitch, rounded down so that the row never outgrows the
        // page: 1000 pixels for 3 columns with padding 10 give 333 - 10 = 323, and the row takes
        // 999.
        const int pitch = (contentW - kWidthMargin) / columns - o.padding;
        tileW = pitch + kShadowReach;
        // A tile 360 wide becomes 285 high.
        tileH = int(std::lround(double(tileW) * 190.0 / 240.0));
    }
    if (tileW - kShadowReach <= 0 || tileW < kMinBox || tileH < kMinBox) {
        r.error =
            QStringLiteral("%1 columns leave no room for a picture on the page: give fewer --columns").arg(columns);
        return r;
    }
    const int pitchX = tileW - kShadowReach;
    const int pitchY = CheckedAdd(tileH, p.captionHeight);
    const int rows = contentH / pitchY;
    if (rows < 1 || CheckedAdd(CheckedMul(CheckedAdd(pitchX, o.padding), columns), kWidthMargin) > contentW) {
        r.error =
            QStringLiteral("a %1 x %2 tile does not fit on the page: give a smaller --tile").arg(tileW).arg(tileH);
        return r;
    }
    p.boxWidth = tileW;
    p.boxHeight = tileH;
    p.layout = PageLayout(columns, pitchX, pitchY, o.padding, rows);
    // No picture count limits this list, so the layout alone says what a full page holds; a
    // shorter last page uses the front of the same list.
    p.cells = CellPositions(p.layout, INT_MAX);
    p.cellsPerPage = int(p.cells.size());
    // Rounds up: 25 pictures at 12 a page make (25 + 11) / 12 = 3 pages. No pictures still make
    // one page.
    p.pageCount = std::max(1, (count + p.cellsPerPage - 1) / p.cellsPerPage);
    // The cells stand centred across the page, under the title.
    p.origin = QPoint(margin + (contentW - p.layout.baseWidth) / 2, margin + t.titleHeight);
    if (t.titleHeight > 0) p.titleRect = QRect(margin, margin, contentW, t.titleHeight);
    if (t.footerHeight > 0)
        p.footerRect = QRect(margin, p.pageHeight - margin - t.footerHeight, contentW, t.footerHeight);
    return r;
}

PlanResult PlanCanvas(const SheetOptions& o, int count, const TextMetrics& t)
{
    PlanResult r;
    SheetPlan& p = r.plan;
    p.captionHeight = CaptionHeight(o, t);
    if (o.grid) {
        // The window's grid with a viewer area of (W + 9) x H: one column, each picture fitted
        // into W x H, cells W - 7 wide.
        p.boxWidth = o.grid->width();
        p.boxHeight = o.grid->height();
        const int cellW = p.boxWidth + kShadowReach - 16;
        if (p.boxWidth < kMinBox || p.boxHeight < kMinBox || cellW <= 0) {
            r.error = QStringLiteral("a grid cell must be at least %1 x %1").arg(kMinBox);
            return r;
        }
        p.layout = ComputeGridLayout(count, cellW, CheckedAdd(p.boxHeight, p.captionHeight), o.padding);
    } else {
        p.boxWidth = o.tile.width();
        p.boxHeight = o.tile.height();
        if (p.boxWidth < kMinBox || p.boxHeight < kMinBox) {
            r.error = QStringLiteral("a tile must be at least %1 x %1").arg(kMinBox);
            return r;
        }
        p.layout = ComputeTileLayout(count, o.columns, p.boxWidth, CheckedAdd(p.boxHeight, p.captionHeight), o.padding);
    }
    if (!p.layout.Drawable()) {
        r.error = QStringLiteral("this layout leaves no room for a picture");
        return r;
    }
    p.cells = CellPositions(p.layout, count);
    p.cellsPerPage = count;
    p.pageCount = 1;
    p.origin = QPoint(0, t.titleHeight);
    p.pageWidth = p.layout.baseWidth;
    // The bands add to the height only; the width comes from the cells, so a long title does not
    // widen the canvas.
    p.pageHeight = CheckedAdd(CheckedAdd(p.layout.baseHeight, t.titleHeight), t.footerHeight);
    if (t.titleHeight > 0) p.titleRect = QRect(0, 0, p.pageWidth, t.titleHeight);
    if (t.footerHeight > 0) p.footerRect = QRect(0, p.pageHeight - t.footerHeight, p.pageWidth, t.footerHeight);
    return r;
}

}   // namespace

int SheetPlan::CellsOnPage(int page, int total) const
{
    const int first = FirstCell(page);
    // With 12 cells a page and 25 pictures, page 2 holds 25 - 24 = 1 cell, and a page past the end
    // holds 0 rather than a negative number.
    return std::clamp(total - first, 0, cellsPerPage);
}

// An inch is 25.4 mm, so 210 mm at 300 dpi is 2480.3, rounded to 2480 pixels.
int MmToPixels(double mm, int dpi) { return int(std::lround(mm * dpi / 25.4)); }

PlanResult PlanSheet(const SheetOptions& options, int count, const TextMetrics& text)
{
    return options.page ? PlanPages(options, count, text) : PlanCanvas(options, count, text);
}

}   // namespace qm::sheet
