// The front door: one status for every way a picture fails, and the reason it was refused.
#include "imaging/decode/Decode.h"
#include "platform/DecodeBudget.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qm;

namespace {

constexpr int64_t MB = int64_t(1) << 20;

// One table drives both outcomes through the same Decode call, so a row holds only what differs:
// the purpose, the status and the size to be reported.
TEST(DecodeTest, EachFailureHasItsOwnStatus)
{
    QTemporaryDir dir;
    qmtest::WriteJpeg(dir.filePath("photo.jpg"), 640, 480);
    qmtest::WriteImage(dir.filePath("photo.png"), qmtest::GradientImage(300, 200));
    // The bytes open with the JPEG start-of-image and APP0 markers, so the signature matches and
    // the failure has to come from the content after it.
    qmtest::WriteTextFile(dir.filePath("broken.jpg"), QByteArray("\xFF\xD8\xFF\xE0 not much of a picture", 25));
    qmtest::WriteTextFile(dir.filePath("text.png"), "hello");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a decoder that simply opened it would hang the test. Its rows expect Refused, apart from
    // the Unreadable of bad data.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.jpg")).constData(), 0600), 0);
    struct Case {
        const char* file;
        DecodePurpose purpose;
        DecodeStatus status;
        QSize fullSize;
    } const cases[] = {
        {"photo.jpg", DecodePurpose::Cell, DecodeStatus::Ok, {640, 480}},
        {"photo.jpg", DecodePurpose::Viewer, DecodeStatus::Ok, {640, 480}},
        {"photo.png", DecodePurpose::Cell, DecodeStatus::Ok, {300, 200}},
        {"photo.png", DecodePurpose::Print, DecodeStatus::Ok, {300, 200}},
        {"broken.jpg", DecodePurpose::Cell, DecodeStatus::Unreadable, {}},
        {"text.png", DecodePurpose::Viewer, DecodeStatus::Unreadable, {}},
        {"missing.jpg", DecodePurpose::Cell, DecodeStatus::Unreadable, {}},
        {"pipe.jpg", DecodePurpose::Cell, DecodeStatus::Refused, {}},
        {"pipe.jpg", DecodePurpose::Viewer, DecodeStatus::Refused, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const DecodeResult r = Decode(DecodeRequest::File(dir.filePath(c.file), c.purpose, QSize(120, 90)));
        EXPECT_EQ(r.status, c.status);
        // This is the size of the source, not of the 120 x 90 box. The failing rows hold a default
        // QSize, which is -1 x -1, so a result of 0 x 0 would not match.
        EXPECT_EQ(r.fullSize, c.fullSize);
        EXPECT_EQ(r.picture.IsEmpty(), !r.Ok());
        EXPECT_EQ(r.reason.isEmpty(), r.Ok()) << r.reason.toStdString();
        // The pipe and the damaged files still count as existing: this fact is independent of
        // whether the decode succeeded.
        EXPECT_EQ(r.facts.exists, QString::fromLatin1(c.file) != QLatin1String("missing.jpg"));
    }
}

TEST(DecodeTest, APictureTheBudgetCannotHoldSaysWhatItNeeds)
{
    QTemporaryDir dir;
    qmtest::WriteImage(dir.filePath("wide.png"), qmtest::GradientImage(3000, 2000));
    // At three bytes a pixel the picture takes 18,000,000 bytes, over 17 MB, so it could not fit
    // even with the whole budget free, and waiting for room would not help.
    DecodeBudget budget(4 * MB);
    ScopedProcessBudget scope(budget);
    for (DecodePurpose purpose : {DecodePurpose::Cell, DecodePurpose::Viewer, DecodePurpose::Save}) {
        const DecodeResult r = Decode(DecodeRequest::File(dir.filePath("wide.png"), purpose));
        EXPECT_EQ(r.status, DecodeStatus::TooLarge);
        EXPECT_EQ(r.allowedBytes, 4 * MB);
        EXPECT_GT(r.neededBytes, 3000 * 2000 * 3);
        EXPECT_TRUE(r.picture.IsEmpty());
        const QString text = RefusalText(r);
        EXPECT_TRUE(text.startsWith("too large to decode (")) << text.toStdString();
        EXPECT_TRUE(text.endsWith(" MB needed, 4 MB allowed)")) << text.toStdString();
    }
}

TEST(DecodeTest, RefusalTextRoundsNeedUpAndSaysTheReaderWordsOtherwise)
{
    DecodeResult budget;
    budget.status = DecodeStatus::TooLarge;
    // One byte over 17 MB must read as 18. Rounded down, a need just above the limit could print
    // the same number as the allowance.
    budget.neededBytes = 17 * MB + 1;
    budget.allowedBytes = 16 * MB;
    EXPECT_EQ(RefusalText(budget), "too large to decode (18 MB needed, 16 MB allowed)");
    DecodeResult pixels;
    pixels.status = DecodeStatus::TooLarge;
    pixels.reason = "The picture is too large (70000 x 70000)";
    EXPECT_EQ(RefusalText(pixels), pixels.reason);
    // The repeated line appears once, the indent and trailing spaces go, and the final newline
    // adds no empty part after the last "; ".
    DecodeResult stacked;
    stacked.reason = "VipsJpeg: Premature end of JPEG file\nVipsJpeg: Premature end of JPEG file\n  jpegload: bad  \n";
    EXPECT_EQ(RefusalText(stacked), "VipsJpeg: Premature end of JPEG file; jpegload: bad");
    DecodeResult ok;
    ok.status = DecodeStatus::Ok;
    EXPECT_EQ(RefusalText(ok), "");
}

TEST(DecodeTest, BytesInMemoryReadLikeTheFile)
{
    QTemporaryDir dir;
    qmtest::WriteJpeg(dir.filePath("photo.jpg"), 400, 300);
    QFile f(dir.filePath("photo.jpg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const DecodeResult fromBytes =
        Decode(DecodeRequest::Bytes(f.readAll(), "jpg", DecodePurpose::Viewer, QSize(100, 100)));
    const DecodeResult fromFile =
        Decode(DecodeRequest::File(dir.filePath("photo.jpg"), DecodePurpose::Viewer, QSize(100, 100)));
    ASSERT_TRUE(fromBytes.Ok()) << fromBytes.reason.toStdString();
    ASSERT_TRUE(fromFile.Ok());
    EXPECT_EQ(fromBytes.fullSize, QSize(400, 300));
    EXPECT_EQ(fromBytes.picture.ToImage(), fromFile.picture.ToImage());
    // Bytes have no file behind them, so this stays false even though the decode succeeded.
    EXPECT_FALSE(fromBytes.facts.exists);
}

}   // namespace
