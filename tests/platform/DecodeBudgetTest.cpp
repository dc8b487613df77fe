/*
 * Tests the memory estimate for decoding a picture and the budget that limits how much decoding
 * runs at once. EstimateDecodeBytes turns a picture's facts into a byte count, and DecodeBudget
 * hands out admissions for such counts. An admission owns its bytes until it is released, moved
 * from or destroyed. Admit may wait for other threads, TryAdmit answers at once, and Hold counts
 * memory that already exists. The threaded tests poll Waiting() before going on, so their order
 * does not depend on timing.
 */
#include "platform/DecodeBudget.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace qm;
using qmtest::WaitUntil;

namespace {

// Both units are 64-bit, so that products such as 24 * GB are not worked out in int.
constexpr int64_t MB = int64_t(1) << 20;
constexpr int64_t GB = int64_t(1) << 30;

// Both bounds are inclusive. The lower one catches an estimate that forgets a buffer, the upper
// one an estimate that would refuse ordinary pictures.
struct EstimateCase {
    const char* what;
    DecodeFacts facts;
    int64_t atLeast;
    int64_t atMost;
};

// Sets the fields every case needs and leaves the others at their defaults. An output size of 0 x
// 0 is used below for a GIF decoded at full size.
DecodeFacts Facts(PictureKind kind, int64_t w, int64_t h, int bands, int64_t outW, int64_t outH)
{
    DecodeFacts f;
    f.kind = kind;
    f.width = w;
    f.height = h;
    f.bands = bands;
    f.outWidth = outW;
    f.outHeight = outH;
    return f;
}

DecodeFacts Jpeg(int64_t side, bool progressive, int shrink, int64_t outSide)
{
    DecodeFacts f = Facts(PictureKind::Jpeg, side, side, 3, outSide, outSide);
    f.progressive = progressive;
    // One full-size brightness plane plus two colour planes of a quarter each: 1 + 0.25 + 0.25.
    // For a side of 16000 that is 384 million samples; at two bytes per coefficient it comes to
    // about 732 MB, inside the progressive case's bounds.
    f.planeArea = 1.5;   // 4:2:0
    f.shrink = shrink;
    return f;
}

DecodeFacts Png(int64_t side, bool interlaced)
{
    DecodeFacts f = Facts(PictureKind::Png, side, side, 3, 150, 150);
    // For PNG the progressive flag stands for interlacing, which likewise means the picture cannot
    // be streamed row by row.
    f.progressive = interlaced;
    return f;
}

// The bounds come from peak resident memory of the same decodes in libvips (the GIF and the
// 16000 x 16000 progressive JPEG were measured), with room above.
TEST(DecodeBudgetTest, EstimatesTheReadersWholePictureBuffers)
{
    // One canvas is 19795 x 10922 x 4 bytes, about 825 MB, so the lower bound of 1700 MB already
    // asks for more than two of them although the output is only 150 x 83.
    DecodeFacts bomb = Facts(PictureKind::Gif, 19795, 10922, 4, 150, 83);
    DecodeFacts bombFull = Facts(PictureKind::Gif, 19795, 10922, 4, 0, 0);
    bombFull.outAlpha = true;
    DecodeFacts big16 = Facts(PictureKind::Png, 4000, 4000, 4, 150, 150);
    big16.bytesPerSample = 2;
    big16.progressive = true;
    // Where the whole picture is held, the lower bound sits near its raw size: 10000 x 10000 x 3
    // bytes is 286 MB against 280, and 4000 x 4000 x 4 x 2 bytes is 122 MB against 120. The BMP
    // case asks for far more than its 183 MB of raw pixels.
    const EstimateCase cases[] = {
        {"GIF canvas from the frame extents, strip box", bomb, 1700 * MB, 2200 * MB},
        {"GIF at full size also holds the bitmap", bombFull, 2600 * MB, 3200 * MB},
        {"progressive JPEG keeps its coefficients even shrunk", Jpeg(16000, true, 8, 240), 720 * MB, 900 * MB},
        {"baseline JPEG shrunk on load streams", Jpeg(16000, false, 8, 240), 0, 40 * MB},
        {"baseline JPEG at full size holds the bitmap", Jpeg(16000, false, 1, 16000), 700 * MB, 850 * MB},
        {"interlaced PNG is read whole", Png(10000, true), 280 * MB, 400 * MB},
        {"plain PNG streams", Png(10000, false), 0, 40 * MB},
        {"16-bit RGBA interlaced PNG", big16, 120 * MB, 200 * MB},
        {"ImageMagick's pixel cache", Facts(PictureKind::Bmp, 8000, 8000, 3, 150, 150), 700 * MB, 900 * MB},
        {"no pixels costs the fixed part only", Facts(PictureKind::Png, 0, 100, 3, 0, 0), 1, 16 * MB},
    };
    for (const auto& c : cases) {
        const int64_t bytes = EstimateDecodeBytes(c.facts);
        EXPECT_GE(bytes, c.atLeast) << c.what;
        EXPECT_LE(bytes, c.atMost) << c.what;
    }
}

TEST(DecodeBudgetTest, EstimateSaturatesOnForgedSizes)
{
    // The area alone is 2^80, far past 64 bits, so the estimate has to be capped before or while
    // multiplying.
    DecodeFacts f = Facts(PictureKind::Gif, int64_t(1) << 40, int64_t(1) << 40, 4, 0, 0);
    f.extraBytes = int64_t(1) << 62;
    const int64_t bytes = EstimateDecodeBytes(f);
    EXPECT_GT(bytes, int64_t(1) << 55);
    // Holds only if the estimate stays below 2^62, which leaves callers room to add two estimates.
    EXPECT_GT(bytes + bytes, 0) << "two of them still add up without wrapping";
}

TEST(DecodeBudgetTest, CapacityIsAQuarterOfTheTightestLimit)
{
    // A limit of 0 counts as unknown or absent and is left out of the minimum. The result has a
    // floor: a quarter of 512 MB would be 128 MB, but 256 MB is expected. With 24, 40 and 4 GB the
    // smallest is 4, so 1 GB.
    struct Case {
        int64_t physical, as, group, expected;
    } const cases[] = {
        {24 * GB, 0, 0, 6 * GB},
        {512 * MB, 0, 0, 256 * MB},       // small machines still decode photos
        {24 * GB, 3 * GB, 0, 768 * MB},   // under an address-space limit
        {24 * GB, 0, 8 * GB, 2 * GB},     // in a control group
        {24 * GB, 40 * GB, 4 * GB, 1 * GB},
        {0, 0, 0, 256 * MB},   // unknown physical memory
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeBudget::CapacityFor(c.physical, c.as, c.group), c.expected)
            << c.physical << " " << c.as << " " << c.group;
    // The real capacity depends on the machine running the test, so only a positive value can be
    // expected.
    EXPECT_GE(DecodeBudget::Process().Capacity(), 1);
}

TEST(DecodeBudgetTest, AdmitsWhatFitsAndRefusesWhatCannotFitAlone)
{
    DecodeBudget budget(100);
    {
        DecodeAdmission a = budget.Admit(100);
        ASSERT_TRUE(a.Admitted());
        EXPECT_EQ(budget.InUse(), 100);
        // Only the new owner may give the bytes back at the end of the scope; if both did, InUse
        // would not come back to 0.
        DecodeAdmission moved = std::move(a);
        EXPECT_FALSE(a.Admitted());
        EXPECT_EQ(budget.InUse(), 100) << "a move hands the bytes on";
    }
    EXPECT_EQ(budget.InUse(), 0);
    // A request above the whole capacity is refused at once. Waiting would not help, since no
    // release could make it fit.
    const DecodeAdmission refused = budget.Admit(101);
    EXPECT_FALSE(refused.Admitted());
    EXPECT_EQ(budget.InUse(), 0);
    DecodeAdmission early = budget.Admit(30);
    early.Release();
    // The second call must do nothing, and so must the destructor that still runs at the end of
    // the test.
    early.Release();
    EXPECT_EQ(budget.InUse(), 0) << "released once only";
}

TEST(DecodeBudgetTest, ADecodeThatDoesNotFitWaitsForTheOthers)
{
    DecodeBudget budget(100);
    DecodeAdmission held = budget.Admit(60);
    std::atomic<bool> admitted{false};
    // The request has to come from another thread, because a thread that already holds an
    // admission is not made to wait. The lambda's admission ends with it, so join also means the
    // bytes are back.
    std::thread big([&] {
        DecodeAdmission a = budget.Admit(60);
        admitted = a.Admitted();
    });
    ASSERT_TRUE(WaitUntil([&] { return budget.Waiting() == 1; }));
    EXPECT_FALSE(admitted.load());
    held.Release();
    big.join();
    EXPECT_TRUE(admitted.load());
    EXPECT_EQ(budget.InUse(), 0);
}

TEST(DecodeBudgetTest, SmallDecodesDoNotOvertakeALargeOneWaiting)
{
    DecodeBudget budget(100);
    DecodeAdmission held = budget.Admit(90);
    std::atomic<int> order{0}, largeAt{0}, smallAt{0};
    // The large one leaves no room beside it, so the small one can only start once the large
    // one is done and the order seen is the order admitted.
    std::thread large([&] {
        DecodeAdmission a = budget.Admit(96);
        // The number is taken while the admission is still held, so the small decode cannot get in
        // between: 96 + 5 is over 100.
        largeAt = ++order;
    });
    ASSERT_TRUE(WaitUntil([&] { return budget.Waiting() == 1; }));
    EXPECT_FALSE(budget.TryAdmit(5).Admitted()) << "5 fits beside 90, but a decode waits before it";
    std::thread small([&] {
        DecodeAdmission a = budget.Admit(5);
        smallAt = ++order;
    });
    // Both must be queued before the release; otherwise the small one might simply arrive late and
    // the test would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return budget.Waiting() == 2; }));
    held.Release();
    large.join();
    small.join();
    EXPECT_LT(largeAt.load(), smallAt.load());
    EXPECT_EQ(budget.InUse(), 0);
}

TEST(DecodeBudgetTest, ANestedDecodeOnTheSameThreadDoesNotWaitForItself)
{
    DecodeBudget budget(100);
    DecodeAdmission outer = budget.Admit(80);
    // 80 + 50 is over 100, yet it is admitted: only this thread can release the outer admission,
    // so waiting here would be a deadlock.
    DecodeAdmission inner = budget.Admit(50);
    EXPECT_TRUE(inner.Admitted());
    EXPECT_FALSE(budget.Admit(101).Admitted()) << "still refused when it cannot fit at all";
    inner.Release();
    outer.Release();
    EXPECT_EQ(budget.InUse(), 0);
}

TEST(DecodeBudgetTest, HeldPicturesLeaveLessRoomButNeverStopADecodeAlone)
{
    DecodeBudget budget(100);
    // Held bytes count in both InUse and Held, while admitted decodes count in InUse only.
    DecodeAdmission viewer = budget.Hold(60);
    EXPECT_EQ(budget.InUse(), 60);
    EXPECT_EQ(budget.Held(), 60);
    DecodeAdmission a = budget.TryAdmit(30);
    ASSERT_TRUE(a.Admitted());
    EXPECT_FALSE(budget.TryAdmit(20).Admitted()) << "110 of 100 while a decode runs";
    a.Release();
    // 60 + 90 is over 100, but with no decode running a request is measured against the whole
    // capacity. The temporary admission ends with the statement, so the next line again starts
    // with no decode running.
    EXPECT_TRUE(budget.TryAdmit(90).Admitted()) << "alone beside what is held";
    EXPECT_FALSE(budget.TryAdmit(101).Admitted()) << "more than the whole budget";
    DecodeAdmission canvas = budget.Hold(500);
    EXPECT_TRUE(canvas.Admitted()) << "holding what already exists is never refused";
    canvas.Release();
    viewer.Release();
    EXPECT_EQ(budget.InUse(), 0);
    EXPECT_EQ(budget.Held(), 0);
}

TEST(DecodeBudgetTest, RefusalReadsLikeThePixelLimit)
{
    // Sizes go in as bytes and come out in units of 2^20. Only the opening words and the two
    // amounts are checked, so the wording between them is free to change.
    const QString text = TooLargeForMemoryText(19795, 10922, 1900 * MB, 768 * MB);
    EXPECT_TRUE(text.startsWith(QStringLiteral("The picture is too large (19795 x 10922)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1900 MB"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("768 MB"))) << text.toStdString();
}

}   // namespace
