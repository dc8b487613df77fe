// Camera raw files: previews, orientation, development when no preview serves, hostile files.
#include "platform/RawReader.h"
#include "imaging/decode/Decode.h"
#include "platform/PictureFormats.h"
#include "tests/support/DngWriter.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace qm;

namespace {

bool IsRed(QRgb c) { return qRed(c) > 150 && qBlue(c) < 100; }
bool IsBlue(QRgb c) { return qBlue(c) > 150 && qRed(c) < 100; }

class RawFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        qmtest::WriteTextFile(path, bytes);
        return path;
    }
    // A 96 x 72 sensor with a 64 x 48 two-colour preview (red left, blue right).
    QString WriteDng(const QString& name, int orientation, bool withPreview = true)
    {
        qmtest::DngLayout layout;
        layout.orientation = orientation;
        if (withPreview) {
            layout.previewJpeg = qmtest::EncodeJpeg(qmtest::TwoColourPicture(64, 48));
            layout.previewWidth = 64;
            layout.previewHeight = 48;
        }
        return Write(name, qmtest::MakeDng(layout));
    }
    // As the viewer reads a file: upright, for a box `box` a side (below 1: the whole picture).
    static DecodeResult Read(const QString& path, int box)
    {
        const DecodeResult r =
            qm::Decode(DecodeRequest::File(path, DecodePurpose::Viewer, box > 0 ? QSize(box, box) : QSize()));
        EXPECT_TRUE(r.Ok()) << r.reason.toStdString();
        return r;
    }
};

