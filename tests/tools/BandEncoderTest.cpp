// Sheets encoded as their rows come: the PNG must read back exactly in every decoder we can
// reach (libvips, Qt, ImageMagick), the JPEG as the picture writer's own would, whatever the
// bands it was fed in; the mark goes in; rows missing or too many are refused.
// libvips first: its GLib headers use a name Qt defines as a macro.
#include <vips/vips8>

#include "platform/Bitmap.h"
#include "platform/Error.h"
#include "tools/sheet/BandEncoder.h"
#include "tools/sheet/BandWriter.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace qm::sheet;

namespace {

// A sheet-like picture: flat white with photo-like patches of gradients and grain.
qm::Bitmap Sheet(int w, int h)
{
    qm::Bitmap b;
    b.Allocate(w, h, qm::PixelFormat::ie24RGB, qRgb(255, 255, 255), 255);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            if ((x / 16 + y / 16) % 3 == 0) continue;
            seed = seed * 1664525u + 1013904223u;
            row[3 * x] = uint8_t(x * 3 + (seed >> 28));
            row[3 * x + 1] = uint8_t(y * 5 + (seed >> 26));
            row[3 * x + 2] = uint8_t((x ^ y) + (seed >> 24));
        }
    }
    return b;
}

QByteArray Encode(BandFormat format, const qm::Bitmap& b, int band, const QByteArray& xmp = {})
{
    BandEncoder e(format, b.Width(), b.Height(), xmp);
    for (int y = 0; y < b.Height(); y += band)
        e.AddRows(b.ScanLine(y), size_t(b.RowStride()), std::min(band, b.Height() - y));
    return e.Finish();
}

// The RGB bytes of a decoded picture, row after row.
QByteArray Tight(const qm::Bitmap& b)
{
    QByteArray out;
    for (int y = 0; y < b.Height(); ++y) out.append(reinterpret_cast<const char*>(b.ScanLine(y)), b.Width() * 3);
    return out;
}

QByteArray ViaVips(const QByteArray& file, int* w, int* h)
{
    vips::VImage img = vips::VImage::new_from_buffer(file.constData(), size_t(file.size()), "");
    *w = img.width();
    *h = img.height();
    size_t size = 0;
    void* mem = img.write_to_memory(&size);
    QByteArray out(static_cast<const char*>(mem), qsizetype(size));
    g_free(mem);
    return out;
}

QByteArray ViaQt(const QByteArray& file)
{
    QImage img = QImage::fromData(file).convertToFormat(QImage::Format_RGB888);
    QByteArray out;
    for (int y = 0; y < img.height(); ++y)
        out.append(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * 3);
    return out;
}

