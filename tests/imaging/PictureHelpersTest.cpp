#include "imaging/PictureHelpers.h"
#include "platform/Error.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace qm;

namespace {

constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kPicture = qRgb(20, 40, 160);

Bitmap Solid(int w, int h, QRgb c = kPicture) { return Bitmap(w, h, c); }

int Luma(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

// The picture's fitted size, read from its white outline: the outline runs along row 0
// and column 0 up to the picture's last column and row.
QSize OutlineSize(const Bitmap& b)
{
    int w = 1, h = 1;
    while (w < b.Width() && b.Pixel(w, 1) == kPicture) ++w;
    while (h < b.Height() && b.Pixel(1, h) == kPicture) ++h;
    return QSize(w + 1, h + 1);
}

}   // namespace

TEST(MakeThumbnail, FitsTheBoxLessTheShadowRoom)
{
    struct Case {
        int w, h, boxW, boxH;
        int fitW, fitH;
    } cases[] = {
        {4000, 3000, 240, 190, 212, 159},   // the width limits: 216 x 162 would be too wide
        {100, 50, 400, 300, 372, 186},      // enlarged (stretch on)
        {3000, 4000, 240, 190, 122, 162},   // portrait: the height limits
        {300, 300, 240, 190, 162, 162},   {30000, 1, 240, 190, 212, 1},   // a strip stays one pixel high
        {1, 1, 240, 190, 162, 162},       {10, 5, 57, 57, 29, 14},        // 14.5 rounds half to even
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH);
        Bitmap b = Solid(c.w, c.h);
        MakeThumbnail(b, c.boxW, c.boxH);
        EXPECT_LE(b.Width(), c.boxW);
        EXPECT_LE(b.Height(), c.boxH);
        EXPECT_FALSE(b.HasAlpha());
        if (c.fitW > 2 && c.fitH > 2) {
            EXPECT_EQ(OutlineSize(b), QSize(c.fitW, c.fitH));
        }
        // The outline's corners.
        const int fw = c.fitW, fh = c.fitH;
        for (QPoint p : {QPoint(0, 0), QPoint(fw - 1, 0), QPoint(fw - 1, fh - 1), QPoint(0, fh - 1)})
            EXPECT_EQ(b.Pixel(p.x(), p.y()), kWhite) << p.x() << "," << p.y();
    }
}

TEST(MakeThumbnail, HalvesRoundToEven)
{
    // 10 x 5 into 29 x 162: height 14.5 rounds to 14; 10 x 7 into 29: 20.3 -> 20;
    // 10 x 3 into 25 wide: 7.5 -> 8.
    ThumbnailStyle plain;
    plain.border = false;
    plain.shadow = false;
    struct Case {
        int w, h, box, fitH;
    } cases[] = {{10, 5, 29, 14}, {10, 7, 29, 20}, {10, 3, 25, 8}};
    for (const Case& c : cases) {
        Bitmap b = Solid(c.w, c.h);
        MakeThumbnail(b, c.box, 1000, plain);
        EXPECT_EQ(b.Width(), c.box);
        EXPECT_EQ(b.Height(), c.fitH) << c.w << "x" << c.h;
    }
}

TEST(MakeThumbnail, BoxTooSmallRaisesAndNeverMakesANegativeBitmap)
{
    for (QSize box : {QSize(28, 100), QSize(100, 28), QSize(0, 0), QSize(-5, 200), QSize(INT32_MIN, 10)}) {
        Bitmap b = Solid(50, 40);
        EXPECT_THROW(MakeThumbnail(b, box.width(), box.height()), Error) << box.width() << "x" << box.height();
        EXPECT_GE(b.Width(), 0);
    }
    Bitmap b = Solid(50, 40);
    MakeThumbnail(b, 29, 29);   // one pixel of room is enough
    EXPECT_LE(b.Width(), 29);
    EXPECT_GE(b.Width(), 1);
}

TEST(MakeThumbnail, EmptyBitmapStaysEmpty)
{
    Bitmap b;
    MakeThumbnail(b, 240, 190);
    EXPECT_TRUE(b.IsEmpty());
}

