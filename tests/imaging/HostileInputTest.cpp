// What a real picture folder throws at the decode path and the strip: broken files,
// decompression bombs, extreme sizes and names that are hard to hand to a file system or
// to libvips. Every one keeps its strip entry with the right mark; nothing crashes, hangs or
// allocates what a forged header claims.
#include "imaging/PictureHelpers.h"
#include "platform/FileNames.h"
#include "platform/PictureFormats.h"
#include "platform/ProcessStatus.h"
#include "tests/support/FrontDoor.h"
#include "tests/support/TestSupport.h"
#include "widgets/ThumbStrip.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using qm::ThumbState;

namespace {

QByteArray Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray Be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray PngChunk(const char* type, const QByteArray& data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    quint32 crc = 0xFFFFFFFFu;
    for (char c : body) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return Be32(quint32(data.size())) + body + Be32(~crc);
}

// A PNG of the given header and one IDAT of `idat` (left out when empty).
QByteArray Png(quint32 w, quint32 h, int depth, int colourType, const QByteArray& idat)
{
    QByteArray ihdr = Be32(w) + Be32(h);
    ihdr += char(depth);
    ihdr += char(colourType);
    ihdr += QByteArray(3, '\0');
    QByteArray png = QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr);
    if (!idat.isEmpty()) png += PngChunk("IDAT", idat);
    return png + PngChunk("IEND", {});
}

// A small, complete and valid PNG stream of w x h one-bit pixels, all zero: a few tens of
// kilobytes that decode to gigabytes of RGB.
QByteArray ZeroPngStream(quint32 w, quint32 h)
{
    const QByteArray raw(qsizetype((w + 7) / 8 + 1) * h, '\0');
    return qCompress(raw, 9).mid(4);   // qCompress puts the length before the zlib stream
}

// A little-endian baseline TIFF with one grey strip at the given place.
QByteArray Tiff(quint32 w, quint32 h, quint32 stripOffset, quint32 stripBytes)
{
    struct Tag {
        quint16 tag, type;
        quint32 count, value;
    };
    const Tag tags[] = {
        {256, 4, 1, w},           {257, 4, 1, h}, {258, 3, 1, 8}, {259, 3, 1, 1},          {262, 3, 1, 1},
        {273, 4, 1, stripOffset}, {277, 3, 1, 1}, {278, 4, 1, h}, {279, 4, 1, stripBytes},
    };
    QByteArray t("II*\0", 4);
    auto le16 = [&](quint16 v) { t.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto le32 = [&](quint32 v) {
        le16(quint16(v & 0xFFFF));
        le16(quint16(v >> 16));
    };
    le32(8);
    le16(quint16(std::size(tags)));
    for (const Tag& tag : tags) {
        le16(tag.tag);
        le16(tag.type);
        le32(tag.count);
        if (tag.type == 3) {
            le16(quint16(tag.value));
            le16(0);
        } else {
            le32(tag.value);
        }
    }
    le32(0);
    return t + QByteArray(64, '\x7F');
}

QByteArray GifHeader(int w, int h, bool colourTable)
{
    QByteArray g("GIF89a");
    g.append(char(w & 0xFF)).append(char(w >> 8)).append(char(h & 0xFF)).append(char(h >> 8));
    g.append(char(colourTable ? 0x80 : 0x00)).append('\0').append('\0');
    if (colourTable) g.append(QByteArray("\0\0\0\xFF\xFF\xFF", 6));
    return g;
}

// Peak resident memory since the last reset, and the reset (Linux's clear_refs).
qint64 PeakResidentKb() { return qm::StatusKb("VmHWM:"); }
qint64 ResidentKb() { return qm::StatusKb("VmRSS:"); }
bool ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Writes a file by the bytes of its name, as another program would have left it.
void WriteRaw(const QByteArray& path, const QByteArray& content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

struct HostileFixture : testing::Test {
    QTemporaryDir dir;
    void SetUp() override { qm::RegisterPictureFormats(); }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // The strip's thumbnails for the folder, once every entry has settled.
    static bool FillAndWait(qm::ThumbStrip& strip, const QString& folder)
    {
        strip.resize(175, 8000);   // every entry in view
        strip.show();
        QSignalSpy all(&strip, &qm::ThumbStrip::AllDisplayed);
        strip.FillFromDirectory(folder);
        return qmtest::WaitUntil([&] { return all.count() >= 1; }, 60000);
    }
};

struct FileCase {
    const char* name;
    QByteArray bytes;
};

std::vector<FileCase> BrokenFiles()
{
    const QByteArray jpeg = Encoded(qmtest::GradientImage(200, 150), "JPEG");
    QByteArray corrupted = jpeg;
    // The tables and frame header in the middle of the marker segments turned to junk.
    for (qsizetype k = 20; k < corrupted.size() / 2; ++k) corrupted[k] = char(0xA5 ^ (k * 37));
    QByteArray badGif = GifHeader(10, 10, true);
    badGif += QByteArray("\x2C\0\0\0\0\x0A\0\x0A\0\0", 10);   // image descriptor
    badGif += char(11);                                       // LZW minimum code size past 8
    badGif += QByteArray("\x05\xFF\xFE\xFD\xFC\xFB\0\x3B", 8);
    return {
        {"empty.jpg", QByteArray()},
        {"empty.gif", QByteArray()},   // libvips' GIF reader used to abort the process on it
        {"empty.tif", QByteArray()},
        {"empty.png", QByteArray()},
        {"truncated.jpg", jpeg.left(jpeg.size() / 3)},
        {"corrupted.jpg", corrupted},
        {"text.png", "this is a text file, not a picture\n"},
        {"noframes.gif", GifHeader(10, 10, false) + ';'},
        {"badstream.gif", badGif},
        {"strips.tif", Tiff(64, 64, 0xFFFFFF00u, 0xFFFFFFF0u)},
        {"header-only.png", Png(64, 64, 8, 2, {})},
    };
}

}   // namespace

TEST_F(HostileFixture, BrokenFilesAreRefusedWithAReasonAndMarkedInTheStrip)
{
    const auto cases = BrokenFiles();
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::WriteTextFile(Path(c.name), c.bytes);
        qm::Bitmap picture;
        qm::IOParams params;
        EXPECT_FALSE(qm::LoadImageForDisplay(picture, Path(c.name), 150, 100, true, &params));
        EXPECT_TRUE(picture.IsEmpty());
        EXPECT_FALSE(params.Error.isEmpty());
        EXPECT_FALSE(params.TooLarge);
        EXPECT_FALSE(qmtest::ReadPictureBytes(c.bytes, QFileInfo(c.name).suffix()).Ok());
    }
    qm::ThumbStrip strip;
    ASSERT_TRUE(FillAndWait(strip, dir.path()));
    ASSERT_EQ(strip.ImageCount(), int(cases.size()));   // each keeps its entry
    for (int k = 0; k < strip.ImageCount(); ++k)
        EXPECT_EQ(strip.State(k), ThumbState::Broken) << strip.ImageFileName(k).toStdString();
}

