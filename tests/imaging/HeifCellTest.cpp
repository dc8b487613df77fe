// The cells' HEIC path: grids of HEVC tiles as phones write them, read a row of tiles at a
// time, against the general reader (libheif through libvips) for the same request.
#include "imaging/decode/HeifCell.h"
#include "imaging/decode/CellDecode.h"
#include "imaging/decode/Decode.h"
#include "imaging/decode/GeneralReader.h"
#include "imaging/decode/HeifBoxes.h"
#include "platform/DecodeBudget.h"
#include "platform/Threads.h"
#include "tests/support/HeifGridWriter.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// No two quarters alike and no symmetry, so that a wrong turn or mirror shows.
QImage Scene(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool left = x < w / 3, top = y < h / 4;
            image.setPixel(x, y,
                           qRgb(left ? 230 : 20 + 100 * x / w, top ? 210 : 40 + 120 * y / h, left && top ? 30 : 180));
        }
    return image;
}

QByteArray Grid(const QImage& scene, const qmtest::HeifGridOptions& options)
{
    const std::vector<uint8_t> bytes =
        qmtest::WriteGridHeif(scene.constBits(), scene.width(), scene.height(), int(scene.bytesPerLine()), options);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

Bitmap General(const QString& file, QSize box, QSize* full)
{
    Bitmap general;
    IOParams params;
    LoadRequest request;
    request.boxWidth = box.width();
    request.boxHeight = box.height();
    request.adjustOrientation = true;
    EXPECT_TRUE(DecodeGeneral(file, general, request, &params)) << params.Error.toStdString();
    *full = QSize(params.OriginalWidth, params.OriginalHeight);
    return general;
}

}   // namespace

// Turns and mirrors in the order the file lists them, tiles cropped at the right and bottom,
// with and without a colour box: the general reader's size exactly and its pixels within 24
// (mean 1.0), and the plain path is the one that answered.
TEST(HeifCell, GridsAgreeWithTheGeneralReader)
{
    QTemporaryDir dir;
    const QImage scene = Scene(700, 420);
    struct Case {
        const char* name;
        int rotation, mirror;
        bool colour;
        QSize box;
    };
    const Case cases[] = {
        {"plain", 0, -1, true, {240, 190}},        {"no colour box", 0, -1, false, {240, 190}},
        {"turned left", 1, -1, true, {240, 190}},  {"upside down", 2, -1, true, {240, 190}},
        {"turned right", 3, -1, true, {240, 190}}, {"mirror axis 0", 0, 0, true, {240, 190}},
        {"mirror axis 1", 0, 1, true, {240, 190}}, {"turned then mirrored", 1, 1, true, {200, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::HeifGridOptions options;
        options.tileWidth = options.tileHeight = 256;
        options.quality = 90;
        options.rotation = c.rotation;
        options.mirror = c.mirror;
        options.colour = c.colour;
        const QString file = dir.filePath(QStringLiteral("%1.heic").arg(QString::fromLatin1(c.name)));
        qmtest::WriteTextFile(file, Grid(scene, options));

        CellPicture plain;
        ASSERT_TRUE(DecodePlainHeic(file, c.box.width(), c.box.height(), plain));
        const DecodeResult door = Decode(DecodeRequest::File(file, DecodePurpose::Cell, c.box));
        ASSERT_TRUE(door.Ok());
        EXPECT_EQ(door.fileType, QString()) << "the general reader answered, not the plain one";
        QSize full;
        const Bitmap general = General(file, c.box, &full);
        EXPECT_EQ(QSize(plain.originalWidth, plain.originalHeight), full);
        ASSERT_EQ(plain.picture.Width(), general.Width());
        ASSERT_EQ(plain.picture.Height(), general.Height());
        int worst = 0;
        const double mean = qmtest::MeanDifference(plain.picture, general, &worst);
        EXPECT_LE(worst, 24) << "mean " << mean;
        EXPECT_LE(mean, 1.0) << "worst " << worst;

        // Where no thread can be had, a row's tiles are decoded on this one, to the same pixels.
        ThreadStartRefusal refuse;
        CellPicture alone;
        ASSERT_TRUE(DecodePlainHeic(file, c.box.width(), c.box.height(), alone));
        EXPECT_EQ(qmtest::MeanDifference(alone.picture, plain.picture, &worst), 0.0);
    }
}

// A 8192 x 6144 grid (192 places, one tile item) for a cell within a budget of 24 MB: the
// general reader would need the whole picture, some 216 MB; the plain path holds a row of
// tiles and gives the room back.
TEST(HeifCell, ALargeGridCostsARowOfTilesNotThePicture)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("large.heic"));
    const QImage tile = Scene(512, 512);
    qmtest::HeifGridOptions options;
    options.oneTile = true;
    const std::vector<uint8_t> bytes =
        qmtest::WriteGridHeif(tile.constBits(), 8192, 6144, int(tile.bytesPerLine()), options);
    ASSERT_FALSE(bytes.empty());
    qmtest::WriteTextFile(file, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));

    DecodeBudget budget(int64_t(24) << 20);
    ScopedProcessBudget scope(budget);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    const bool measured = refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
    refs.close();
    const DecodeResult door = Decode(DecodeRequest::File(file, DecodePurpose::Cell, QSize(240, 190)));
    ASSERT_TRUE(door.Ok()) << door.reason.toStdString();
    EXPECT_EQ(door.fullSize, QSize(8192, 6144));
    EXPECT_EQ(door.picture.Width(), 240);
    EXPECT_EQ(door.picture.Height(), 180);
    // Each 512-pixel place is 15 cells wide: its bright top left third shows in every place.
    const QRgb topLeft = door.picture.Pixel(1, 1), inside = door.picture.Pixel(15 * 4 + 1, 15 * 3 + 1);
    EXPECT_GT(qRed(topLeft), 200);
    EXPECT_LE(std::abs(qRed(topLeft) - qRed(inside)), 8);
    EXPECT_EQ(budget.InUse(), 0);
    if (measured) {
        EXPECT_LT(qmtest::StatusKb("VmHWM:") - qmtest::StatusKb("VmRSS:"), 48 * 1024) << "kB of peak above now";
    }
}

