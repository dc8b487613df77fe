// The cells' JPEG path against the general decoder on generated files: plain JPEGs give the
// very size and (near) colours the general decoder gives; every JPEG that is not plain, and
// everything that is no JPEG, gets the general decoder's answer.
// libvips (through glib) first: glib names struct members "signals", which Qt defines away.
#include <vips/vips8>

#include "imaging/PictureHelpers.h"
#include "imaging/decode/CellDecode.h"
#include "imaging/decode/CmykTransform.h"
#include "imaging/decode/ProgressiveDc.h"
#include "tests/imaging/JpegFixtures.h"
#include "tests/support/GeneralDecode.h"
#include "tests/support/PictureFolder.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

using namespace qmtest;

namespace {

// Encodes in memory at quality 92. The QBuffer writes straight into `bytes`, so the array holds
// the whole JPEG once save() returns. The file is lossy, which is why colours taken from it are
// compared with a tolerance and not for equality.
QByteArray JpegBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return bytes;
}

// The whole image is filled with the right colour first, then columns 0 to w/2 - 1 are overwritten
// with the left one. An odd width gives the spare column to the right: 1001 wide is 500 left and
// 501 right. The two colours meet at the middle column, so upright pictures are best sampled at a
// quarter and three quarters of the width.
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
    // A TIFF header: "II" for little-endian, the number 42 ('*'), and 8 as the offset of the first
    // IFD, which follows directly. The length is passed explicitly here and below because the
    // literals contain zero bytes, at which a plain C string would end.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0", 2);                     // one entry
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);   // 0x0112, SHORT, count 1
    // A SHORT fills only the first two bytes of the entry's four-byte value field. The orientation
    // is the low byte, and the three zeros after it complete the field.
    tiff += char(orientation);
    tiff += QByteArray("\0\0\0", 3);
    tiff += QByteArray("\0\0\0\0", 4);   // no next IFD
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    // The segment length is big-endian, unlike the TIFF data inside, and counts its own two bytes
    // but not the marker. Here the TIFF part is 26 bytes and the "Exif" prefix 6, so the body is
    // 32 and the length written is 34 (0x00 0x22).
    app1 += char((body.size() + 2) >> 8);
    app1 += char((body.size() + 2) & 0xFF);
    // The first two bytes are the SOI marker, which has to stay in front. Everything after it
    // follows the new segment unchanged, so the picture data is the same for each orientation.
    return jpeg.left(2) + app1 + body + jpeg.mid(2);
}

// Two landscape boxes, a square one, and one larger than any picture the tests pair with this
// list, so that the case of a picture already inside its box is covered too.
const QSize kBoxes[] = {{240, 190}, {784, 500}, {100, 100}, {4000, 4000}};

// Four quadrants of their own colour: any turn or mirror moves a colour to another corner.
QImage Quadrants(int w, int h)
{
    // The index adds 2 for the lower half and 1 for the right half: top left is red, top right
    // green, bottom left blue, bottom right yellow. As no two corners share a colour, each of the
    // eight Exif orientations gives a different arrangement.
    QImage image(w, h, QImage::Format_RGB888);
    const QRgb colours[4] = {qRgb(210, 40, 40), qRgb(40, 190, 60), qRgb(40, 60, 210), qRgb(230, 220, 40)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, colours[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)]);
    return image;
}

