// The cells' GIF path against the general decoder, on GIFs giflib writes: the first frame
// as the general decoder composes it on its canvas (transparent or black where the frame does
// not reach, the canvas grown to the frame), at the general decoder's size and near its
// colours; files it does not read plainly get the general decoder's answer; a frame far out
// on a huge canvas costs the fitted picture, not the canvas.
#include "imaging/decode/GifCell.h"
#include "imaging/decode/CellDecode.h"
#include "platform/DecodeBudget.h"
#include "tests/support/GeneralDecode.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <vector>

using qmtest::General;
using qmtest::GeneralDecode;

namespace {

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int transparent = -1;    // the transparent index, or none
    bool localMap = false;   // its own colour table instead of the screen's
};

struct Gif {
    int screenW = 0, screenH = 0;
    std::vector<Frame> frames;
};

int Collect(GifFileType* gif, const GifByteType* data, int n)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
    return n;
}

// A smooth ramp through 256 colours; the transparent index sits in a block in the middle, and
// every frame after the first is shifted so that using it would show.
QByteArray Write(const Gif& g)
{
    QByteArray bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, Collect, &error);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {GifByteType(i), GifByteType(255 - i), GifByteType(64 + i / 2)};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    EGifSetGifVersion(gif, true);
    const bool screenMap = std::none_of(g.frames.begin(), g.frames.end(), [](const Frame& f) { return f.localMap; });
    EGifPutScreenDesc(gif, g.screenW, g.screenH, 8, 0, screenMap ? map : nullptr);
    for (size_t k = 0; k < g.frames.size(); ++k) {
        const Frame& f = g.frames[k];
        if (f.transparent >= 0) {
            GraphicsControlBlock control{};
            control.TransparentColor = f.transparent;
            GifByteType block[4];
            const size_t n = EGifGCBToExtension(&control, block);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), block);
        }
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, f.localMap ? map : nullptr);
        std::vector<int> order;
        if (f.interlaced) {
            const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < f.height; y += step[p]) order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y) order.push_back(y);
        }
        std::vector<GifPixelType> line(size_t(f.width));
        for (int y : order) {
            for (int x = 0; x < f.width; ++x) {
                const double u = double(x) / std::max(1, f.width - 1), v = double(y) / std::max(1, f.height - 1);
                int index = int(std::lround(250 * (0.6 * u + 0.4 * v))) + int(k) * 3;
                if (index == f.transparent) ++index;
                const bool hole = std::abs(u - 0.5) < 0.2 && std::abs(v - 0.5) < 0.2;
                line[size_t(x)] = GifPixelType(hole && f.transparent >= 0 ? f.transparent : index);
            }
            EGifPutLine(gif, line.data(), f.width);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return bytes;
}

// Every pixel within `tolerance` of the general decoder's, on average within `mean`, colours
// weighted by their alpha (as they show); a frame of one pixel is left out, where Lanczos
// reaches past the edge.
void ExpectNear(const qm::Bitmap& cell, const qm::Bitmap& general, int tolerance, double mean)
{
    ASSERT_EQ(cell.Width(), general.Width());
    ASSERT_EQ(cell.Height(), general.Height());
    ASSERT_EQ(cell.HasAlpha(), general.HasAlpha());
    int worst = 0;
    double sum = 0;
    int counted = 0;
    QPoint where;
    for (int y = 1; y + 1 < cell.Height(); ++y)
        for (int x = 1; x + 1 < cell.Width(); ++x) {
            const QRgb a = cell.Pixel(x, y), b = general.Pixel(x, y);
            // Colours as they show: weighted by their alpha.
            const int ka = cell.HasAlpha() ? cell.AlphaLine(y)[x] : 255;
            const int kb = general.HasAlpha() ? general.AlphaLine(y)[x] : 255;
            auto shown = [](int c, int k) { return (c * k + 127) / 255; };
            int d = std::max({std::abs(shown(qRed(a), ka) - shown(qRed(b), kb)),
                              std::abs(shown(qGreen(a), ka) - shown(qGreen(b), kb)),
                              std::abs(shown(qBlue(a), ka) - shown(qBlue(b), kb)), std::abs(ka - kb)});
            if (d > worst) where = QPoint(x, y);
            worst = std::max(worst, d);
            sum += d;
            ++counted;
        }
    EXPECT_LE(worst, tolerance) << "at " << where.x() << "," << where.y() << ": " << std::hex
                                << cell.Pixel(where.x(), where.y()) << " against "
                                << general.Pixel(where.x(), where.y()) << std::dec
                                << (cell.HasAlpha() ? " alpha " + std::to_string(cell.AlphaLine(where.y())[where.x()]) +
                                            " against " + std::to_string(general.AlphaLine(where.y())[where.x()])
                                                    : std::string());
    if (counted > 0) {
        EXPECT_LE(sum / counted, mean);
    }
}

// A 54-byte file with a screen of 6 x 58884 (past what the general decoder believes) and one
// frame of 6 x 170 at (left, top) with a transparent colour, whose codes end after 171 pixels;
// at (19789, 10752) its canvas is 19795 x 10922.
QByteArray Bomb(int left, int top)
{
    QByteArray b = QByteArray::fromHex("474946383961060004e6f10000ff0000aa00555500aa0000ff21f904b35b0100002c4d4d002a"
                                       "0600aa00000207841fa9c23d0f0b003b");
    b[34] = char(left & 0xFF);
    b[35] = char(left >> 8);
    b[36] = char(top & 0xFF);
    b[37] = char(top >> 8);
    return b;
}

}   // namespace

