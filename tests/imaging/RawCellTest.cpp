// Cells of camera raw files: the embedded preview through the cells' JPEG path gives the
// general decoder's size, colours and turn; a preview too small for the box, or none, goes
// to the general decoder, which develops the sensor data.
#include "tests/support/GeneralDecode.h"
#include "tests/support/PictureFolder.h"
#include "tests/support/TestSupport.h"

#include "imaging/PictureHelpers.h"
#include "imaging/decode/CellDecode.h"
#include "imaging/decode/RawCell.h"
#include "tests/support/DngWriter.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qmtest;

namespace {

// Four quadrants of their own colour: any turn or mirror moves a colour to another corner.
QImage Quadrants(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    const QRgb colours[4] = {qRgb(210, 40, 40), qRgb(40, 190, 60), qRgb(40, 60, 210), qRgb(230, 220, 40)};
    // The index adds 2 for the lower half and 1 for the right half: in a 400 x 300 picture, (200,
    // 149) gives index 1, green, and (0, 150) gives index 2, blue.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, colours[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)]);
    return image;
}

// An Exif block after SOI asking for `orientation`.
QByteArray WithOrientation(const QByteArray& jpeg, int orientation)
{
    // The bytes hold zeros, so each piece is given its length; built from a bare literal, it would
    // end at its first zero. "II" makes the block little-endian, and the 8 puts the directory
    // straight after this header.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0", 2);
    // One entry: tag 0x0112 (orientation), type 3 (16-bit), count 1.
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);
    tiff += char(orientation);
    // Three zeros fill up the entry's four-byte value, four more say that no directory follows.
    tiff += QByteArray("\0\0\0\0\0\0\0", 7);
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    // The segment length counts its own two bytes but not the marker, and goes high byte first,
    // unlike the TIFF block. Here the body is 6 + 26 = 32 bytes, so 34 is written as 00 22.
    app1 += char((body.size() + 2) >> 8);
    app1 += char((body.size() + 2) & 0xFF);
    return jpeg.left(2) + app1 + body + jpeg.mid(2);
}

// `orientation` goes into the raw file's layout, `previewOrientation` into the preview's JPEG; 0
// leaves that JPEG without an added Exif block. An empty `preview` size leaves the layout's
// preview fields untouched.
QString WriteRaw(const QString& path, int orientation, QSize preview, int previewOrientation = 0)
{
    DngLayout layout;
    layout.sensorWidth = 400;
    layout.sensorHeight = 300;
    layout.orientation = orientation;
    if (!preview.isEmpty()) {
        layout.previewJpeg = EncodeJpeg(Quadrants(preview.width(), preview.height()), 92);
        if (previewOrientation) layout.previewJpeg = WithOrientation(layout.previewJpeg, previewOrientation);
        layout.previewWidth = preview.width();
        layout.previewHeight = preview.height();
    }
    WriteTextFile(path, MakeDng(layout));
    return path;
}

// A failed ASSERT leaves only this helper, so the calling test carries on with its next box or
// case.
void ExpectSameAsGeneral(const qm::CellPicture& cell, const QString& file, QSize box)
{
    qm::Bitmap general;
    qm::IOParams params;
    ASSERT_TRUE(qm::LoadImageForDisplay(general, file, box.width(), box.height(), true, &params));
    // The sizes have to agree before the pixels are compared, as the points below are worked out
    // from the general picture and read from both.
    ASSERT_EQ(cell.picture.Width(), general.Width());
    ASSERT_EQ(cell.picture.Height(), general.Height());
    EXPECT_EQ(cell.originalWidth, params.OriginalWidth);
    EXPECT_EQ(cell.originalHeight, params.OriginalHeight);
    const int w = general.Width(), h = general.Height();
    // The centres of the four quadrants, far from the edges where scaling mixes two colours.
    for (const QPoint p :
         {QPoint(w / 4, h / 4), QPoint(3 * w / 4, h / 4), QPoint(w / 4, 3 * h / 4), QPoint(3 * w / 4, 3 * h / 4)}) {
        const QRgb a = cell.picture.Pixel(p.x(), p.y()), b = general.Pixel(p.x(), p.y());
        EXPECT_TRUE(Near(a, b, 12)) << "at " << p.x() << "," << p.y() << ": " << std::hex << a << " against " << b;
    }
}

}   // namespace