// The cell path and the general decoder give the same size and, at the quadrants' centres,
// the same colours.
void ExpectSameAsGeneral(const QString& file, QSize box, int tolerance = 10)
{
    // The ASSERTs here end this helper, not the test that called it, so a caller goes on to its
    // next statement after a failure. The sizes are asserted before any pixel is read because the
    // same coordinates are then used in both pictures.
    qm::CellPicture cell;
    ASSERT_TRUE(qm::DecodePlainJpeg(file, box.width(), box.height(), cell));
    const General general = GeneralDecode(file, box.width(), box.height());
    ASSERT_TRUE(general.ok);
    ASSERT_EQ(cell.picture.Width(), general.picture.Width());
    ASSERT_EQ(cell.picture.Height(), general.picture.Height());
    const int w = cell.picture.Width(), h = cell.picture.Height();
    // The points are the centres of the four quadrants, far from the edges where scaling and
    // subsampled chroma mix neighbouring colours. There the two decoders may differ by more than
    // the tolerance without either being wrong.
    for (const QPoint p :
         {QPoint(w / 4, h / 4), QPoint(3 * w / 4, h / 4), QPoint(w / 4, 3 * h / 4), QPoint(3 * w / 4, 3 * h / 4)}) {
        const QRgb a = cell.picture.Pixel(p.x(), p.y()), b = general.picture.Pixel(p.x(), p.y());
        EXPECT_TRUE(Near(a, b, tolerance))
            << "at " << p.x() << "," << p.y() << ": " << qRed(a) << " " << qGreen(a) << " " << qBlue(a) << " against "
            << qRed(b) << " " << qGreen(b) << " " << qBlue(b);
    }
}

// Gives the bytes of the CMYK profile that libvips carries, or an empty array when it cannot be
// loaded. Callers that depend on the profile assert that it is not empty.
QByteArray BuiltInCmykProfile()
{
    VipsBlob* blob = nullptr;
    if (vips_profile_load("cmyk", &blob, nullptr) != 0) return {};
    size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    // A deep copy, made before the blob's reference is dropped below. The blob belongs to this
    // function after the load, and `data` must not be used once it is released.
    QByteArray bytes(static_cast<const char*>(data), qsizetype(size));
    vips_area_unref(reinterpret_cast<VipsArea*>(blob));
    return bytes;
}

}   // namespace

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
        // One file name serves all the cases, each overwriting the last, so a result remembered by
        // path alone would show up here as a wrong size or colour.
        const QString file = dir + QStringLiteral("/plain.jpg");
        WriteTextFile(file, JpegBytes(c.image));
        for (const QSize& box : kBoxes) {
            SCOPED_TRACE(testing::Message() << c.name << ", box " << box.width() << " x " << box.height());
            qm::CellPicture cell;
            ASSERT_TRUE(qm::DecodePlainJpeg(file, box.width(), box.height(), cell));
            const General general = GeneralDecode(file, box.width(), box.height());
            ASSERT_TRUE(general.ok);
            EXPECT_EQ(cell.picture.Width(), general.picture.Width());
            EXPECT_EQ(cell.picture.Height(), general.picture.Height());
            // The original size is that of the stored picture, whatever the box: 1600 x 1200 is
            // reported for the 240 x 190 cell as well as for the 4000 x 4000 one.
            EXPECT_EQ(cell.originalWidth, c.image.width());
            EXPECT_EQ(cell.originalHeight, c.image.height());
            const int w = cell.picture.Width(), h = cell.picture.Height();
            for (const QPoint p : {QPoint(w / 4, h / 2), QPoint(3 * w / 4, h / 2)})
                EXPECT_TRUE(Near(cell.picture.Pixel(p.x(), p.y()), general.picture.Pixel(p.x(), p.y()), 10));
        }
    }
}