// Cut or damaged files: never a crash, and what the plain path cannot read plainly goes to the
// general reader, whose answer (a picture or its reason) is the front door's.
TEST(HeifCell, CutOrDamagedFilesAreTheGeneralReadersToJudge)
{
    QTemporaryDir dir;
    qmtest::HeifGridOptions options;
    options.tileWidth = options.tileHeight = 256;
    const QByteArray good = Grid(Scene(600, 300), options);
    ASSERT_FALSE(good.isEmpty());
    const qsizetype mdat = good.indexOf("mdat");
    ASSERT_GT(mdat, 0);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray flipped = good;
    for (qsizetype i = mdat + 200; i < flipped.size(); i += 97) flipped[i] = char(flipped[i] ^ 0x5A);
    QByteArray badMeta = good;
    badMeta[mdat - 20] = char(0xFF);
    const Case cases[] = {
        {"cut in the tiles", good.left(mdat + (good.size() - mdat) / 2)},
        {"cut in the boxes", good.left(mdat / 2)},
        {"tiles damaged", flipped},
        {"box damaged", badMeta},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QStringLiteral("%1.heic").arg(QString::fromLatin1(c.name)));
        qmtest::WriteTextFile(file, c.bytes);
        const DecodeResult door = Decode(DecodeRequest::File(file, DecodePurpose::Cell, QSize(240, 190)));
        Bitmap general;
        IOParams params;
        LoadRequest request;
        request.boxWidth = 240;
        request.boxHeight = 190;
        request.adjustOrientation = true;
        const bool generalOk = DecodeGeneral(file, general, request, &params);
        if (!door.Ok()) {
            EXPECT_FALSE(generalOk);
            EXPECT_FALSE(door.reason.isEmpty());
        } else {
            EXPECT_EQ(door.fullSize, QSize(600, 300));
        }
    }
}

// Every prefix and many one-byte changes of a real 'meta' box: a plan or nothing, never a read
// past the bytes (the fuzz build's sanitizers see these too), and a plan's tiles cover its size.
TEST(HeifCell, TheBoxWalkTakesAnyBytes)
{
    qmtest::HeifGridOptions options;
    options.tileWidth = options.tileHeight = 256;
    const QByteArray file = Grid(Scene(600, 300), options);
    const qsizetype at = file.indexOf("meta");
    ASSERT_GT(at, 4);
    const auto* d = reinterpret_cast<const uint8_t*>(file.constData());
    const size_t size = size_t(d[at - 4]) << 24 | size_t(d[at - 3]) << 16 | size_t(d[at - 2]) << 8 | d[at - 1];
    const std::vector<uint8_t> meta(d + at + 4, d + at - 4 + size);
    const std::optional<HeifPlan> plan = ReadHeifPlan(meta.data(), meta.size());
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->columns, 3);
    EXPECT_EQ(plan->rows, 2);
    EXPECT_EQ(plan->width, 600);
    EXPECT_EQ(plan->height, 300);
    EXPECT_EQ(plan->tiles.size(), 6u);

    for (size_t n = 0; n < meta.size(); ++n) {
        const std::vector<uint8_t> cut(meta.begin(), meta.begin() + ptrdiff_t(n));
        EXPECT_FALSE(ReadHeifPlan(cut.data(), cut.size())) << n;
    }
    for (size_t i = 0; i < meta.size(); ++i)
        for (uint8_t v : {uint8_t(0), uint8_t(0xFF), uint8_t(meta[i] + 1)}) {
            std::vector<uint8_t> changed = meta;
            changed[i] = v;
            const std::optional<HeifPlan> p = ReadHeifPlan(changed.data(), changed.size());
            if (!p) continue;
            ASSERT_FALSE(p->tiles.empty());
            const HeifCoded& t = p->tiles[0];
            EXPECT_GE(int64_t(t.width) * p->columns, p->width) << i;
            EXPECT_GE(int64_t(t.height) * p->rows, p->height) << i;
        }
}