TEST_F(HostileFixture, BombsAreRefusedFromTheHeaderWithFlatMemory)
{
    const FileCase cases[] = {
        {"claims-100000.png", Png(100000, 100000, 8, 2, QByteArray(16, '\0'))},
        {"inflates-to-gigabytes.png", Png(20000, 20000, 1, 0, ZeroPngStream(20000, 20000))},
        {"claims-1e10.tif", Tiff(100000, 100000, 8, 0x10000)},
        {"wide-past-the-limit.png", Png(0x7FFFFFFF, 1, 8, 2, QByteArray(16, '\0'))},
    };
    EXPECT_LT(cases[1].bytes.size(), 1 << 20);   // a small file
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::WriteTextFile(Path(c.name), c.bytes);
        const bool canMeasure = ResetPeak();
        const qint64 before = ResidentKb();
        for (int box : {150, -1}) {   // a thumbnail, and the viewer's whole picture
            qm::Bitmap picture;
            qm::IOParams params;
            EXPECT_FALSE(qm::LoadImageForDisplay(picture, Path(c.name), box, box, true, &params));
            EXPECT_TRUE(params.TooLarge) << params.Error.toStdString();
            EXPECT_TRUE(picture.IsEmpty());
        }
        if (canMeasure) {
            EXPECT_LT(PeakResidentKb() - before, 64 * 1024) << "kB above the start";
        }
    }
    qm::ThumbStrip strip;
    ASSERT_TRUE(FillAndWait(strip, dir.path()));
    ASSERT_EQ(strip.ImageCount(), int(std::size(cases)));
    for (int k = 0; k < strip.ImageCount(); ++k)
        EXPECT_EQ(strip.State(k), ThumbState::TooLarge) << strip.ImageFileName(k).toStdString();
}