TEST(CellDecode, EverythingElseGetsTheGeneralDecodersAnswer)
{
    TempHome home;
    const QString dir = home.makeFolder(QStringLiteral("j"));
    // Wider than high and split left and right, so that a quarter turn shows in the size and also
    // puts one colour above the other.
    const QByteArray plain = JpegBytes(Halves(800, 600, qRgb(200, 30, 30), qRgb(30, 30, 200)));
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        Halves(400, 300, qRgb(20, 180, 40), qRgb(230, 230, 20)).save(&b, "PNG");
    }
    struct Case {
        const char* name;
        QByteArray content;
    };
    // The list mixes files that may still give a picture with ones that hold none. No case states
    // which outcome is right: the general decoder's answer, taken in the loop below, is the
    // expectation.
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
            qm::CellPicture cell;
            // Goes through the front door and not DecodePlainJpeg, since a file the JPEG path
            // declines has to end with the general decoder's result.
            const bool ok = qmtest::CellThroughFrontDoor(file, box.width(), box.height(), cell);
            const General general = GeneralDecode(file, box.width(), box.height());
            EXPECT_EQ(ok, general.ok);
            // Compared after a refusal as well: both pictures must then have the same size, so a
            // failed cell may not keep a partly decoded picture that the general decoder does not
            // give.
            EXPECT_EQ(cell.picture.Width(), general.picture.Width());
            EXPECT_EQ(cell.picture.Height(), general.picture.Height());
            if (ok && !cell.picture.IsEmpty()) {
                const int w = cell.picture.Width(), h = cell.picture.Height();
                // Orientation 6 turns the picture a quarter clockwise, bringing the left colour to
                // the top and the right one to the bottom. A quarter and three quarters of the
                // height are then the centres of the two colours.
                EXPECT_TRUE(Near(cell.picture.Pixel(w / 2, h / 4), general.picture.Pixel(w / 2, h / 4), 10));
                EXPECT_TRUE(Near(cell.picture.Pixel(w / 2, 3 * h / 4), general.picture.Pixel(w / 2, 3 * h / 4), 10));
            }
        }
    }
    // A folder named like a JPEG is no picture either way.
    qm::CellPicture cell;
    // The path given is the directory itself, which exists but cannot be read as a file.
    EXPECT_FALSE(qmtest::CellThroughFrontDoor(dir, 240, 190, cell));
    EXPECT_TRUE(cell.picture.IsEmpty());
}

TEST(CellDecode, OrientedJpegsAreTurnedAsTheGeneralDecoderTurnsThem)
{
    TempHome home;
    const QString dir = home.makeFolder(QStringLiteral("j"));
    const QByteArray upright = JpegBytes(Quadrants(1200, 800));
    // Orientation 1 leaves the picture as stored, 2 to 4 mirror it or turn it by half, and 5 to 8
    // exchange width and height. The fit has to use the turned size: 1200 x 800 fits a 240 x 190
    // box as 240 x 160, but turned to 800 x 1200 it fits as about 127 x 190. Fitting first and
    // turning afterwards would give 160 x 240, higher than the box.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const QString file = dir + QStringLiteral("/turned.jpg");
        WriteTextFile(file, WithOrientation(upright, orientation));
        for (const QSize& box :
             {QSize(240, 190), QSize(784, 500), QSize(100, 100), QSize(1000, 1000), QSize(4000, 4000)}) {
            SCOPED_TRACE(testing::Message()
                         << "orientation " << orientation << ", box " << box.width() << " x " << box.height());
            ExpectSameAsGeneral(file, box);
            qm::CellPicture cell;
            // Decoded a second time because the helper keeps its cell to itself, and the original
            // size is still to be checked. That size is the turned one, so it is 800 x 1200 from
            // orientation 5 on.
            ASSERT_TRUE(qm::DecodePlainJpeg(file, box.width(), box.height(), cell));
            EXPECT_EQ(cell.originalWidth, orientation >= 5 ? 800 : 1200);
            EXPECT_EQ(cell.originalHeight, orientation >= 5 ? 1200 : 800);
        }
    }
}

TEST(CellDecode, CmykJpegsConvertAsTheGeneralDecoderConvertsThem)
{
    TempHome home;
    const QString dir = home.makeFolder(QStringLiteral("j"));
    const QByteArray profile = BuiltInCmykProfile();
    // With an empty profile the embedded-profile case would have the same options as the first
    // case and test nothing more.
    ASSERT_FALSE(profile.isEmpty());
    using Space = JpegOptions::Space;
    struct Case {
        const char* name;
        JpegOptions options;
    };
    // The defaults are 2 x 2 sampling and no profile, so each case below names just what sets it
    // apart. The Adobe marker matters because files that carry it customarily store their inks
    // inverted, and a decoder that ignored it would give a negative.
    auto with = [](Space space, bool adobe, QByteArray icc = {}, int h = 2, int v = 2) {
        JpegOptions o;
        o.space = space;
        o.adobe = adobe;
        o.iccProfile = icc;
        o.hSample = h;
        o.vSample = v;
        return o;
    };
    const Case cases[] = {
        {"CMYK, Adobe (inverted)", with(Space::Cmyk, true)},
        {"CMYK, no Adobe marker", with(Space::Cmyk, false)},
        {"YCCK", with(Space::Ycck, true)},
        {"CMYK with its profile embedded", with(Space::Cmyk, true, profile)},
        {"CMYK, not subsampled", with(Space::Cmyk, true, {}, 1, 1)},
    };
    for (const Case& c : cases) {
        const QString file = dir + QStringLiteral("/cmyk.jpg");
        WriteTextFile(file, WriteJpeg(Quadrants(1000, 700), c.options));
        for (const QSize& box : kBoxes) {
            SCOPED_TRACE(testing::Message() << c.name << ", box " << box.width() << " x " << box.height());
            ExpectSameAsGeneral(file, box);
        }
    }
}

