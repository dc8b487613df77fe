// The sheets' own JPEG path pays for its memory in the process's budget as the general
// decoder does, and refuses the same pictures.
#include "imaging/decode/CellDecode.h"
#include "imaging/decode/CoefficientStore.h"
#include "platform/DecodeBudget.h"
#include "tests/imaging/JpegFixtures.h"
#include "tests/support/GeneralDecode.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <atomic>
#include <malloc.h>
#include <thread>

#include <gtest/gtest.h>

using namespace qm;
using qmtest::WaitUntil;

namespace {

constexpr int64_t MB = int64_t(1) << 20;

void WriteJpegFile(const QString& path, int side, bool progressive)
{
    QImageWriter writer(path, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(30);
    ASSERT_TRUE(writer.write(qmtest::GradientImage(side, side))) << path.toStdString();
}

// 2000 x 2000 for a tile streams in a few MB, progressive or not (at 1/8 a progressive file
// is read for its DC values only); for a grid cell (1/4) a progressive file keeps its
// coefficients, packed to what that scale reads: up to 8 MB more.
TEST(CellDecodeBudgetTest, AProgressiveJpegCellPaysForItsCoefficients)
{
    QTemporaryDir dir;
    WriteJpegFile(dir.filePath("plain.jpg"), 2000, false);
    WriteJpegFile(dir.filePath("multiscan.jpg"), 2000, true);
    struct Case {
        const char* file;
        int boxWidth, boxHeight;
        bool decodes;
    } const cases[] = {{"plain.jpg", 240, 190, true},
                       {"plain.jpg", 784, 500, true},
                       {"multiscan.jpg", 240, 190, true},
                       {"multiscan.jpg", 784, 500, false}};
    DecodeBudget budget(16 * MB);
    ScopedProcessBudget scope(budget);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " for " << c.boxWidth << " x " << c.boxHeight);
        CellPicture plain, any;
        EXPECT_EQ(DecodePlainJpeg(dir.filePath(c.file), c.boxWidth, c.boxHeight, plain), c.decodes);
        EXPECT_EQ(qmtest::CellThroughFrontDoor(dir.filePath(c.file), c.boxWidth, c.boxHeight, any), c.decodes);
        EXPECT_EQ(budget.InUse(), 0);
    }
    DecodeBudget roomy(256 * MB);
    ScopedProcessBudget wider(roomy);
    CellPicture cell;
    EXPECT_TRUE(DecodePlainJpeg(dir.filePath("multiscan.jpg"), 784, 500, cell));
    EXPECT_EQ(cell.originalWidth, 2000);
}

// Every sample drawn at random.
QImage Grain(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < 3 * width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = uchar(seed >> 24);
        }
    }
    return image;
}

// Heap bytes held once a progressive file's scans are read at 1/4: by libjpeg, and by the
// store when `packed`.
int64_t HeldAtAQuarter(const QByteArray& jpeg, bool packed)
{
    CoefficientStore store;
    qmtest::JpegReader reader(jpeg, 1, 4);
    jpeg_decompress_struct& d = reader.d;
    const struct mallinfo2 before = mallinfo2();
    jpeg_calc_output_dimensions(&d);
    if (packed) store.Install(d, store.Prepare(d));
    jpeg_start_decompress(&d);   // reads every scan into the coefficient arrays
    const struct mallinfo2 after = mallinfo2();
    jpeg_abort_decompress(&d);
    return int64_t(after.uordblks + after.hblkhd) - int64_t(before.uordblks + before.hblkhd);
}

// A progressive grid cell is admitted for the most its packed coefficients can take,
// whatever the sampling and however the blocks are padded. Grain in every pixel at quality
// 100 makes nearly every coefficient nonzero: such a cell still decodes in the smallest budget
// that admits it, which is never less than what the decode holds, no more than the fixed
// cost of a decode (8 MB) and the rows and fitted picture beside them (under 4 MB here), and
// less than libjpeg's own coefficient arrays would need.
TEST(CellDecodeBudgetTest, AProgressiveCellIsAdmittedForWhatItsCoefficientsMayTake)
{
    struct Case {
        const char* name;
        int width, height, h, v;
        qmtest::JpegOptions::Space space;
    } const cases[] = {
        // Large enough that the coefficients outweigh the fixed cost.
        {"4:2:0", 4000, 3000, 2, 2, qmtest::JpegOptions::Space::Rgb},
        {"4:2:2, odd sizes", 1601, 1203, 2, 1, qmtest::JpegOptions::Space::Rgb},
        {"4:4:4, odd sizes", 1001, 777, 1, 1, qmtest::JpegOptions::Space::Rgb},
        {"grey", 1203, 900, 1, 1, qmtest::JpegOptions::Space::Grey},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::JpegOptions o;
        o.space = c.space;
        o.hSample = c.h;
        o.vSample = c.v;
        o.progressive = true;
        o.quality = 100;
        const QByteArray jpeg = qmtest::WriteJpeg(Grain(c.width, c.height), o);
        const QString file = dir.filePath("p.jpg");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(jpeg);
        out.close();
        const int64_t packed = HeldAtAQuarter(jpeg, true), whole = HeldAtAQuarter(jpeg, false);
        ASSERT_GT(packed, 0);
        // The smallest budget that lets the cell decode, to 64 kB.
        int64_t refused = 0, admitted = 256 * MB;
        while (admitted - refused > 64 * 1024) {
            const int64_t mid = (refused + admitted) / 2;
            DecodeBudget budget(mid);
            ScopedProcessBudget scope(budget);
            CellPicture cell;
            // A fifth of the picture: decoded at 1/4, fitted as the scanlines come.
            (DecodePlainJpeg(file, c.width / 5, c.height / 5, cell) ? admitted : refused) = mid;
        }
        EXPECT_LT(admitted, 256 * MB) << "never decoded";
        EXPECT_GE(admitted, packed);
        EXPECT_LE(admitted, packed + 12 * MB);
        EXPECT_LT(admitted, whole + 8 * MB);
    }
}

TEST(CellDecodeBudgetTest, ACellWaitsForRoom)
{
    QTemporaryDir dir;
    WriteJpegFile(dir.filePath("small.jpg"), 64, false);
    DecodeBudget budget(64 * MB);
    ScopedProcessBudget scope(budget);
    DecodeAdmission others = budget.Admit(60 * MB);
    std::atomic<int> result{-1};
    std::thread cell([&] {
        CellPicture out;
        result = DecodePlainJpeg(dir.filePath("small.jpg"), 32, 32, out) ? 1 : 0;
    });
    ASSERT_TRUE(WaitUntil([&] { return budget.Waiting() == 1; }));
    EXPECT_EQ(result.load(), -1);
    others.Release();
    cell.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(budget.InUse(), 0);
}

}   // namespace