TEST(RawCell, PreviewsGiveTheGeneralDecodersSizeColoursAndTurn)
{
    QTemporaryDir dir;
    // The preview is as large as the sensor picture, so it covers the fit even in the largest box:
    // 400 x 300, or 300 x 400 when turned.
    const QSize boxes[] = {{24, 24}, {150, 100}, {240, 190}, {400, 400}};
    // These four are the plain turns, without the mirrored orientations; 6 and 8 swap width and
    // height.
    for (int orientation : {1, 3, 6, 8}) {
        // The preview's own Exif orientation is the camera's leftover: the raw file's counts.
        for (int own : {0, 6}) {
            const QString file = WriteRaw(dir.filePath(QStringLiteral("o%1-%2.dng").arg(orientation).arg(own)),
                                          orientation, QSize(400, 300), own);
            for (const QSize box : boxes) {
                SCOPED_TRACE(testing::Message() << "orientation " << orientation << " preview's own " << own << " box "
                                                << box.width() << "x" << box.height());
                qm::CellPicture cell;
                ASSERT_TRUE(qm::DecodeRawPreviewForCell(file, box.width(), box.height(), cell));
                ExpectSameAsGeneral(cell, file, box);
                EXPECT_EQ(cell.picture.Width() > cell.picture.Height(), orientation < 5);
            }
        }
    }
}

TEST(RawCell, WithoutACoveringPreviewTheGeneralDecoderDevelops)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QSize preview;
        QSize box;
    } cases[] = {
        {"small.dng", {100, 75}, {300, 300}},   // the preview is smaller than the cell
        {"none.dng", {}, {150, 100}},           // no preview at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Orientation 6 makes the picture 300 x 400, which fits the 300 x 300 box at 225 x 300;
        // the small preview, turned, has only 75 x 100.
        const QString file = WriteRaw(dir.filePath(c.name), 6, c.preview);
        qm::CellPicture cell;
        EXPECT_FALSE(qm::DecodeRawPreviewForCell(file, c.box.width(), c.box.height(), cell));
        ASSERT_TRUE(qmtest::CellThroughFrontDoor(file, c.box.width(), c.box.height(), cell));
        ExpectSameAsGeneral(cell, file, c.box);
        EXPECT_LT(cell.picture.Width(), cell.picture.Height());   // turned
    }
}

TEST(RawCell, OnlyRawNamesTakeThisPath)
{
    QTemporaryDir dir;
    // With a raw name, a file of this layout gives its preview for a 150 x 100 box, as the first
    // test shows, so the refusal of the copy comes down to its name.
    const QString dng = WriteRaw(dir.filePath("shot.dng"), 1, QSize(400, 300));
    const QString renamed = dir.filePath("shot.tif");
    ASSERT_TRUE(QFile::copy(dng, renamed));
    qm::CellPicture cell;
    EXPECT_FALSE(qm::DecodeRawPreviewForCell(renamed, 150, 100, cell));
    // The reverse case: a raw name over plain text, which neither the preview path nor the front
    // door may turn into a picture.
    WriteTextFile(dir.filePath("broken.NEF"), "not a raw file");
    EXPECT_FALSE(qm::DecodeRawPreviewForCell(dir.filePath("broken.NEF"), 150, 100, cell));
    EXPECT_FALSE(qmtest::CellThroughFrontDoor(dir.filePath("broken.NEF"), 150, 100, cell));
    // One cell serves all three calls, so this also shows that no failed call left a picture
    // behind.
    EXPECT_TRUE(cell.picture.IsEmpty());
}