TEST(CellDecode, OneCmykTransformServesEveryPictureOfAProfile)
{
    TempHome home;
    const QString dir = home.makeFolder(QStringLiteral("j"));
    JpegOptions o;
    o.space = JpegOptions::Space::Cmyk;
    // A profile of its own (a copy with a changed description byte would do as well; the
    // built-in one is keyed apart from files without a profile).
    o.iccProfile = BuiltInCmykProfile();
    // Three widths, 600, 640 and 680, so that the pictures differ while their profile bytes are
    // the same.
    for (int k = 0; k < 3; ++k)
        WriteTextFile(dir + QStringLiteral("/c%1.jpg").arg(k), WriteJpeg(Quadrants(600 + 40 * k, 400), o));
    qm::CellPicture cell;
    ASSERT_TRUE(qm::DecodePlainJpeg(dir + QStringLiteral("/c0.jpg"), 240, 190, cell));
    // Read after the first decode, which has made the transform if no earlier test did. The count
    // runs on from test to test, so only its change has a meaning: the six decodes below must add
    // nothing.
    const int made = qm::CmykTransformsMade();
    for (int round = 0; round < 2; ++round)
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(qm::DecodePlainJpeg(dir + QStringLiteral("/c%1.jpg").arg(k), 240, 190, cell));
    EXPECT_EQ(qm::CmykTransformsMade(), made);
    // A profile that is no CMYK profile (sRGB in a CMYK file) is the general decoder's case.
    o.iccProfile = QByteArray("not a profile at all, just bytes");
    // The text is shorter than the 128 bytes of an ICC header, so no transform can be built from
    // it and the JPEG path has to decline the file.
    WriteTextFile(dir + QStringLiteral("/bad.jpg"), WriteJpeg(Quadrants(600, 400), o));
    EXPECT_FALSE(qm::DecodePlainJpeg(dir + QStringLiteral("/bad.jpg"), 240, 190, cell));
}