TEST_F(HostileFixture, ExtremeShapesGiveThumbnailsAtLeastOnePixelHigh)
{
    struct Shape {
        const char* name;
        int w, h;
        const char* format;
    };
    // A JPEG narrower than the largest shrink-on-load (8) once made libvips abort the process.
    const Shape shapes[] = {{"one.png", 1, 1, "PNG"},
                            {"strip.png", 30000, 1, "PNG"},
                            {"column.png", 1, 30000, "PNG"},
                            {"column.jpg", 7, 3000, "JPEG"},
                            {"strip.jpg", 3000, 5, "JPEG"}};
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        QImage image(s.w, s.h, QImage::Format_RGB888);
        image.fill(qRgb(200, 30, 30));
        qmtest::WriteImage(Path(s.name), image, s.format);
        qm::Bitmap picture;
        ASSERT_TRUE(qm::LoadImageForDisplay(picture, Path(s.name), 150, 100, true));
        EXPECT_GE(picture.Width(), 1);
        EXPECT_GE(picture.Height(), 1);
        qm::Bitmap bare = picture;
        qm::MakeThumbnail(bare, 150, 100, qm::ThumbnailStyle{.border = false, .shadow = false});
        EXPECT_GE(bare.Width(), 1);
        EXPECT_GE(bare.Height(), 1);
        EXPECT_LE(bare.Width(), 150);
        EXPECT_LE(bare.Height(), 100);
        // The picture's own colour survives in the middle of the bare thumbnail.
        const QRgb mid = bare.Pixel(bare.Width() / 2, bare.Height() / 2);
        EXPECT_GT(qRed(mid), 150);
        EXPECT_LT(qGreen(mid), 80);
        qm::MakeThumbnail(picture, 150, 100);
        EXPECT_GE(picture.Height(), 1);
    }
    qm::ThumbStrip strip;
    ASSERT_TRUE(FillAndWait(strip, dir.path()));
    ASSERT_EQ(strip.ImageCount(), int(std::size(shapes)));
    for (int k = 0; k < strip.ImageCount(); ++k) {
        EXPECT_EQ(strip.State(k), ThumbState::Loaded);
        EXPECT_GE(strip.Thumbnail(k).height(), 1);
        EXPECT_GE(strip.Thumbnail(k).width(), 1);
    }
}

TEST_F(HostileFixture, NamesAreListedAndOpenedByTheirBytes)
{
    const QByteArray png = Encoded(qmtest::GradientImage(40, 30), "PNG");
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    const QByteArray names[] = {
        "a b.png",
        "this&that.png",
        "[1] x[2].png",
        "img.png[shrink=2]",
        "-rf.png",
        "--help.jpg",
        "\xC3\xBC\x6E\xC3\xAF\xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC.png",   // "ünï€ 日本"
        "new\nline.png",
        "bad\xFF\xFE name.png",
        "latin1 \xE9t\xE9.png",
    };
    for (const QByteArray& name : names) WriteRaw(folder + name, png);
    // Nothing of these is a picture file of the folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("x.jpg")));
    ASSERT_EQ(::symlink("nowhere.png", (folder + "dangling.png").constData()), 0);
    ASSERT_EQ(::symlink("loop2.png", (folder + "loop1.png").constData()), 0);
    ASSERT_EQ(::symlink("loop1.png", (folder + "loop2.png").constData()), 0);

    const std::vector<qm::StripEntry> listed = qm::ListPictureFolder(dir.path());
    std::vector<QByteArray> found;
    for (const qm::StripEntry& e : listed) found.push_back(qm::EncodeFileName(e.path));
    std::vector<QByteArray> want;
    for (const QByteArray& name : names) want.push_back(folder + name);
    std::sort(found.begin(), found.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(found, want);   // the very bytes on disk, nothing more

    for (const qm::StripEntry& e : listed) {
        SCOPED_TRACE(qm::EncodeFileName(e.path).toStdString());
        qm::Bitmap picture;
        qm::IOParams params;
        EXPECT_TRUE(qm::LoadImageForDisplay(picture, e.path, -1, -1, true, &params)) << params.Error.toStdString();
        EXPECT_EQ(picture.Width(), 40);
        EXPECT_TRUE(qm::IsRegularFile(e.path));
    }
    qm::ThumbStrip strip;
    ASSERT_TRUE(FillAndWait(strip, dir.path()));
    ASSERT_EQ(strip.ImageCount(), int(std::size(names)));
    for (int k = 0; k < strip.ImageCount(); ++k) EXPECT_EQ(strip.State(k), ThumbState::Loaded) << k;
    // Qt cannot remove what it cannot name.
    for (const QByteArray& name : names) ::unlink((folder + name).constData());
}

TEST(FileNames, BytesSurviveTheRoundTripAndUtf8IsUnchanged)
{
    const QByteArray cases[] = {
        "",
        "plain.jpg",
        "/a b/c&d/[e].png",
        "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80",
        "\xFF",
        "\x80\x80",
        "a\xC3",
        "\xC3\x28",
        "\xE2\x82",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "\xC0\xAF",
        "\xE0\x80\xAF",
        "mixed \xC3\xA9 and \xE9 \xF0\x9F\x98",
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const QString name = qm::DecodeFileName(bytes);
        EXPECT_EQ(qm::EncodeFileName(name), bytes);
        const bool valid = QString::fromUtf8(bytes).toUtf8() == bytes;
        EXPECT_EQ(qm::HasRawBytes(name), !valid);
        if (valid) {
            EXPECT_EQ(name, QString::fromUtf8(bytes));
        }
    }
}
