#pragma once
// Where every cell of a sheet goes: one canvas laid out exactly as the window lays out its tile
// sheet or grid, or the same cells flowed over pages. Pure arithmetic over the options and the
// text heights the caller measured, so a plan can be checked without decoding a picture.
#include "render/Layout.h"
#include "tools/sheet/SheetOptions.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <vector>

namespace qm::sheet {

struct TextMetrics {
    int captionLineHeight = 0;   // one caption line, with its leading
    int titleHeight = 0;         // the header band on top (0: none)
    int footerHeight = 0;        // the footer band (0: none)
};

struct SheetPlan {
    bool paged = false;
    int pageWidth = 0;   // the canvas, or one page, in pixels
    int pageHeight = 0;
    int pageCount = 1;
    int cellsPerPage = 0;   // paged: cells a full page holds; else every cell
    int boxWidth = 0;       // each picture is fitted into this box (border and shadow included)
    int boxHeight = 0;
    int captionHeight = 0;       // below each box
    QPoint origin;               // where the cell walk's (0, 0) lies on the canvas or page
    CanvasLayout layout;         // the walk of one canvas or one page
    std::vector<QPoint> cells;   // cell positions of one canvas or page, walk order, from origin
    QRect titleRect;             // the header; empty without one
    QRect footerRect;            // empty without a footer

    // Cells on page `page` (0-based): the first index and how many.
    int FirstCell(int page) const { return page * cellsPerPage; }
    int CellsOnPage(int page, int total) const;
};

struct PlanResult {
    SheetPlan plan;
    QString error;   // a layout that cannot hold a picture, with what to change
};

int MmToPixels(double mm, int dpi);

// `count` pictures. Throws qm::ArithmeticError where 32-bit layout arithmetic overflows.
PlanResult PlanSheet(const SheetOptions& options, int count, const TextMetrics& text);

}   // namespace qm::sheet
