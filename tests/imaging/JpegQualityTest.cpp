// Reading a JPEG's quality from its quantisation tables, and re-saving at no lower a one.
#include <vips/vips8>

#include "platform/JpegQuality.h"
#include "platform/PictureOrigin.h"
#include "tests/support/FrontDoor.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using vips::VImage;
using namespace qmtest;

namespace {

VImage Photo(int bands = 3)
{
    qm::InitImaging();
    VImage xy = VImage::xyz(64, 48);
    VImage rgb = VImage::bandjoin({xy[0] * 3, xy[1] * 5, (xy[0] + xy[1]) * 2}).cast(VIPS_FORMAT_UCHAR);
    return bands == 1 ? rgb.extract_band(1) : rgb;
}

QByteArray VipsJpeg(const VImage& image, int quality, VipsForeignSubsample subsample = VIPS_FOREIGN_SUBSAMPLE_AUTO)
{
    void* data = nullptr;
    size_t size = 0;
    image.write_to_buffer(".jpg", &data, &size, VImage::option()->set("Q", quality)->set("subsample_mode", subsample));
    QByteArray bytes(static_cast<const char*>(data), qsizetype(size));
    g_free(data);
    return bytes;
}

std::optional<qm::JpegTables> Tables(const QByteArray& bytes)
{
    return qm::ReadJpegTables(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

std::optional<qm::JpegTables> TablesOfFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const QByteArray header = qm::ReadJpegHeaderSegments(fd);
    ::close(fd);
    return Tables(header);
}

// SOI, one DQT segment holding `tables` (each: precision/slot byte and entries) and a
// baseline frame header of `components` components using tables 0 and 1.
QByteArray Handmade(const QByteArray& tables, int components = 3)
{
    QByteArray out("\xFF\xD8", 2);
    const int dqtLength = 2 + int(tables.size());
    out += QByteArray("\xFF\xDB", 2) + char(dqtLength >> 8) + char(dqtLength & 0xFF) + tables;
    QByteArray sof = QByteArray("\x08\x00\x10\x00\x10", 5) + char(components);
    for (int c = 0; c < components; ++c) sof += QByteArray() + char(c + 1) + char(0x11) + char(c == 0 ? 0 : 1);
    out += QByteArray("\xFF\xC0", 2) + char((sof.size() + 2) >> 8) + char((sof.size() + 2) & 0xFF) + sof;
    out += QByteArray("\xFF\xDA", 2);
    return out;
}

QByteArray Table8(int slot, uint8_t value) { return QByteArray(1, char(slot)) + QByteArray(64, char(value)); }

}   // namespace

// Writers on libjpeg scale the standard tables by quality: the estimate gives the quality back.
TEST(JpegQuality, TheQualityOfLibjpegTablesComesBackExactly)
{
    for (int quality : {1, 10, 25, 49, 50, 51, 70, 75, 85, 90, 92, 95, 98, 100}) {
        SCOPED_TRACE(quality);
        for (int bands : {3, 1}) {
            SCOPED_TRACE(bands);
            const auto tables = Tables(VipsJpeg(Photo(bands), quality));
            ASSERT_TRUE(tables.has_value());
            EXPECT_EQ(qm::EstimateJpegQuality(*tables), quality);
            EXPECT_EQ(tables->chromaTable >= 0, bands == 3);
        }
        // Qt's writer, on the same library.
        QByteArray qt;
        QBuffer buffer(&qt);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(quality);
        ASSERT_TRUE(writer.write(GradientImage(40, 30)));
        const auto tables = Tables(qt);
        ASSERT_TRUE(tables.has_value());
        EXPECT_EQ(qm::EstimateJpegQuality(*tables), quality);
    }
}

TEST(JpegQuality, ColourSamplingIsRead)
{
    EXPECT_TRUE(Tables(VipsJpeg(Photo(), 80, VIPS_FOREIGN_SUBSAMPLE_ON))->chromaSubsampled);
    EXPECT_FALSE(Tables(VipsJpeg(Photo(), 80, VIPS_FOREIGN_SUBSAMPLE_OFF))->chromaSubsampled);
    EXPECT_FALSE(Tables(VipsJpeg(Photo(1), 80))->chromaSubsampled);
}

// Tables no libjpeg quality makes (cameras have their own) get a quality whose tables are,
// summed, no coarser: writing at it loses no more than the camera did.
TEST(JpegQuality, OtherTablesGetAQualityNoCoarserThanTheirs)
{
    struct Case {
        const char* name;
        QByteArray tables;
        int low, high;   // the estimate lies in [low, high]
    };
    // libjpeg's table for 80 as the file stores it, with one entry changed.
    const QByteArray file80 = VipsJpeg(Photo(1), 80);
    QByteArray q80 = file80.mid(file80.indexOf("\xFF\xDB") + 4, 65);
    ASSERT_EQ(q80.size(), 65);
    q80[10] = char(q80[10] + 1);
    QByteArray ones16(1, char(0x10));   // 16-bit precision, slot 0
    for (int i = 0; i < 64; ++i) ones16 += QByteArray("\x00\x01", 2);
    const Case cases[] = {
        {"all ones (finest)", Table8(0, 1), 100, 100},
        {"all 255 (coarsest)", Table8(0, 255), 1, 5},
        {"libjpeg's 80 with one entry changed", q80, 80, 81},
        {"16-bit entries of 1", ones16, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = Tables(Handmade(c.tables, 1));
        ASSERT_TRUE(read.has_value());
        const int q = qm::EstimateJpegQuality(*read);
        EXPECT_GE(q, c.low);
        EXPECT_LE(q, c.high);
    }
}

// Broken and hostile headers give no tables and read nothing outside the bytes.
TEST(JpegQuality, BrokenHeadersGiveNothing)
{
    const QByteArray good = VipsJpeg(Photo(), 75);
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("\xFF\xD8", 2),
        QByteArray("\x89PNG\r\n\x1a\n", 8),
        good.left(good.indexOf("\xFF\xDB") + 6),                                // cut inside the first table
        Handmade(QByteArray(1, char(0x05)) + QByteArray(64, char(1)), 1),       // slot 5 does not exist
        QByteArray("\xFF\xD8\xFF\xDB\xFF\xFF", 6) + QByteArray(100, char(1)),   // length past the end
        QByteArray("\xFF\xD8\xFF\xDB\x00\x00", 6),                              // length below its own size
        QByteArray("\xFF\xD8\xFF\xDA", 4),                                      // a scan before any table
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex().left(40).toStdString());
        EXPECT_FALSE(Tables(bytes).has_value());
    }
    EXPECT_EQ(qm::EstimateJpegQuality(*Tables(good)), 75);
}

