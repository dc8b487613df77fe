// A thumbnail made from a box decode, fitted from the file's full size, has the size a full-size
// decode gives (the viewer's thumbnail is made so).
#include "imaging/PictureHelpers.h"
#include "imaging/decode/Decode.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;

namespace {

bool BoxThumbnail(Bitmap& out, const QString& file, QSize box)
{
    DecodeResult decoded = Decode(DecodeRequest::File(file, DecodePurpose::Viewer, box));
    out = std::move(decoded.picture);
    if (!decoded.Ok()) return false;
    ThumbnailStyle style;
    style.fitFromWidth = decoded.fullSize.width();
    style.fitFromHeight = decoded.fullSize.height();
    MakeThumbnail(out, box.width(), box.height(), style);
    return true;
}

}   // namespace

TEST(BoxThumbnail, BoxDecodeGivesTheFullDecodesSizeForOddSourceSizes)
{
    // The viewer's box at the design size (819 - 16 by 495); odd sizes, where fitting from a
    // picture decoded for the box rounds differently from fitting from the file's size.
    QTemporaryDir dir;
    const QSize box(803, 495);
    struct Case {
        int w, h;
        int tw, th;
    };   // th/tw 0: only compared with the full decode
    const Case cases[] = {
        {4001, 2999, 635, 479}, {3999, 3001, 0, 0}, {1601, 1199, 0, 0}, {2999, 4001, 0, 0},
        {5003, 3331, 0, 0},     {3333, 2223, 0, 0}, {1237, 4111, 0, 0}, {7001, 1001, 0, 0},
        {2047, 1535, 0, 0},     {1025, 769, 0, 0},  {811, 497, 0, 0},   {641, 481, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const QString file = dir.filePath(QStringLiteral("p%1x%2.jpg").arg(c.w).arg(c.h));
        qmtest::WriteJpeg(file, c.w, c.h);

        Bitmap full;
        ASSERT_TRUE(LoadImageForDisplay(full, file, -1, -1, true));
        MakeThumbnail(full, box.width(), box.height());

        Bitmap thumb;
        ASSERT_TRUE(BoxThumbnail(thumb, file, box));
        EXPECT_EQ(thumb.Width(), full.Width());
        EXPECT_EQ(thumb.Height(), full.Height());
        if (c.tw) {
            EXPECT_EQ(thumb.Width(), c.tw);
            EXPECT_EQ(thumb.Height(), c.th);
        }
    }
}

TEST(BoxThumbnail, UnreadableFileGivesNothing)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("noise.jpg"));
    qmtest::WriteTextFile(file, QByteArray("\xFF\xD8\xFF not really a JPEG", 21));
    Bitmap out(4, 4);
    EXPECT_FALSE(BoxThumbnail(out, file, QSize(803, 495)));
    EXPECT_TRUE(out.IsEmpty());
}
