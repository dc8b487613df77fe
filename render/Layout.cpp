/*
 * Turns a file count, cell size and padding into canvas dimensions and steps, then walks those
 * steps to give cell positions. Grid and tile sheet share ComputeCanvas and differ in columns and
 * horizontal pitch. Padding enlarges the canvas but not the steps, so cells lie edge to edge and a
 * walk can offer more positions than there are files; the visitor has to end it.
 */
#include "render/Layout.h"

#include "imaging/PictureHelpers.h"
#include "platform/CheckedMath.h"

namespace qm {

bool TileHoldsAPicture(int32_t tileWidth, int32_t tileHeight)
{
    const int32_t room = ShadowRoom(kBlurRadius, kShadowOffset);
    return tileWidth > room && tileHeight > room;
}

// With 3 columns, 7 files give 3 rows, and so do 6, which leaves a spare row.
int32_t LayoutRows(int32_t fileCount, int32_t columns) { return CheckedAdd(CheckedDiv(fileCount, columns), 1); }

CanvasLayout ComputeCanvas(int32_t fileCount, int32_t columns, int32_t cellWidth, int32_t cellHeight, int32_t padding)
{
    CanvasLayout l;
    l.rows = LayoutRows(fileCount, columns);
    l.pitchX = cellWidth;
    l.pitchY = cellHeight;
    // The margin keeps the last column when padding is 0: three cells of 100 give 302, the walk's
    // limit is 202, and x = 200 is still visited.
    l.baseWidth = CheckedAdd(CheckedMul(CheckedAdd(cellWidth, padding), columns), kWidthMargin);
    l.baseHeight = CheckedAdd(CheckedMul(CheckedAdd(cellHeight, padding), l.rows), kHeightMargin);
    return l;
}

int32_t TilePitchX(int32_t tileWidth) { return CheckedSub(tileWidth, kShadowReach); }

CanvasLayout ComputeTileLayout(int32_t fileCount, int32_t columns, int32_t tileWidth, int32_t tileHeight,
                               int32_t padding)
{
    return ComputeCanvas(fileCount, columns, TilePitchX(tileWidth), tileHeight, padding);
}

CanvasLayout ComputeGridLayout(int32_t fileCount, int32_t cellWidth, int32_t cellHeight, int32_t padding)
{
    return ComputeCanvas(fileCount, 1, cellWidth, cellHeight, padding);
}

int32_t MemoryFigure(int32_t width, int32_t height)
{
    // Rounds the row's bits up to whole 32-bit words: width 101 is 2424 bits, so 76 words or 304
    // bytes.
    const int32_t rowBytes = CheckedMul(CheckedDiv(CheckedAdd(CheckedMul(width, 24), 31), 32), 4);
    return CheckedMul(rowBytes, height);
}

void WalkCells(const CanvasLayout& layout, const std::function<bool(int32_t x, int32_t y)>& visit)
{
    if (!layout.Drawable()) return;
    const int32_t right = CheckedSub(layout.baseWidth, layout.pitchX);
    // The limit for y is not reduced by the pitch, so this step can overflow and is checked.
    for (int32_t y = 0; y < layout.baseHeight; y = CheckedAdd(y, layout.pitchY)) {
        // x + pitchX stays below baseWidth, so the inner step cannot overflow.
        for (int32_t x = 0; x < right; x += layout.pitchX)
            if (!visit(x, y)) return;
    }
}

std::vector<QPoint> CellPositions(const CanvasLayout& layout, int32_t count)
{
    std::vector<QPoint> out;
    // The visitor adds a position before comparing, so a count of 0 would otherwise yield one.
    if (count <= 0) return out;
    WalkCells(layout, [&](int32_t x, int32_t y) {
        out.emplace_back(x, y);
        return int32_t(out.size()) < count;
    });
    return out;
}

}   // namespace qm
