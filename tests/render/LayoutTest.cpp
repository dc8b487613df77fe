// The layout arithmetic of the grid and tile sheet: canvases, pitches, the walk, the memory figure.
#include "render/Layout.h"
#include "platform/Error.h"
#include "render/ContrastText.h"
#include "render/FileOrder.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// One sheet worked out by hand: the arguments of ComputeTileLayout, then the figures it must give.
// For the defaults the pitch is 240 - 9 = 231, the width 6 * (231 + 2) + 2 = 1400, and 12 / 6 + 1
// = 3 rows make the height 3 * (190 + 2) = 576.
struct TileCase {
    const char* name;
    int count, columns, width, height, padding;
    int pitchX, pitchY, baseWidth, baseHeight;
    int firstRowCells;
    // Its length is also the number of positions asked for, so it may end before the canvas is
    // full.
    std::vector<QPoint> expected;   // the first positions of the walk
};

// Counts cells until the walk moves down a row, where returning false ends it; this relies on the
// walk finishing one row before the next.
int CellsInFirstRow(const CanvasLayout& l)
{
    int n = 0;
    WalkCells(l, [&](int32_t, int32_t y) {
        if (y != 0) return false;
        ++n;
        return true;
    });
    return n;
}

}   // namespace

TEST(Layout, TileSheetTable)
{
    // A table laid out by hand: one case a row, the cells of a sheet row on a line.
    // clang-format off
    const TileCase cases[] = {
        {"defaults, 12 images", 12, 6, 240, 190, 2, 231, 190, 1400, 576, 6,
         {{0, 0}, {231, 0}, {462, 0}, {693, 0}, {924, 0}, {1155, 0},
          {0, 190}, {231, 190}, {462, 190}, {693, 190}, {924, 190}, {1155, 190}}},
        {"defaults, 13 images", 13, 6, 240, 190, 2, 231, 190, 1400, 576, 6,
         {{0, 0}, {231, 0}, {462, 0}, {693, 0}, {924, 0}, {1155, 0},
          {0, 190}, {231, 190}, {462, 190}, {693, 190}, {924, 190}, {1155, 190}, {0, 380}}},
        {"one image", 1, 6, 240, 190, 2, 231, 190, 1400, 192, 6, {{0, 0}}},
        {"small pitch gives extra cells", 12, 8, 100, 100, 16, 91, 100, 858, 232, 9,
         {{0, 0}, {91, 0}, {182, 0}, {273, 0}, {364, 0}, {455, 0}, {546, 0}, {637, 0}, {728, 0},
          {0, 100}, {91, 100}, {182, 100}}},
    };
    // clang-format on
    for (const TileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CanvasLayout l = ComputeTileLayout(c.count, c.columns, c.width, c.height, c.padding);
        EXPECT_EQ(l.pitchX, c.pitchX);
        EXPECT_EQ(l.pitchY, c.pitchY);
        EXPECT_EQ(l.baseWidth, c.baseWidth);
        EXPECT_EQ(l.baseHeight, c.baseHeight);
        // Can exceed the column count, as the row goes on while a whole pitch fits: at pitch 91 on
        // a width of 858 the ninth cell ends at 819, a tenth would end at 910.
        EXPECT_EQ(CellsInFirstRow(l), c.firstRowCells);
        EXPECT_EQ(CellPositions(l, int32_t(c.expected.size())), c.expected);
    }
}

TEST(Layout, GridOfThreeAtExtent800x500)
{
    // Cells are the extent less 16 wide; one column; padding and an extra row of white.
    const CanvasLayout l = ComputeGridLayout(3, 800 - 16, 500, 2);
    EXPECT_EQ(l.baseWidth, 788);
    // 3 / 1 + 1 = 4 rows of 500 + 2 each.
    EXPECT_EQ(l.baseHeight, 2008);
    // Ten are asked for and five come back: a row counts once its top is on the canvas, so the one
    // at 2000 is visited though only 8 pixels remain.
    EXPECT_EQ(CellPositions(l, 10), (std::vector<QPoint>{{0, 0}, {0, 500}, {0, 1000}, {0, 1500}, {0, 2000}}));
}

