// The sheets' own JPEG path pays for its memory in the process's budget as the general
// decoder does, and refuses the same pictures.
#include "imaging/decode/CellDecode.h"
#include "platform/DecodeBudget.h"
#include "tests/support/GeneralDecode.h"
#include "tests/support/TestSupport.h"

#include <QImageWriter>
#include <QTemporaryDir>

#include <atomic>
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
// coefficients, 12 MB more.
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