TEST(GifCell, FirstFramesGiveTheGeneralDecodersSizeAndColours)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("g.gif"));
    struct Case {
        const char* name;
        QByteArray bytes;
        bool alpha;
    };
    const Case cases[] = {
        {"one frame over the screen", Write({401, 299, {{0, 0, 401, 299}}}), false},
        {"tall, interlaced", Write({123, 457, {{0, 0, 123, 457, true}}}), false},
        {"its own colour table", Write({401, 299, {{0, 0, 401, 299, false, -1, true}}}), false},
        {"transparent colour", Write({401, 299, {{0, 0, 401, 299, false, 7}}}), true},
        {"transparent, interlaced", Write({300, 300, {{0, 0, 300, 300, true, 7}}}), true},
        {"frame inside the screen, black round it", Write({500, 400, {{60, 40, 300, 250}}}), false},
        {"frame inside the screen, transparent round it", Write({500, 400, {{60, 40, 300, 250, false, 7}}}), true},
        {"frame past the screen grows the canvas", Write({200, 100, {{150, 80, 300, 250}}}), false},
        {"screen of no size: the frame's extent", Write({0, 0, {{20, 10, 400, 300}}}), false},
        {"screen past 2048: the frame's extent", Write({3000, 3000, {{0, 0, 400, 300}}}), false},
        {"a later frame elsewhere changes nothing but the alpha plane any transparent frame brings",
         Write({400, 300, {{0, 0, 400, 300}, {350, 250, 300, 300, false, 7}}}), true},
        // The six-pixel frame whose codes end after 171 pixels, nearer in.
        {"a frame whose codes end early, far out", Bomb(1989, 1075), true},
    };
    for (const Case& c : cases) {
        qmtest::WriteTextFile(file, c.bytes);
        for (const QSize box : {QSize(240, 190), QSize(100, 100)}) {
            SCOPED_TRACE(testing::Message() << c.name << " for " << box.width() << " x " << box.height());
            qm::CellPicture cell;
            ASSERT_TRUE(qm::DecodePlainGif(file, box.width(), box.height(), cell));
            const General general = GeneralDecode(file, box.width(), box.height());
            ASSERT_TRUE(general.ok);
            EXPECT_EQ(cell.picture.HasAlpha(), c.alpha);
            qm::IOParams params;
            qm::Bitmap ignored;
            ASSERT_TRUE(qm::LoadImageForDisplay(ignored, file, box.width(), box.height(), true, &params));
            EXPECT_EQ(cell.originalWidth, params.OriginalWidth);
            EXPECT_EQ(cell.originalHeight, params.OriginalHeight);
            // The box average against Lanczos: close on the ramp, further at the hard edges of a
            // transparent hole and of a frame on black.
            ExpectNear(cell.picture, general.picture, 48, 2.5);
            qm::CellPicture any;
            ASSERT_TRUE(qmtest::CellThroughFrontDoor(file, box.width(), box.height(), any));
            EXPECT_EQ(any.picture.Width(), cell.picture.Width());
        }
    }
}

TEST(GifCell, FilesItDoesNotReadPlainlyGetTheGeneralDecodersAnswer)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("g.gif"));
    const QByteArray plain = Write({400, 300, {{0, 0, 400, 300}}});
    QByteArray noMap = Write({400, 300, {{0, 0, 400, 300}}});
    noMap[10] = char(uint8_t(noMap[10]) & 0x7F);   // the screen's colour table flag off
    noMap.remove(13, 3 * 256);
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize box;
    };
    const Case cases[] = {
        {"no larger than the box", Write({120, 80, {{0, 0, 120, 80}}}), {240, 190}},
        {"truncated in its first frame", plain.left(plain.size() / 2), {240, 190}},
        {"no colour table", noMap, {240, 190}},
        {"no frame", plain.left(13 + 3 * 256) + ";", {240, 190}},
        {"the viewer's whole picture", plain, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::WriteTextFile(file, c.bytes);
        qm::CellPicture cell;
        EXPECT_FALSE(qm::DecodePlainGif(file, c.box.width(), c.box.height(), cell));
        EXPECT_TRUE(cell.picture.IsEmpty());
        qm::CellPicture any;
        const General general = GeneralDecode(file, c.box.width(), c.box.height());
        EXPECT_EQ(qmtest::CellThroughFrontDoor(file, c.box.width(), c.box.height(), any), general.ok);
        EXPECT_EQ(any.picture.Width(), general.picture.Width());
        EXPECT_EQ(any.picture.Height(), general.picture.Height());
    }
}

// The 54-byte file whose six-pixel frame sits at 19795 x 10922: for a tile it costs its fitted
// picture within a budget of 8 MB (the general decoder keeps the 864 MB canvas), and gives the
// room back.
TEST(GifCell, AFrameFarOutOnAHugeCanvasCostsTheCellNotTheCanvas)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bomb.gif"));
    qmtest::WriteTextFile(file, Bomb(19789, 10752));
    qm::DecodeBudget budget(int64_t(8) << 20);
    qm::ScopedProcessBudget scope(budget);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    const bool measured = refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
    refs.close();
    qm::CellPicture cell;
    ASSERT_TRUE(qmtest::CellThroughFrontDoor(file, 240, 190, cell));
    EXPECT_EQ(cell.originalWidth, 19795);
    EXPECT_EQ(cell.originalHeight, 10922);
    EXPECT_EQ(cell.picture.Width(), 240);
    EXPECT_EQ(cell.picture.Height(), 133);
    ASSERT_TRUE(cell.picture.HasAlpha());
    EXPECT_EQ(cell.picture.AlphaLine(0)[0], 0);
    EXPECT_EQ(budget.InUse(), 0);
    if (measured) {
        EXPECT_LT(qmtest::StatusKb("VmHWM:") - qmtest::StatusKb("VmRSS:"), 64 * 1024) << "kB of peak above now";
    }
}