// The viewer's general reader converts CMYK through the transform kept for its profile (libvips
// would make one per picture, tens of milliseconds each), and its pixels are libvips' own.
TEST(CellDecode, TheGeneralReaderConvertsCmykAsLibvipsWithTheKeptTransform)
{
    TempHome home;
    const QString dir = home.makeFolder(QStringLiteral("g"));
    // A profile no other test keys: a changed byte of the header's profile ID, which lcms
    // does not read.
    QByteArray fresh = BuiltInCmykProfile();
    // Guards the write to byte 99 below, the last byte of the header's profile ID. XOR with a
    // nonzero mask is sure to change the byte, whatever it held.
    ASSERT_GT(fresh.size(), 100);
    fresh[99] = char(fresh[99] ^ 0x5A);
    using Space = JpegOptions::Space;
    struct Case {
        const char* name;
        Space space;
        bool adobe;
        QByteArray icc;
    };
    const Case cases[] = {
        {"CMYK, Adobe (inverted)", Space::Cmyk, true, {}},
        {"CMYK, no Adobe marker", Space::Cmyk, false, {}},
        {"YCCK", Space::Ycck, true, {}},
        {"CMYK with its profile embedded", Space::Cmyk, true, fresh},
    };
    const int made = qm::CmykTransformsMade();
    // The second round repeats the same four files, so it should find each transform already kept.
    // The count taken above therefore covers eight decodes.
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
            JpegOptions o;
            o.space = c.space;
            o.adobe = c.adobe;
            o.iccProfile = c.icc;
            const QString file = dir + QStringLiteral("/cmyk.jpg");
            WriteTextFile(file, WriteJpeg(Quadrants(300, 200), o));
            // The box is the picture's own size, so nothing is scaled and each pixel can be set
            // against the one libvips gives at the same place.
            const General general = GeneralDecode(file, 300, 200);
            ASSERT_TRUE(general.ok);
            const vips::VImage reference =
                vips::VImage::new_from_file(file.toUtf8().constData()).colourspace(VIPS_INTERPRETATION_sRGB);
            ASSERT_EQ(general.picture.Width(), reference.width());
            ASSERT_EQ(general.picture.Height(), reference.height());
            // libvips evaluates lazily; copy_memory() runs the conversion now, while the file
            // still holds this case, and leaves the pixels in one block without gaps between rows.
            // The offset (y * width + x) * 3 below relies on that and on three 8-bit bands.
            const vips::VImage packed = reference.cast(VIPS_FORMAT_UCHAR).copy_memory();
            const auto* ref = static_cast<const uint8_t*>(packed.data());
            int worst = 0;
            for (int y = 0; y < packed.height(); ++y)
                for (int x = 0; x < packed.width(); ++x) {
                    const QRgb got = general.picture.Pixel(x, y);
                    const uint8_t* want = ref + (size_t(y) * size_t(packed.width()) + size_t(x)) * 3;
                    worst = std::max({worst, std::abs(qRed(got) - want[0]), std::abs(qGreen(got) - want[1]),
                                      std::abs(qBlue(got) - want[2])});
                }
            // The largest difference over all pixels and channels has to be zero. Unlike the cell
            // tests there is no tolerance, as both sides decode the same file at full size.
            EXPECT_EQ(worst, 0);
        }
    // The embedded profile's transform was made once, for both rounds; the built-in one at most
    // once (unless an earlier test made it).
    const int madeHere = qm::CmykTransformsMade() - made;
    // Three of the four cases have no profile of their own and share the built-in transform, and
    // the fourth has the changed profile. That makes two at most, and one when the built-in
    // transform already existed.
    EXPECT_GE(madeHere, 1);
    EXPECT_LE(madeHere, 2);
}

// A progressive CMYK cell at 1/8 needs each ink's DC alone: libjpeg's script for four
// components refines the DC in its 14th scan of 18, and the four scans of last bits after it
// are never read (a file cut inside them gives the very same cell; cut inside the DC
// refinement it is the general decoder's).
TEST(CellDecode, AProgressiveCmykCellReadsItsDcScansOnly)
{
    JpegOptions o;
    o.space = JpegOptions::Space::Cmyk;
    o.hSample = o.vSample = 1;
    o.progressive = true;
    const QByteArray jpeg = WriteJpeg(Quadrants(1600, 1200), o);
    std::vector<int> sos;
    // Collects the offset of each start-of-scan marker (FF DA). Inside entropy-coded data an FF
    // byte is followed by 00 or a restart marker, so the pair does not occur there by chance. The
    // count of 18 asserted below confirms that the script is the expected one before scans are
    // picked by index.
    for (int k = 0; k + 1 < jpeg.size(); ++k)
        if (uchar(jpeg[k]) == 0xFF && uchar(jpeg[k + 1]) == 0xDA) sos.push_back(k);
    ASSERT_EQ(sos.size(), 18u);
    qm::CellPicture whole, cut, early;
    // The box of 200 x 150 is exactly an eighth of 1600 x 1200, the scale at which the DC values
    // are enough.
    ASSERT_TRUE(qm::DecodeJpegBytes(jpeg, 200, 150, 1, whole));
    // sos[14] starts the 15th scan, the first after the DC refinement. Its one-component header
    // takes 10 bytes, so 20 bytes leave the scan begun but cut short.
    ASSERT_TRUE(qm::DecodeJpegBytes(jpeg.left(sos[14] + 20), 200, 150, 1, cut));
    ASSERT_EQ(cut.picture.Width(), whole.picture.Width());
    ASSERT_EQ(cut.picture.Height(), whole.picture.Height());
    // Compared row by row over width * 3 bytes, which leaves out any padding at the end of a row.
    for (int y = 0; y < whole.picture.Height(); ++y)
        ASSERT_EQ(std::memcmp(cut.picture.ScanLine(y), whole.picture.ScanLine(y), size_t(whole.picture.Width()) * 3), 0)
            << "row " << y;
    // The header of a scan with four components is 2 + 2 + 1 + 4 * 2 + 3 = 16 bytes, so this cut
    // keeps the refinement's header and none of its data. The last DC bit is then missing, and the
    // decode must fail rather than give a slightly wrong cell.
    EXPECT_FALSE(qm::DecodeJpegBytes(jpeg.left(sos[13] + 16), 200, 150, 1, early));
}