// The segments are read from the file past large ones (EXIF, XMP, profiles) without them.
TEST(JpegQuality, TheHeaderIsReadPastLargeSegments)
{
    TempHome home;
    const QString path = home.path() + QStringLiteral("/big-xmp.jpg");
    VImage image = Photo().copy();
    const QByteArray xmp(60000, 'x');
    vips_image_set_blob_copy(image.get_image(), VIPS_META_XMP_NAME, xmp.constData(), size_t(xmp.size()));
    image.jpegsave(path.toUtf8().constData(), VImage::option()->set("Q", 88));
    const auto tables = TablesOfFile(path);
    ASSERT_TRUE(tables.has_value());
    EXPECT_EQ(qm::EstimateJpegQuality(*tables), 88);
    EXPECT_FALSE(TablesOfFile(home.path()).has_value()) << "a folder is no JPEG";

    // A hostile file of many full-size table segments: only a few are read.
    const QString many = home.path() + QStringLiteral("/many-tables.jpg");
    QByteArray bytes("\xFF\xD8", 2);
    const QByteArray segment = QByteArray("\xFF\xDB\xFF\xFF", 4) + QByteArray(65533, char(1));
    for (int i = 0; i < 40; ++i) bytes += segment;
    WriteTextFile(many, bytes);
    const int fd = ::open(QFile::encodeName(many).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const QByteArray header = qm::ReadJpegHeaderSegments(fd);
    ::close(fd);
    EXPECT_LE(header.size(), 16 * segment.size() + 2);
}

// What the writer picks: the source JPEG's quality and sampling for its own picture, a high
// quality without subsampling for anything else.
TEST(JpegQuality, ResavingKeepsTheSourcesQuality)
{
    TempHome home;
    struct Case {
        const char* name;
        QByteArray source;   // written as source.jpg (or .png when not a JPEG)
        bool jpeg;
        bool own;   // decoded whole, or at a smaller size
        int quality;
        bool subsampled;
    };
    QByteArray png;
    {
        void* data = nullptr;
        size_t size = 0;
        Photo().write_to_buffer(".png", &data, &size);
        png = QByteArray(static_cast<const char*>(data), qsizetype(size));
        g_free(data);
    }
    const Case cases[] = {
        {"a JPEG at 95, 4:4:4", VipsJpeg(Photo(), 95, VIPS_FOREIGN_SUBSAMPLE_OFF), true, true, 95, false},
        {"a JPEG at 70, 4:2:0", VipsJpeg(Photo(), 70, VIPS_FOREIGN_SUBSAMPLE_ON), true, true, 70, true},
        {"a JPEG at 98, 4:2:0", VipsJpeg(Photo(), 98, VIPS_FOREIGN_SUBSAMPLE_ON), true, true, 98, true},
        {"a PNG", png, false, true, qm::kDefaultJpegQuality, false},
        {"a smaller decode of a JPEG at 60", VipsJpeg(Photo(), 60), true, false, qm::kDefaultJpegQuality, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = home.path() + (c.jpeg ? QStringLiteral("/source.jpg") : QStringLiteral("/source.png"));
        WriteTextFile(source, c.source);
        qm::DecodeResult read = qmtest::ReadPicture(source, c.own ? QSize() : QSize(32, 24));
        ASSERT_TRUE(read.Ok());
        qm::Bitmap picture = std::move(read.picture);
        const QString target = home.path() + QStringLiteral("/saved.jpg");
        qm::ImageIO io(&picture);
        io.SaveToFile(target);
        const auto tables = TablesOfFile(target);
        ASSERT_TRUE(tables.has_value());
        EXPECT_EQ(qm::EstimateJpegQuality(*tables), c.quality);
        EXPECT_EQ(tables->chromaSubsampled, c.subsampled);

        // The saved file is the picture's file now, and saving it again keeps that quality.
        io.SaveToFile(target);
        EXPECT_EQ(qm::EstimateJpegQuality(*TablesOfFile(target)), c.quality);
    }

    // A quality set in the parameters is used as it is.
    qm::DecodeResult read = qmtest::ReadPicture(home.path() + QStringLiteral("/source.jpg"));
    ASSERT_TRUE(read.Ok());
    qm::Bitmap picture = std::move(read.picture);
    qm::ImageIO io(&picture);
    io.Params.JpegQuality = 42;
    io.SaveToFile(home.path() + QStringLiteral("/set.jpg"));
    EXPECT_EQ(qm::EstimateJpegQuality(*TablesOfFile(home.path() + QStringLiteral("/set.jpg"))), 42);
}
