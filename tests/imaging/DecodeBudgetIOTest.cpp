// Decodes pay for their memory in the process's budget before any pixel is made.
#include "imaging/decode/GeneralReader.h"
#include "platform/DecodeBudget.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace qm;
using qmtest::WaitUntil;

namespace {

constexpr int64_t MB = int64_t(1) << 20;

// 54 bytes: a 6 x 4 screen whose one frame sits at (19789, 10752), so the reader's canvas is
// 19795 x 10922 (under the pixel limit) and takes about 1.9 GB.
QByteArray BombGif()
{
    return QByteArray::fromHex("474946383961060004e6f10000ff0000aa00555500aa0000ff21f904b35b0100002c4d4d002a0600aa0000"
                               "0207841fa9c23d0f0b003b");
}

void WriteJpegFile(const QString& path, int side, bool progressive)
{
    QImageWriter writer(path, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(30);
    ASSERT_TRUE(writer.write(qmtest::GradientImage(side, side))) << path.toStdString();
}

LoadRequest Box(int w, int h)
{
    LoadRequest r;
    r.boxWidth = w;
    r.boxHeight = h;
    return r;
}

class DecodeBudgetIOTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }
};

TEST_F(DecodeBudgetIOTest, TheGifBombIsRefusedAsTooLargeBeforeItsCanvasIsMade)
{
    DecodeBudget budget(1024 * MB);
    ScopedProcessBudget scope(budget);
    qmtest::WriteTextFile(Path("bomb.gif"), BombGif());
    for (const LoadRequest& request : {Box(150, 100), Box(-1, -1)}) {
        Bitmap out;
        IOParams params;
        EXPECT_FALSE(DecodeFile(Path("bomb.gif"), out, request, &params));
        EXPECT_TRUE(params.TooLarge);
        EXPECT_TRUE(params.Error.startsWith(QStringLiteral("The picture is too large (19795 x 10922)")))
            << params.Error.toStdString();
        EXPECT_EQ(budget.InUse(), 0);
    }
    Bitmap out;
    IOParams params;
    EXPECT_FALSE(DecodeBuffer(BombGif(), QStringLiteral("gif"), out, Box(150, 100), &params));
    EXPECT_TRUE(params.TooLarge) << params.Error.toStdString();
}

// 2000 x 2000 shrunk for a strip box streams in a few MB; progressive, its coefficients add
// 12 MB whatever the shrink. A 16 MB budget takes the one and refuses the other.
TEST_F(DecodeBudgetIOTest, AProgressiveJpegPaysForItsCoefficients)
{
    WriteJpegFile(Path("plain.jpg"), 2000, false);
    WriteJpegFile(Path("multiscan.jpg"), 2000, true);
    DecodeBudget budget(16 * MB);
    ScopedProcessBudget scope(budget);
    struct Case {
        const char* file;
        bool decodes;
    } const cases[] = {{"plain.jpg", true}, {"multiscan.jpg", false}};
    for (const auto& c : cases) {
        Bitmap out;
        IOParams params;
        EXPECT_EQ(DecodeFile(Path(c.file), out, Box(150, 100), &params), c.decodes) << c.file;
        EXPECT_EQ(params.TooLarge, !c.decodes) << c.file << " " << params.Error.toStdString();
        EXPECT_EQ(budget.InUse(), 0) << c.file;
    }
}

TEST_F(DecodeBudgetIOTest, ADecodeWaitsForRoomAndGivesItBack)
{
    WriteJpegFile(Path("small.jpg"), 64, false);
    WriteJpegFile(Path("whole.jpg"), 512, false);
    QFile whole(Path("whole.jpg"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    qmtest::WriteTextFile(Path("cut.jpg"), whole.read(whole.size() / 2));   // fails while its pixels are read
    DecodeBudget budget(64 * MB);
    ScopedProcessBudget scope(budget);
    DecodeAdmission others = budget.Admit(60 * MB);
    std::atomic<int> result{-1};
    std::thread decoder([&] {
        Bitmap out;
        result = DecodeFile(Path("small.jpg"), out, Box(32, 32)) ? 1 : 0;
    });
    ASSERT_TRUE(WaitUntil([&] { return budget.Waiting() == 1; }));
    EXPECT_EQ(result.load(), -1) << "decoded beside 60 MB of a 64 MB budget";
    others.Release();
    decoder.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(budget.InUse(), 0);
    Bitmap out;
    EXPECT_FALSE(DecodeFile(Path("cut.jpg"), out, Box(-1, -1)));
    EXPECT_EQ(budget.InUse(), 0) << "a failed decode gives its room back";
}

}   // namespace