TEST(CellDecode, ProgressiveJpegsGiveTheGeneralDecodersSizeAndColours)
{
    TempHome home;
    const QString dir = home.makeFolder(QStringLiteral("j"));
    auto progressive = [](int h, int v, int restartRows = 0) {
        JpegOptions o;
        o.progressive = true;
        o.hSample = h;
        o.vSample = v;
        o.restartRows = restartRows;
        return o;
    };
    JpegOptions grey = progressive(1, 1);
    grey.space = JpegOptions::Space::Grey;
    // DC in one scan without successive approximation, then every AC in one.
    JpegOptions oneDcScan = progressive(2, 2);
    // The numbers after the components are the first and last coefficient, then the previous and
    // the current bit position. AC scans may hold one component only, hence one for each of the
    // three.
    oneDcScan.scans = {ScanOf({0, 1, 2}, 0, 0, 0, 0), ScanOf({0}, 1, 63, 0, 0), ScanOf({1}, 1, 63, 0, 0),
                       ScanOf({2}, 1, 63, 0, 0)};
    // Each component's DC in a scan of its own, refined in two steps, AC scans between.
    JpegOptions separateDc = progressive(2, 1);
    // A DC value of 13 is first sent as 13 >> 2 = 3; the refinements append the bits 0 and 1,
    // giving 6 and then 13. The first scans hold one component each and the refinements all three,
    // which changes the block count: 1640 pixels are 205 luma blocks in a scan of their own, but
    // 206 in an interleaved one, padded to whole MCUs.
    separateDc.scans = {ScanOf({0}, 0, 0, 0, 2),  ScanOf({1}, 0, 0, 0, 2),       ScanOf({2}, 0, 0, 0, 2),
                        ScanOf({0}, 1, 63, 0, 0), ScanOf({0, 1, 2}, 0, 0, 2, 1), ScanOf({1}, 1, 63, 0, 0),
                        ScanOf({2}, 1, 63, 0, 0), ScanOf({0, 1, 2}, 0, 0, 1, 0)};
    struct Case {
        const char* name;
        QSize size;
        JpegOptions options;
    };
    const Case cases[] = {
        {"4:2:0", {2000, 1500}, progressive(2, 2)},
        {"4:4:4, odd sizes", {1001, 777}, progressive(1, 1)},
        {"4:2:2", {1600, 1203}, progressive(2, 1)},
        {"grey", {1203, 900}, grey},
        {"restart markers every MCU row", {1500, 1000}, progressive(2, 2, 1)},
        {"one DC scan", {1640, 1232}, oneDcScan},
        {"DC scan by component, refined twice", {1640, 1232}, separateDc},
        {"smaller than the box", {150, 100}, progressive(2, 2)},
    };
    for (const Case& c : cases) {
        const QString file = dir + QStringLiteral("/progressive.jpg");
        const QImage image = Quadrants(c.size.width(), c.size.height());
        WriteTextFile(file, WriteJpeg(image, c.options));
        for (const QSize& box : kBoxes) {
            SCOPED_TRACE(testing::Message() << c.name << ", box " << box.width() << " x " << box.height());
            ExpectSameAsGeneral(file, box);
        }
        // At 1/8 the DC alone: the same picture as libjpeg's 1/8 decode, chroma a block wide.
        SCOPED_TRACE(c.name);
        QFile f(file);
        // The reader below takes the descriptor, not the QFile, so `f` has to be open and stay in
        // scope until the read is done.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        qm::DcPicture dc;
        ASSERT_TRUE(qm::ReadProgressiveDc(f.handle(), dc));
        qm::Bitmap eighth;
        qm::DcToRgb(dc, eighth);
        // Rounded up, because a partly filled block at the edge has a DC value too: 1001 x 777
        // gives 126 x 98.
        EXPECT_EQ(eighth.Width(), (c.size.width() + 7) / 8);
        EXPECT_EQ(eighth.Height(), (c.size.height() + 7) / 8);
        // The reference is the source image, not another decode, so the tolerance below is wider:
        // it also has to cover the loss of the JPEG itself.
        const QImage reference = image.scaled(eighth.Width(), eighth.Height());
        for (const QPoint p : {QPoint(eighth.Width() / 4, eighth.Height() / 4),
                               QPoint(3 * eighth.Width() / 4, 3 * eighth.Height() / 4)}) {
            // The source stays coloured even when the file is grey, so the expected colour is its
            // grey value in all three channels. The red quadrant (210, 40, 40) becomes (210 * 11 +
            // 40 * 16 + 40 * 5) / 32 = 98.
            const QRgb want = c.options.space == JpegOptions::Space::Grey
                ? qRgb(qGray(reference.pixel(p)), qGray(reference.pixel(p)), qGray(reference.pixel(p)))
                : reference.pixel(p);
            EXPECT_TRUE(Near(eighth.Pixel(p.x(), p.y()), want, 12));
        }
    }
}