TEST(Layout, WalksThatCannotAdvanceVisitNothing)
{
    struct Case {
        const char* name;
        CanvasLayout layout;
    };
    const Case cases[] = {
        {"tile width 9: pitch 0", ComputeTileLayout(5, 6, 9, 190, 2)},
        {"tile width 5: negative pitch", ComputeTileLayout(5, 6, 5, 190, 2)},
        {"tile height 0", ComputeTileLayout(5, 6, 240, 0, 2)},
        {"negative columns: negative canvas", ComputeTileLayout(5, -3, 240, 190, 2)},
        {"grid cell width 0 (extent 16)", ComputeGridLayout(3, 0, 500, 2)},
        {"grid with negative padding", ComputeGridLayout(3, 784, 500, -600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.layout.Drawable());
        int visits = 0;
        // The cap turns a walk that never advances, as with pitch 0, into a failed count instead
        // of a hanging test.
        WalkCells(c.layout, [&](int32_t, int32_t) { return ++visits < 1000000; });
        EXPECT_EQ(visits, 0);
    }
}

TEST(Layout, OverflowAndZeroColumnsRaiseInsteadOfWrapping)
{
    EXPECT_THROW(LayoutRows(12, 0), ArithmeticError);
    EXPECT_THROW(ComputeTileLayout(12, 0, 240, 190, 2), ArithmeticError);
    // 10000000 * 233 is about 2.33 billion, past the 32-bit limit of 2147483647.
    EXPECT_THROW(ComputeTileLayout(12, 10000000, 240, 190, 2), ArithmeticError);     // width
    EXPECT_THROW(ComputeTileLayout(2000000000, 1, 240, 190, 2), ArithmeticError);    // height
    EXPECT_THROW(ComputeTileLayout(1, 1, INT32_MIN + 3, 190, 2), ArithmeticError);   // pitch
    EXPECT_THROW(MemoryFigure(100000, 100000), ArithmeticError);
}

// Three bytes a pixel, each row rounded up to a multiple of 4: width 5 needs 15 bytes and takes
// 16, while 788 needs 2364 and gets no padding.
TEST(Layout, MemoryFigureIsRowPaddedTwentyFourBit)
{
    struct Case {
        int w, h, bytes;
    };
    const Case cases[] = {{1400, 576, 4200 * 576},  {1, 1, 4}, {2, 3, 8 * 3}, {5, 2, 16 * 2},
                          {788, 2008, 2364 * 2008}, {0, 10, 0}};
    for (const Case& c : cases) EXPECT_EQ(MemoryFigure(c.w, c.h), c.bytes) << c.w << " x " << c.h;
}

TEST(FileOrder, CaseInsensitiveAndStable)
{
    QStringList files{"/p/b.jpg", "/p/C.jpg", "/p/a.jpg", "/p/B.png", "/p/A.jpg"};
    SortFilesByLocale(files);
    // a.jpg and A.jpg compare equal, so they keep their input order; a case-sensitive sort would
    // put the capitals first.
    EXPECT_EQ(files, (QStringList{"/p/a.jpg", "/p/A.jpg", "/p/b.jpg", "/p/B.png", "/p/C.jpg"}));
}

// The cases fix the brightness as 2 * red + 5 * green + blue, with black text from 1024 upwards.
// The invalid sample has the same bits as opaque white, so it sums to 2040.
TEST(ContrastText, BlackOverLightWhiteOverDark)
{
    struct Case {
        const char* name;
        QRgb sample, expected;
    };
    const Case cases[] = {
        {"white", qRgb(255, 255, 255), qRgb(0, 0, 0)},
        {"black", qRgb(0, 0, 0), qRgb(255, 255, 255)},
        {"green 1275", qRgb(0, 255, 0), qRgb(0, 0, 0)},
        {"red 510", qRgb(255, 0, 0), qRgb(255, 255, 255)},
        {"blue 255", qRgb(0, 0, 255), qRgb(255, 255, 255)},
        {"threshold 1024", qRgb(0, 204, 4), qRgb(0, 0, 0)},     // 1020 + 4
        {"just below", qRgb(0, 204, 3), qRgb(255, 255, 255)},   // 1023
        {"invalid sample reads as white", 0xFFFFFFFFu, qRgb(0, 0, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(ContrastTextColor(c.sample), c.expected) << c.name;
}