TEST(MakeThumbnail, ShadowIsSoftDarkestNearThePictureAndFadesToTheBackground)
{
    Bitmap b = Solid(400, 300);
    MakeThumbnail(b, 240, 190);   // picture 212 x 159
    const int fw = 212, fh = 159;
    ASSERT_GT(b.Width(), fw);
    ASSERT_GT(b.Height(), fh);
    // Along a row through the middle, right of the picture, and down a column below it:
    // darkness never grows with distance, starts dark and ends at the background.
    auto checkFade = [&](std::vector<int> luma) {
        ASSERT_GE(luma.size(), 3u);
        EXPECT_LT(luma.front(), 100) << "dark next to the picture";
        EXPECT_EQ(luma.back(), 255) << "background at the far edge";
        int levels = 1;
        for (size_t i = 1; i < luma.size(); ++i) {
            EXPECT_GE(luma[i], luma[i - 1]);
            if (luma[i] != luma[i - 1]) ++levels;
        }
        EXPECT_GE(levels, 4) << "a gradual fall-off, not a hard edge";
    };
    std::vector<int> row, column;
    for (int x = fw; x < b.Width(); ++x) row.push_back(Luma(b.Pixel(x, fh / 2)));
    for (int y = fh; y < b.Height(); ++y) column.push_back(Luma(b.Pixel(fw / 2, y)));
    checkFade(row);
    checkFade(column);
    // Top right, above where the shadow starts, is pure background; and the shadow is grey.
    EXPECT_EQ(b.Pixel(b.Width() - 1, 0), kWhite);
    const QRgb s = b.Pixel(fw + 1, fh / 2);
    EXPECT_TRUE(qRed(s) == qGreen(s) && qGreen(s) == qBlue(s));
}

TEST(MakeThumbnail, ShadowTakesItsColourOverTheBackground)
{
    ThumbnailStyle style;
    style.shadowColor = qRgb(255, 0, 0);
    style.background = qRgb(0, 255, 0);
    Bitmap b = Solid(100, 100);
    MakeThumbnail(b, 100, 100, style);
    EXPECT_EQ(b.Pixel(b.Width() - 1, 0), qRgb(0, 255, 0));
    const QRgb near = b.Pixel(73, 36);   // just right of the 72 x 72 picture
    EXPECT_GT(qRed(near), 200);
    EXPECT_LT(qGreen(near), 60);
}

TEST(MakeThumbnail, TransparentPartsBecomeTheBackground)
{
    Bitmap b = Solid(50, 50, qRgb(0, 0, 0));
    b.AllocateAlpha(0);
    ThumbnailStyle style;
    style.background = qRgb(10, 200, 30);
    style.border = false;
    MakeThumbnail(b, 100, 100, style);
    EXPECT_FALSE(b.HasAlpha());
    EXPECT_EQ(b.Pixel(10, 10), qRgb(10, 200, 30));
}

