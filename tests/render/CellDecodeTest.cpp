// The cells' JPEG path against the general decoder on generated files: plain JPEGs give the
// very size and (near) colours the general decoder gives; every JPEG that is not plain, and
// everything that is no JPEG, gets the general decoder's answer.
#include "RunSupport.h"

#include "imaging/PictureHelpers.h"
#include "render/CellDecode.h"

#include <QBuffer>
#include <QFile>

using namespace qmtest;

namespace {

// JPEG loses a little even at quality 92, so the tests compare colours with a tolerance and not
// for equality.
QByteArray JpegBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return bytes;
}

// The whole picture gets the right colour first, then the columns below w / 2 are overwritten. An
// odd width leaves the extra column on the right: 1001 gives 500 left and 501 right.
QImage Halves(int w, int h, QRgb left, QRgb right, QImage::Format format = QImage::Format_RGB888)
{
    QImage image(w, h, format);
    image.fill(QColor::fromRgb(right));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x) image.setPixelColor(x, y, QColor::fromRgb(left));
    return image;
}

// An Exif block after SOI asking for `orientation` (a little-endian IFD0 with one entry).
QByteArray WithOrientation(const QByteArray& jpeg, int orientation)
{
    // Lengths are passed along because the literals contain zero bytes, at which a QByteArray made
    // from a plain C string would end.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0", 2);                                    // one entry
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);                  // 0x0112, SHORT, count 1
    // The value field is four bytes wide and a SHORT fills it from the front, low byte first:
    // orientation 6 becomes 06 00 00 00.
    tiff += char(orientation);
    tiff += QByteArray("\0\0\0", 3);
    tiff += QByteArray("\0\0\0\0", 4);                                  // no next IFD
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    // The segment length is big-endian, unlike the TIFF data inside, and counts its own two bytes
    // but not the marker. Here the body is 6 + 26 = 32 bytes, so 34 is written as 00 22.
    app1 += char((body.size() + 2) >> 8);
    app1 += char((body.size() + 2) & 0xFF);
    // The two bytes of SOI must stay in front; the block goes between them and the rest of the
    // file.
    return jpeg.left(2) + app1 + body + jpeg.mid(2);
}

// The reference result. `ok` is kept beside the picture because a failed decode is also an answer
// to compare with.
struct General {
    bool ok = false;
    qm::Bitmap picture;
};
General Decode(const QString& path, int w, int h)
{
    General g;
    g.ok = qm::LoadImageForDisplay(g.picture, path, w, h, true);
    return g;
}

// The last box is larger than any picture tested, while 100 x 100 is narrower than even the 120 x
// 90 one, so each picture meets a box it fits in and one it does not.
const QSize kBoxes[] = {{240, 190}, {784, 500}, {100, 100}, {4000, 4000}};

} // namespace

TEST(CellDecode, PlainJpegsGiveTheGeneralDecodersSizeAndColours)
{
    TempHome home;
    const QString dir = home.makeFolder(QStringLiteral("j"));
    struct Case {
        const char* name;
        QImage image;
    };
    const Case cases[] = {
        {"4:3 colour", Halves(1600, 1200, qRgb(200, 30, 30), qRgb(30, 30, 200))},
        {"odd sizes", Halves(1001, 333, qRgb(20, 180, 40), qRgb(230, 230, 20))},
        {"grey", Halves(900, 1200, qRgb(40, 40, 40), qRgb(210, 210, 210)).convertToFormat(QImage::Format_Grayscale8)},
        {"smaller than the box", Halves(120, 90, qRgb(200, 30, 30), qRgb(30, 30, 200))},
    };
    for (const Case& c : cases) {
        const QString file = dir + QStringLiteral("/plain.jpg");
        WriteTextFile(file, JpegBytes(c.image));
        for (const QSize& box : kBoxes) {
            SCOPED_TRACE(testing::Message() << c.name << ", box " << box.width() << " x " << box.height());
            qm::CellPicture cell;
            // Calls the JPEG path directly, so a picture it turned down would fail here and not be
            // answered by another decoder.
            ASSERT_TRUE(qm::DecodePlainJpeg(file, box.width(), box.height(), cell));
            const General general = Decode(file, box.width(), box.height());
            ASSERT_TRUE(general.ok);
            EXPECT_EQ(cell.picture.Width(), general.picture.Width());
            EXPECT_EQ(cell.picture.Height(), general.picture.Height());
            // The original size is that of the file whatever the box: 1600 x 1200 for the first
            // case in all four boxes.
            EXPECT_EQ(cell.originalWidth, c.image.width());
            EXPECT_EQ(cell.originalHeight, c.image.height());
            const int w = cell.picture.Width(), h = cell.picture.Height();
            // The points lie in the middle of each half, away from the edge at w / 2 where scaling
            // mixes the two colours. At a width of 240 they are at x = 60 and x = 180.
            for (const QPoint p : {QPoint(w / 4, h / 2), QPoint(3 * w / 4, h / 2)})
                EXPECT_TRUE(Near(cell.picture.Pixel(p.x(), p.y()), general.picture.Pixel(p.x(), p.y()), 10));
        }
    }
}

