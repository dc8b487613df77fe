// A shadowed thumbnail composed in one bitmap of its final size (the picture resampled straight
// into it) is the thumbnail of the step-by-step chain: resample, outline, enlarge, shadow. A
// thumbnail made from a kept picture is the one a copy of it gives, and leaves it as it was.
#include "imaging/PictureHelpers.h"
#include "imaging/SoftShadow.h"
#include "platform/Error.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using qm::Bitmap;
using qm::ThumbnailStyle;

namespace {

Bitmap Noise(int w, int h, quint32 seed)
{
    QRandomGenerator random(seed);
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * 3; ++i) b.ScanLine(y)[i] = uint8_t(random.bounded(256));
    return b;
}

// The chain one step after the other, for an opaque picture with its shadow.
Bitmap StepByStep(Bitmap b, int boxW, int boxH, const ThumbnailStyle& s)
{
    const int room = qm::ShadowRoom(s.blurRadius, s.shadowOffset);
    const int maxW = boxW - room, maxH = boxH - room;
    const int w = s.fitFromWidth > 0 ? s.fitFromWidth : b.Width(),
              h = s.fitFromHeight > 0 ? s.fitFromHeight : b.Height();
    // The larger side against its box limits; the other rounds to nearest (halves to even).
    const auto round = [](int64_t num, int64_t den) {
        const int64_t q = num / den, r = num % den;
        return int(2 * r > den || (2 * r == den && (q & 1)) ? q + 1 : q);
    };
    int fw = maxW, fh = maxH;
    if (int64_t(maxW) * h <= int64_t(maxH) * w) fh = std::max(1, round(int64_t(h) * maxW, w));
    else fw = std::max(1, round(int64_t(w) * maxH, h));
    if (s.stretch ? (fw != b.Width() || fh != b.Height()) : b.Width() > fw) b = qm::ResampleNone(b, fw, fh);
    if (s.border)
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                if (x == 0 || y == 0 || x == b.Width() - 1 || y == b.Height() - 1) b.SetPixel(x, y, s.borderColor);
    qm::AddSoftShadow(b, s.blurRadius, s.shadowOffset, s.shadowColor, s.background);
    return b;
}

}   // namespace

TEST(ThumbnailCompose, ShadowedThumbnailsAreTheStepByStepOnes)
{
    struct Case {
        const char* name;
        int w, h, boxW, boxH;
        ThumbnailStyle style;
    };
    ThumbnailStyle grid;   // the runs' style
    ThumbnailStyle coloured;
    coloured.borderColor = qRgb(200, 10, 10);
    coloured.shadowColor = qRgb(0, 0, 90);
    coloured.background = qRgb(240, 230, 200);
    coloured.blurRadius = 3;
    coloured.shadowOffset = -5;
    ThumbnailStyle noBorder;
    noBorder.border = false;
    ThumbnailStyle noStretch;
    noStretch.stretch = false;   // a small picture stays as it is
    ThumbnailStyle fromFile;
    fromFile.fitFromWidth = 4000;
    fromFile.fitFromHeight = 3001;
    const Case cases[] = {
        {"grid cell", 667, 500, 791, 500, grid},
        {"tile cell", 250, 188, 240, 190, grid},
        {"portrait, odd", 333, 501, 240, 190, grid},
        {"enlarged", 40, 30, 240, 190, grid},
        {"kept small", 40, 30, 240, 190, noStretch},
        {"exact fit", 212, 162, 240, 190, grid},
        {"colours, negative offset", 300, 200, 200, 150, coloured},
        {"no border", 300, 200, 200, 150, noBorder},
        {"fitted from the file's size", 1000, 750, 791, 500, fromFile},
    };
    quint32 seed = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap source = Noise(c.w, c.h, seed++);
        const Bitmap want = StepByStep(source, c.boxW, c.boxH, c.style);

        Bitmap inPlace = source;
        qm::MakeThumbnail(inPlace, c.boxW, c.boxH, c.style);
        EXPECT_EQ(inPlace.Width(), want.Width());
        EXPECT_EQ(inPlace.Height(), want.Height());
        EXPECT_TRUE(inPlace == want);

        Bitmap from(3, 3, qRgb(1, 2, 3));
        qm::MakeThumbnailFrom(source, from, c.boxW, c.boxH, c.style);
        EXPECT_TRUE(from == want);
    }
}

TEST(ThumbnailCompose, FromAKeptPictureAsFromACopy)
{
    // Alpha, no shadow, nothing read and no room each take their own way; the kept picture
    // never changes and a failure leaves the target as it was.
    Bitmap translucent = Noise(120, 90, 3);
    translucent.AllocateAlpha(100);
    ThumbnailStyle flat;
    flat.shadow = false;
    ThumbnailStyle grid;
    struct Case {
        const char* name;
        Bitmap source;
        ThumbnailStyle style;
    };
    const Case cases[] = {
        {"alpha", translucent, grid},
        {"no shadow", Noise(120, 90, 4), flat},
        {"empty", Bitmap(), grid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap kept = c.source;
        Bitmap want = c.source;
        qm::MakeThumbnail(want, 100, 80, c.style);
        Bitmap got(5, 5);
        qm::MakeThumbnailFrom(c.source, got, 100, 80, c.style);
        EXPECT_TRUE(got == want);
        EXPECT_EQ(got.HasAlpha(), want.HasAlpha());
        EXPECT_TRUE(c.source == kept);
        EXPECT_EQ(c.source.HasAlpha(), kept.HasAlpha());
    }
    Bitmap untouched(5, 5, qRgb(9, 9, 9));
    EXPECT_THROW(qm::MakeThumbnailFrom(Noise(50, 40, 5), untouched, 20, 20, grid), qm::Error);
    EXPECT_TRUE(untouched == Bitmap(5, 5, qRgb(9, 9, 9)));
}