TEST_F(RawFiles, PreviewIsReadWithTheFilesOrientation)
{
    const QString path = WriteDng("o6.dng", 6);
    int fd = ::open(path.toUtf8().constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    RawPreview located, preview;
    QString error;
    ASSERT_TRUE(ReadRawPreview(fd, located, &error, nullptr, false)) << error.toStdString();
    ASSERT_TRUE(ReadRawPreview(fd, preview, &error)) << error.toStdString();
    ::close(fd);
    // Without its bytes the preview is only located; the bytes read are the file's there.
    EXPECT_EQ(located.format, RawPreview::Format::None);
    EXPECT_TRUE(located.data.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_GT(located.jpegOffset, 0);
    EXPECT_EQ(file.readAll().mid(located.jpegOffset, located.jpegLength), preview.data);
    EXPECT_EQ(preview.jpegOffset, located.jpegOffset);
    EXPECT_EQ(preview.format, RawPreview::Format::Jpeg);
    EXPECT_EQ(preview.width, 64);
    EXPECT_EQ(preview.height, 48);
    EXPECT_EQ(preview.orientation, 6);
    EXPECT_EQ(preview.pictureWidth, 96);
    EXPECT_EQ(preview.pictureHeight, 72);
    EXPECT_TRUE(preview.data.startsWith("\xFF\xD8"));
}

TEST_F(RawFiles, BoxedDecodesUseThePreviewTurnedByTheRawOrientation)
{
    // Box 32 x 32: the fit of the 96 x 72 picture, taken from the 64 x 48 preview.
    struct Case {
        int orientation;
        int width, height;
        bool redFirst;   // red at the top-left (left or top side), blue at the bottom-right
        bool portrait;
    } cases[] = {
        {1, 32, 24, true, false},
        {3, 32, 24, false, false},
        {6, 24, 32, true, true},
        {8, 24, 32, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const DecodeResult r = Read(WriteDng(QStringLiteral("o%1.DNG").arg(c.orientation), c.orientation), 32);
        const Bitmap& b = r.picture;
        ASSERT_EQ(b.Width(), c.width);
        ASSERT_EQ(b.Height(), c.height);
        EXPECT_EQ(r.fullSize, c.portrait ? QSize(72, 96) : QSize(96, 72));
        const QRgb first = b.Pixel(2, 2), last = b.Pixel(b.Width() - 3, b.Height() - 3);
        EXPECT_TRUE(c.redFirst ? IsRed(first) : IsBlue(first)) << std::hex << first;
        EXPECT_TRUE(c.redFirst ? IsBlue(last) : IsRed(last)) << std::hex << last;
    }
}

TEST_F(RawFiles, FullSizeIsTheLargestPreview)
{
    const Bitmap b = Read(WriteDng("full.dng", 8), -1).picture;
    EXPECT_EQ(b.Width(), 48);
    EXPECT_EQ(b.Height(), 64);
    EXPECT_TRUE(IsBlue(b.Pixel(24, 2)));
    EXPECT_TRUE(IsRed(b.Pixel(24, 61)));
}

TEST_F(RawFiles, WithoutAServingPreviewTheSensorDataIsDeveloped)
{
    const QString none = WriteDng("none.dng", 1, false), small = WriteDng("small.dng", 6);
    struct Case {
        QString path;
        int box;
        int width, height;
    } cases[] = {
        {none, -1, 96, 72},    // no preview at all: full development
        {none, 32, 32, 24},    // half development covers the box
        {small, 80, 60, 80},   // the 64 x 48 preview does not cover 60 x 80: developed, turned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " " + std::to_string(c.box));
        const Bitmap b = Read(c.path, c.box).picture;
        ASSERT_EQ(b.Width(), c.width);
        ASSERT_EQ(b.Height(), c.height);
        // Red sites dominate the sensor values: the picture is reddish everywhere.
        const QRgb mid = b.Pixel(b.Width() / 2, b.Height() / 2);
        EXPECT_GT(qRed(mid), qGreen(mid)) << std::hex << mid;
        EXPECT_GT(qRed(mid), qBlue(mid)) << std::hex << mid;
    }
}

TEST_F(RawFiles, HostileRawFilesFailCleanly)
{
    qmtest::DngLayout huge;
    huge.sensorWidth = 2;
    huge.sensorHeight = 2;
    QByteArray bomb = qmtest::MakeDng(huge);
    // Claim 60000 x 60000 in the directory (the sizes are the 2nd and 3rd entries' values).
    const int entries = 8 + 2;
    for (int k : {1, 2}) {
        const int at = entries + 12 * k + 8;
        bomb[at] = char(0x60);
        bomb[at + 1] = char(0xEA);
    }
    const QByteArray good = qmtest::MakeDng([] {
        qmtest::DngLayout s;
        s.previewJpeg = qmtest::EncodeJpeg(qmtest::TwoColourPicture(64, 48));
        s.previewWidth = 64;
        s.previewHeight = 48;
        return s;
    }());
    struct Case {
        const char* name;
        QByteArray bytes;
        bool tooLarge;
    } cases[] = {
        {"bomb.dng", bomb, true},           {"cut.dng", good.left(good.size() / 3), false},
        {"head.nef", good.left(16), false}, {"text.cr2", "not a raw file at all", false},
        {"empty.arw", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeResult r =
            qm::Decode(DecodeRequest::File(Write(c.name, c.bytes), DecodePurpose::Viewer, {150, 100}));
        if (r.Ok()) {
            EXPECT_FALSE(r.picture.IsEmpty());   // a cut file may still give its preview
        } else {
            EXPECT_FALSE(r.reason.isEmpty());
        }
        EXPECT_EQ(r.status == DecodeStatus::TooLarge, c.tooLarge) << r.reason.toStdString();
    }
}

TEST_F(RawFiles, AJpegNamedLikeARawFileIsReadByItsContent)
{
    const QString path = Write("photo.CR2", qmtest::EncodeJpeg(qmtest::TwoColourPicture(40, 30)));
    const DecodeResult r = Read(path, -1);
    EXPECT_EQ(r.picture.Width(), 40);
    EXPECT_EQ(r.fileType, "jpeg");
}

}   // namespace