TEST(ResampleNone, AveragesWhenShrinkingAndRepeatsWhenEnlarging)
{
    // A 4 x 4 checkerboard of black and white halves to an even grey.
    Bitmap checker(4, 4, qRgb(0, 0, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if ((x + y) % 2) checker.SetPixel(x, y, kWhite);
    const Bitmap half = ResampleNone(checker, 2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_NEAR(qRed(half.Pixel(x, y)), 128, 1);

    // Enlarging repeats pixels: no new colours appear.
    Bitmap two(2, 2, qRgb(0, 0, 0));
    two.SetPixel(1, 0, qRgb(255, 0, 0));
    two.SetPixel(0, 1, qRgb(0, 255, 0));
    two.SetPixel(1, 1, qRgb(0, 0, 255));
    const Bitmap big = ResampleNone(two, 6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(big.Pixel(x, y), two.Pixel(x / 3, y / 3));

    // Non-integer ratios keep a flat colour exactly (the weights add up).
    const Bitmap flat = ResampleNone(Bitmap(37, 23, qRgb(10, 200, 31)), 11, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x) ASSERT_EQ(flat.Pixel(x, y), qRgb(10, 200, 31));

    // A thin line is not lost between samples, as point sampling would lose it.
    Bitmap line(100, 10, kWhite);
    for (int y = 0; y < 10; ++y) line.SetPixel(51, y, qRgb(0, 0, 0));
    const Bitmap small = ResampleNone(line, 10, 1);
    EXPECT_LT(qRed(small.Pixel(5, 0)), 255);
    EXPECT_NEAR(qRed(small.Pixel(5, 0)), 255 * 9 / 10, 1);
}

class LoadImageForDisplayTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(LoadImageForDisplayTest, ReadsByContentAndFailsCleanly)
{
    qmtest::WriteJpeg(path("photo.dat"), 64, 48);
    qmtest::WriteTextFile(path("notes.png"), "not a picture at all");
    QDir(dir.path()).mkdir("folder.jpg");

    Bitmap b;
    EXPECT_TRUE(LoadImageForDisplay(b, path("photo.dat"), -1, -1, false));
    EXPECT_EQ(b.Width(), 64);
    EXPECT_EQ(b.Height(), 48);
    for (const QString& bad : {path("missing.jpg"), path("notes.png"), path("folder.jpg"), QString()}) {
        Bitmap target(5, 5);
        IOParams params;
        EXPECT_FALSE(LoadImageForDisplay(target, bad, 240, 190, false, &params)) << bad.toStdString();
        EXPECT_TRUE(target.IsEmpty());
        EXPECT_FALSE(params.Error.isEmpty());
    }
}

TEST_F(LoadImageForDisplayTest, CoversTheBoxWithoutTheFullSize)
{
    qmtest::WriteJpeg(path("big.jpg"), 4000, 3000);
    qmtest::WriteImage(path("big.png"), qmtest::GradientImage(1600, 1200));
    struct Case {
        const char* file;
        int boxW, boxH;
        int w, h;   // full size of the file
    } cases[] = {
        {"big.jpg", 240, 190, 4000, 3000}, {"big.jpg", 150, 100, 4000, 3000}, {"big.jpg", 784, 500, 4000, 3000},
        {"big.png", 240, 190, 1600, 1200}, {"big.jpg", -1, -1, 4000, 3000},   {"big.jpg", 0, 500, 4000, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.boxW << "x" << c.boxH);
        Bitmap b;
        IOParams params;
        ASSERT_TRUE(LoadImageForDisplay(b, path(c.file), c.boxW, c.boxH, false, &params));
        EXPECT_EQ(params.OriginalWidth, c.w);
        EXPECT_EQ(params.OriginalHeight, c.h);
        if (c.boxW < 1 || c.boxH < 1) {
            EXPECT_EQ(b.Width(), c.w);
            EXPECT_EQ(b.Height(), c.h);
            continue;
        }
        const double scale = std::min(double(c.boxW) / c.w, double(c.boxH) / c.h);
        // Covers the fitted box, but is not much more than it.
        EXPECT_GE(b.Width(), int(c.w * scale));
        EXPECT_GE(b.Height(), int(c.h * scale));
        EXPECT_LE(b.Width(), int(c.w * scale) + 1);
        EXPECT_LE(b.Height(), int(c.h * scale) + 1);
    }
}

TEST_F(LoadImageForDisplayTest, ManyThreadsAtOnceGiveTheSameThumbnails)
{
    qmtest::WriteJpeg(path("a.jpg"), 1200, 900);
    Bitmap reference;
    ASSERT_TRUE(LoadImageForDisplay(reference, path("a.jpg"), 240, 190, true));
    MakeThumbnail(reference, 240, 190);
    std::vector<Bitmap> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                Bitmap b;
                LoadImageForDisplay(b, path("a.jpg"), 240, 190, true);
                MakeThumbnail(b, 240, 190);
                results[i] = b;
            }
        });
    for (auto& t : threads) t.join();
    for (const Bitmap& b : results) EXPECT_TRUE(b == reference);
}