// ImageMagick's own reader, where it is installed; empty when it is not.
QByteArray ViaMagick(const QByteArray& file)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty()) return {};
    QProcess p;
    p.start(convert, {QStringLiteral("png:-"), QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgb:-")});
    p.write(file);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

}   // namespace

TEST(BandEncoder, PngReadsBackExactlyEverywhereWhateverTheBands)
{
    const struct {
        int w, h, band;
    } cases[] = {{1, 1, 1}, {7, 3, 1}, {300, 200, 200}, {300, 200, 1}, {301, 257, 13}, {1500, 700, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in bands of " << c.band);
        const qm::Bitmap b = Sheet(c.w, c.h);
        const QByteArray png = Encode(BandFormat::Png, b, c.band);
        int w = 0, h = 0;
        EXPECT_EQ(ViaVips(png, &w, &h), Tight(b));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(ViaQt(png), Tight(b));
        const QByteArray magick = ViaMagick(png);
        if (!magick.isEmpty()) {
            EXPECT_EQ(magick, Tight(b));
        }
    }
    // The deflater does its work: a sheet's white is not stored as it is.
    qm::Bitmap white;
    white.Allocate(1500, 700, qm::PixelFormat::ie24RGB, qRgb(255, 255, 255), 255);
    EXPECT_LT(Encode(BandFormat::Png, white, 64).size(), 1500 * 700 * 3 / 100);
}

TEST(BandEncoder, PngIsTheSameFileInAnyBands)
{
    // Bands come as cells finish, so their sizes vary from run to run: the file must not.
    // 1500 x 700 spans several of the deflater's input blocks.
    for (const auto& [w, h] : {std::pair{1500, 700}, std::pair{301, 257}}) {
        const qm::Bitmap b = Sheet(w, h);
        const QByteArray whole = Encode(BandFormat::Png, b, h);
        for (int band : {1, 7, 64, 333})
            EXPECT_EQ(Encode(BandFormat::Png, b, band), whole) << w << "x" << h << " in bands of " << band;
    }
}

TEST(BandEncoder, JpegIsTheSameFileInAnyBandsAndAsGoodAsThePictureWriters)
{
    const qm::Bitmap b = Sheet(640, 480);
    const QByteArray whole = Encode(BandFormat::Jpeg, b, 480);
    for (int band : {1, 7, 64}) EXPECT_EQ(Encode(BandFormat::Jpeg, b, band), whole) << band;
    int w = 0, h = 0;
    const QByteArray ours = ViaVips(whole, &w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    // libvips' own writer at the quality and sampling sheets are saved with.
    const QByteArray tight = Tight(b);
    vips::VImage src = vips::VImage::new_from_memory(const_cast<char*>(tight.constData()), size_t(tight.size()), 640,
                                                     480, 3, VIPS_FORMAT_UCHAR);
    void* buf = nullptr;
    size_t size = 0;
    src.write_to_buffer(".jpg", &buf, &size,
                        vips::VImage::option()->set("Q", 90)->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF));
    const QByteArray theirs = ViaVips(QByteArray(static_cast<const char*>(buf), qsizetype(size)), &w, &h);
    g_free(buf);
    double ourError = 0, theirError = 0;
    for (qsizetype i = 0; i < tight.size(); ++i) {
        ourError += std::abs(int(uint8_t(ours[i])) - int(uint8_t(tight[i])));
        theirError += std::abs(int(uint8_t(theirs[i])) - int(uint8_t(tight[i])));
    }
    EXPECT_LE(ourError, theirError * 1.02) << "no lower quality than the picture writer's";
}

TEST(BandEncoder, TheFileComesOutAsItsRowsComeIn)
{
    // Taken piece by piece while the rows come, the file is the one Finish makes whole, and
    // most of it is out before the last row: what is left after the last cell is short.
    const qm::Bitmap b = Sheet(1500, 700);
    for (BandFormat f : {BandFormat::Png, BandFormat::Jpeg}) {
        SCOPED_TRACE(f == BandFormat::Png ? "PNG" : "JPEG");
        const QByteArray whole = Encode(f, b, 64);
        BandEncoder e(f, b.Width(), b.Height());
        QByteArray pieces;
        for (int y = 0; y < b.Height(); y += 64) {
            e.AddRows(b.ScanLine(y), size_t(b.RowStride()), std::min(64, b.Height() - y));
            pieces += e.TakeOutput();
        }
        EXPECT_GT(pieces.size(), whole.size() * 3 / 4);
        pieces += e.Finish();
        EXPECT_EQ(pieces, whole);
    }
}

TEST(BandEncoder, MarkIsNearTheStartAndReadAsXmp)
{
    const QByteArray xmp("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><quiltmere-mark/></x:xmpmeta>");
    const qm::Bitmap b = Sheet(64, 48);
    for (BandFormat f : {BandFormat::Png, BandFormat::Jpeg}) {
        const QByteArray file = Encode(f, b, 16, xmp);
        EXPECT_GE(file.indexOf(xmp), 0);
        EXPECT_LT(file.indexOf(xmp), 200);
        vips::VImage img = vips::VImage::new_from_buffer(file.constData(), size_t(file.size()), "");
        ASSERT_NE(img.get_typeof("xmp-data"), 0) << int(f);
        size_t size = 0;
        const void* data = img.get_blob("xmp-data", &size);
        EXPECT_GE(QByteArray(static_cast<const char*>(data), qsizetype(size)).indexOf("quiltmere-mark"), 0);
    }
}

TEST(BandEncoder, RowsMissingOrTooManyAndSidesTooLargeAreRefused)
{
    const qm::Bitmap b = Sheet(32, 20);
    for (BandFormat f : {BandFormat::Png, BandFormat::Jpeg}) {
        SCOPED_TRACE(int(f));
        BandEncoder short_(f, 32, 20);
        short_.AddRows(b.ScanLine(0), size_t(b.RowStride()), 19);
        EXPECT_THROW(short_.Finish(), qm::Error);
        BandEncoder long_(f, 32, 19);
        EXPECT_THROW(long_.AddRows(b.ScanLine(0), size_t(b.RowStride()), 20), qm::Error);
        EXPECT_THROW(BandEncoder(f, 0, 10), qm::Error);
    }
    EXPECT_THROW(BandEncoder(BandFormat::Jpeg, 70000, 10), qm::Error);
}

TEST(BandWriter, RowsAsTheyBecomeFinalMakeTheWholeFile)
{
    const qm::Bitmap b = Sheet(400, 300);
    const QByteArray expected = Encode(BandFormat::Jpeg, b, 300);
    for (const std::vector<int>& steps : std::vector<std::vector<int>>{{}, {1, 1, 50, 20, 299}, {300}, {0, 150}}) {
        BandWriter w(BandFormat::Jpeg, b);
        for (int rows : steps) w.RowsFinal(rows);   // going back is ignored
        EXPECT_EQ(w.Finish(), expected);
    }
    // With a sink, the sink gets the file as it is made, and Finish leaves nothing over.
    for (BandFormat f : {BandFormat::Png, BandFormat::Jpeg}) {
        QByteArray sunk;
        BandWriter w(f, b, {}, [&](const QByteArray& bytes) { sunk += bytes; });
        w.RowsFinal(120);
        EXPECT_TRUE(w.Finish().isEmpty());
        EXPECT_EQ(sunk, Encode(f, b, 300));
    }
    // Given up before the end (a failed page): it stops without a file, and without a hang.
    {
        BandWriter w(BandFormat::Png, b);
        w.RowsFinal(100);
    }
}

TEST(BandWriter, FormatByExtension)
{
    EXPECT_EQ(BandFormatFor(QStringLiteral("a/b.PNG")), BandFormat::Png);
    EXPECT_EQ(BandFormatFor(QStringLiteral("b.jpeg")), BandFormat::Jpeg);
    EXPECT_EQ(BandFormatFor(QStringLiteral("b.JPG")), BandFormat::Jpeg);
    EXPECT_EQ(BandFormatFor(QStringLiteral("b.tif")), std::nullopt);
    EXPECT_EQ(BandFormatFor(QStringLiteral("b.pdf")), std::nullopt);
}
