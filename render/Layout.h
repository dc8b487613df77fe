#pragma once
// The layout arithmetic of the grid and the tile sheet, in 32-bit checked integers: an overflow
// or a zero column count raises qm::ArithmeticError instead of wrapping.
#include <QPoint>
#include <cstdint>
#include <functional>
#include <vector>

namespace qm {

constexpr int32_t kShadowOffset = 4;
constexpr int32_t kBlurRadius = 4;
// How far a thumbnail's shadow reaches past its picture at the right: radius + offset + 1. A
// tile's pitch, and the thumbnail view's canvas, are the box less this (not ShadowRoom, which
// MakeThumbnail takes from each side of the box).
constexpr int32_t kShadowReach = kBlurRadius + kShadowOffset + 1;
constexpr int32_t kWidthMargin = 2;   // the canvas is this much wider than cells and padding
constexpr int32_t kHeightMargin = 0;

struct CanvasLayout {
    int32_t rows = 0;
    int32_t pitchX = 0;   // horizontal step of the walk (also the inner loop's margin)
    int32_t pitchY = 0;
    int32_t baseWidth = 0;
    int32_t baseHeight = 0;
    // A walk can run only with positive steps and a canvas that is not negative.
    bool Drawable() const { return pitchX > 0 && pitchY > 0 && baseWidth > 0 && baseHeight > 0; }
};

// fileCount / columns + 1, truncating.
int32_t LayoutRows(int32_t fileCount, int32_t columns);

// The canvas for cells of cellWidth x cellHeight walked with the same steps.
CanvasLayout ComputeCanvas(int32_t fileCount, int32_t columns, int32_t cellWidth, int32_t cellHeight, int32_t padding);

// Tile sheet: the pitch is the tile width less the shadow room (offset, radius and 1).
int32_t TilePitchX(int32_t tileWidth);
// Whether a tile of this size leaves room for a picture beside its border and shadow (28
// pixels each way); a smaller tile, as typing "100" passes through "10", holds no thumbnail.
bool TileHoldsAPicture(int32_t tileWidth, int32_t tileHeight);
CanvasLayout ComputeTileLayout(int32_t fileCount, int32_t columns, int32_t tileWidth, int32_t tileHeight,
                               int32_t padding);

// Vertical grid: cells of extentX - 16 by extentY in one column.
CanvasLayout ComputeGridLayout(int32_t fileCount, int32_t cellWidth, int32_t cellHeight, int32_t padding);

// Bytes of a 24-bit device-independent bitmap with 4-byte aligned rows.
int32_t MemoryFigure(int32_t width, int32_t height);

// The walk as the runs take it: rows from Y 0 while Y < baseHeight, in each row cells from X 0
// while X < baseWidth - pitchX. Visits nothing unless the layout is drawable, so it always ends.
// `visit` returns false to end the walk early.
void WalkCells(const CanvasLayout& layout, const std::function<bool(int32_t x, int32_t y)>& visit);

// The first `count` positions of the walk (for tests and previews).
std::vector<QPoint> CellPositions(const CanvasLayout& layout, int32_t count);

}   // namespace qm
