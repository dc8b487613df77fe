// Decodes pay for their memory in the process's budget before any pixel is made.
#include "imaging/decode/Decode.h"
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

DecodeResult Read(const QString& path, QSize box)
{
    return Decode(DecodeRequest::File(path, DecodePurpose::Viewer, box));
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
    // The general reader's answer: the whole canvas, and the bytes (never read by the GIF reader).
    for (const DecodeResult& r : {Read(Path("bomb.gif"), QSize()),
                                  Decode(DecodeRequest::Bytes(BombGif(), "gif", DecodePurpose::Viewer, {150, 100}))}) {
        EXPECT_EQ(r.status, DecodeStatus::TooLarge);
        EXPECT_TRUE(r.reason.startsWith(QStringLiteral("The picture is too large (19795 x 10922)")))
            << r.reason.toStdString();
        EXPECT_TRUE(r.picture.IsEmpty());
        EXPECT_EQ(budget.InUse(), 0);
    }
    // Shown fitted, the file's frame is composed into the box alone.
    const DecodeResult fitted = Read(Path("bomb.gif"), QSize(150, 100));
    ASSERT_TRUE(fitted.Ok()) << fitted.reason.toStdString();
    EXPECT_EQ(fitted.fullSize, QSize(19795, 10922));
    EXPECT_LE(fitted.picture.Width(), 150);
    EXPECT_EQ(budget.InUse(), 0);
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
        const DecodeResult r = Read(Path(c.file), QSize(150, 100));
        EXPECT_EQ(r.Ok(), c.decodes) << c.file;
        EXPECT_EQ(r.status == DecodeStatus::TooLarge, !c.decodes) << c.file << " " << r.reason.toStdString();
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
    std::thread decoder([&] { result = Read(Path("small.jpg"), QSize(32, 32)).Ok() ? 1 : 0; });
    ASSERT_TRUE(WaitUntil([&] { return budget.Waiting() == 1; }));
    EXPECT_EQ(result.load(), -1) << "decoded beside 60 MB of a 64 MB budget";
    others.Release();
    decoder.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(budget.InUse(), 0);
    EXPECT_FALSE(Read(Path("cut.jpg"), QSize()).Ok());
    EXPECT_EQ(budget.InUse(), 0) << "a failed decode gives its room back";
}

}   // namespace