TEST(CellDecode, EverythingElseGetsTheGeneralDecodersAnswer)
{
    TempHome home;
    const QString dir = home.makeFolder(QStringLiteral("j"));
    const QByteArray plain = JpegBytes(Halves(800, 600, qRgb(200, 30, 30), qRgb(30, 30, 200)));
    QByteArray png;
    {
        // The block closes the buffer before `png` is used as a file's content.
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        Halves(400, 300, qRgb(20, 180, 40), qRgb(230, 230, 20)).save(&b, "PNG");
    }
    struct Case {
        const char* name;
        QByteArray content;
    };
    // Orientation 6 asks for a quarter turn clockwise: 800 x 600 is shown as 600 x 800, with the
    // left colour on top. A decoder that ignored it would differ in size as well as in colour.
    const Case cases[] = {
        {"turned by its Exif orientation", WithOrientation(plain, 6)},
        {"Exif orientation 1 is plain", WithOrientation(plain, 1)},
        {"cut in the middle", plain.left(plain.size() / 2)},
        {"cut after the header", plain.left(700)},
        {"a PNG named .jpg", png},
        {"empty", QByteArray()},
        {"text", QByteArray("not a picture")},
        {"only the start marker", QByteArray("\xFF\xD8\xFF", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir + QStringLiteral("/file.jpg");
        WriteTextFile(file, c.content);
        for (const QSize& box : {QSize(240, 190), QSize(784, 500)}) {
            // A new cell for each box, so that nothing from an earlier decode can pass for this
            // one's result.
            qm::CellPicture cell;
            const bool ok = qm::DecodeForCell(file, box.width(), box.height(), cell);
            const General general = Decode(file, box.width(), box.height());
            // No outcome is written into the table: for the cut files too, the general decoder
            // decides whether there is a picture, and the cell must agree. The sizes are compared
            // after failures as well.
            EXPECT_EQ(ok, general.ok);
            EXPECT_EQ(cell.picture.Width(), general.picture.Width());
            EXPECT_EQ(cell.picture.Height(), general.picture.Height());
            // Pixels are read only from a picture that has some. The points lie one above the
            // other, so in the turned picture they fall into its two different colours.
            if (ok && !cell.picture.IsEmpty()) {
                const int w = cell.picture.Width(), h = cell.picture.Height();
                EXPECT_TRUE(Near(cell.picture.Pixel(w / 2, h / 4), general.picture.Pixel(w / 2, h / 4), 10));
                EXPECT_TRUE(Near(cell.picture.Pixel(w / 2, 3 * h / 4), general.picture.Pixel(w / 2, 3 * h / 4), 10));
            }
        }
    }
    // A folder named like a JPEG is no picture either way.
    qm::CellPicture cell;
    EXPECT_FALSE(qm::DecodeForCell(dir, 240, 190, cell));
    EXPECT_TRUE(cell.picture.IsEmpty());
}