TEST(CellDecode, BrokenProgressiveJpegsGetTheGeneralDecodersAnswer)
{
    TempHome home;
    const QString dir = home.makeFolder(QStringLiteral("j"));
    JpegOptions o;
    o.progressive = true;
    const QByteArray good = WriteJpeg(Quadrants(1600, 1200), o);
    // Where the scans start: the DC scan is the first, its refinement the seventh of the
    // default script.
    std::vector<int> sos;
    for (int k = 0; k + 1 < good.size(); ++k)
        if (uchar(good[k]) == 0xFF && uchar(good[k + 1]) == 0xDA) sos.push_back(k);
    // Index 7 is used below to cut right behind the refinement, so there must be at least eight
    // scans.
    ASSERT_GE(sos.size(), 8u);
    QByteArray flipped = good;
    // The header of a three-component scan takes 14 bytes, so offset 40 lies in the coded data.
    // The file keeps its length and its structure up to there.
    flipped[sos[0] + 40] = char(flipped[sos[0] + 40] ^ 0x5A);
    QByteArray noEnd = good;
    // Removes the end-of-image marker, the last two bytes, and leaves all the scans whole.
    noEnd.chop(2);
    QByteArray badTable = good;
    const int dht = good.indexOf(QByteArray("\xFF\xC4", 2));
    ASSERT_GT(dht, 0);
    // The marker, the length and the table's class and number take five bytes, so offset 5 is the
    // count of one-bit codes. It becomes 255, where one bit allows two codes at most.
    badTable[dht + 5] = char(0xFF);   // more codes of length 1 than there can be
    struct Case {
        const char* name;
        QByteArray content;
    };
    const Case cases[] = {
        {"cut inside the first DC scan", good.left(sos[0] + 200)},
        {"cut before the DC refinement", good.left(sos[6])},
        {"cut after the DC refinement", good.left(sos[7])},
        {"no end marker", noEnd},
        {"a damaged byte in the DC scan", flipped},
        {"an impossible Huffman table", badTable},
        {"only the header", good.left(sos[0])},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir + QStringLiteral("/broken.jpg");
        WriteTextFile(file, c.content);
        for (const QSize& box : {QSize(240, 190), QSize(784, 500)}) {
            qm::CellPicture cell;
            const bool ok = qmtest::CellThroughFrontDoor(file, box.width(), box.height(), cell);
            const General general = GeneralDecode(file, box.width(), box.height());
            // Whether a damaged file still gives a picture is the general decoder's decision; the
            // test asks only for the same verdict and the same size. Colours are not compared
            // here.
            EXPECT_EQ(ok, general.ok);
            EXPECT_EQ(cell.picture.Width(), general.picture.Width());
            EXPECT_EQ(cell.picture.Height(), general.picture.Height());
        }
    }
}
