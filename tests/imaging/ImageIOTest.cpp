// libvips first: glib names struct members "signals", which Qt defines away.
#include <vips/vips8>

#include "imaging/decode/Decode.h"
#include "platform/Error.h"
#include "platform/PictureFormats.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qm;

namespace {

// Bitwise CRC-32 with the reflected polynomial 0xEDB88320, the checksum that PNG puts after each
// chunk. PngChunk uses it so that a forged header still passes the integrity check and is judged
// by the size it claims. Empty input gives 0, because the all-ones start value is inverted on
// return.
uint32_t Crc32(const QByteArray& data)
{
    uint32_t c = 0xFFFFFFFFu;
    // The cast to uint8_t matters where char is signed: a byte such as 0x89 would otherwise be
    // sign-extended and flip the upper 24 bits of c.
    for (char ch : data) {
        c ^= uint8_t(ch);
        // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Most significant byte first, the order PNG and PSD use. 100000 is 0x000186A0 and becomes 00 01
// 86 A0.
QByteArray Be32(uint32_t v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i) b[i] = char(v >> (24 - 8 * i));
    return b;
}

// Least significant byte first, for TIFF, TGA and BMP. Only the low bytes are kept: Le(1000, 4) is
// E8 03 00 00 and Le(65535, 2) is FF FF. bytes must not exceed 4, since a shift by 32 or more on a
// 32-bit value is undefined.
QByteArray Le(uint32_t v, int bytes)
{
    QByteArray b(bytes, 0);
    for (int i = 0; i < bytes; ++i) b[i] = char(v >> (8 * i));
    return b;
}

// The length field counts the data alone, while the CRC covers type and data together. That is why
// body is built first but its size is not the one written. Empty data, as for IEND, gives a valid
// chunk of length 0.
QByteArray PngChunk(const char* type, const QByteArray& data)
{
    const QByteArray body = QByteArray(type) + data;
    return Be32(uint32_t(data.size())) + body + Be32(Crc32(body));
}

// A PNG whose header claims width x height over a few bytes of data.
QByteArray ForgedPng(uint32_t width, uint32_t height)
{
    // Width and height take 8 of the 13 header bytes. The five appended next are bit depth 8,
    // colour type 2 (RGB), then compression, filter and interlace, all 0. At 100000 x 100000 that
    // claims 30 GB of pixels for a file well under 100 bytes.
    QByteArray ihdr = Be32(width) + Be32(height);
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr) +
        PngChunk("IDAT", QByteArray::fromHex("789c030000000001")) + PngChunk("IEND", {});
}

// A baseline little-endian TIFF claiming width x height, 8-bit grey, one strip.
QByteArray ForgedTiff(uint32_t width, uint32_t height)
{
    // Entries stay in ascending order of id, as TIFF requires. Type 3 is a 16-bit value and type 4
    // a 32-bit one. Rows per strip (278) equals the height, so a single strip covers the image; it
    // starts at offset 8 (273) and holds 16 bytes (279).
    struct Tag {
        uint16_t id, type;
        uint32_t value;
    } tags[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},      {259, 3, 1}, {262, 3, 1},
                {273, 4, 8},     {277, 3, 1},      {278, 4, height}, {279, 4, 16}};
    // The explicit length 4 keeps the NUL that ends the signature. The 8-byte header points to the
    // directory at 8 + 16 = 24, right behind the 16 zero bytes that serve as the strip.
    QByteArray t = QByteArray("II*\0", 4) + Le(8 + 16, 4) + QByteArray(16, 0);
    t += Le(sizeof tags / sizeof tags[0], 2);
    // Each entry is 12 bytes with a count of 1. Writing a 16-bit value as four little-endian bytes
    // is still correct, because its two significant bytes come first in the field, where a reader
    // looks for them.
    for (const Tag& tag : tags) t += Le(tag.id, 2) + Le(tag.type, 2) + Le(1, 4) + Le(tag.value, 4);
    // A next-directory offset of 0 ends the chain, so the file has one page.
    t += Le(0, 4);
    return t;
}

// An 18-byte header with width at offset 12, height at 14 and bits per pixel at 16. Both sizes are
// 16-bit fields, so 65535 is the largest claim the format can make. The 30 bytes that follow cover
// just ten 24-bit pixels.
QByteArray ForgedTga(uint16_t w, uint16_t h)
{
    QByteArray t(18, 0);
    t[2] = 2;   // true colour
    t.replace(12, 2, Le(w, 2));
    t.replace(14, 2, Le(h, 2));
    t[16] = 24;
    return t + QByteArray(30, '\x7f');
}

// The file header is 14 bytes and the info header 40, so pixel data starts at 54. A negative
// height means rows stored top-down; the cast keeps its two's complement bits, so -100000 is
// written as 0xFFFE7960. A reader has to take the absolute value before it judges the size.
QByteArray ForgedBmp(int32_t w, int32_t h)
{
    QByteArray b = QByteArray("BM") + Le(1000, 4) + Le(0, 4) + Le(54, 4) + Le(40, 4) + Le(uint32_t(w), 4) +
        Le(uint32_t(h), 4) + Le(1, 2) + Le(24, 2) + QByteArray(24, 0);
    return b + QByteArray(64, '\x10');
}

// PSD is big-endian and stores height before width. The explicit lengths are needed because these
// literals contain NUL bytes, at which a plain QByteArray(const char*) would stop. The fields are
// version 1, six reserved bytes, 3 channels, the two sizes, depth 8 and mode 3 (RGB).
QByteArray ForgedPsd(uint32_t w, uint32_t h)
{
    return QByteArray("8BPS") + QByteArray("\0\1", 2) + QByteArray(6, 0) + QByteArray("\0\3", 2) + Be32(h) + Be32(w) +
        QByteArray("\0\x08\0\x03", 4) + QByteArray(64, 0);
}

void WriteBytes(const QString& path, const QByteArray& bytes) { qmtest::WriteTextFile(path, bytes); }

// A file that cannot be opened gives the same empty array as an empty file, so the tests that look
// for leading magic bytes fail in either case.
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Bitmap Gradient(int w, int h) { return Bitmap::FromImage(qmtest::GradientImage(w, h)); }

// The largest gap in any one colour channel of any pixel, not a sum: (10, 20, 30) against (12, 20,
// 25) gives 5. Alpha is left out. The loops run over the size of a, so b must be at least as
// large.
int MaxDifference(const Bitmap& a, const Bitmap& b)
{
    int worst = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const QRgb p = a.Pixel(x, y), q = b.Pixel(x, y);
            worst = std::max(
                {worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty temporary folder
// that is deleted with the fixture. SetUp runs InitImaging before the test body makes its first
// libvips call.
class ImageIOTest : public testing::Test {
protected:
    void SetUp() override { InitImaging(); }
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    // As the viewer reads a file; none of these is a GIF read for a box, so the general reader
    // answers.
    static DecodeResult Read(const QString& file, QSize box = {}, bool upright = false, bool checkUnknown = true)
    {
        // The default box is an invalid QSize (-1 x -1), which asks for the picture at full size.
        // upright and checkUnknown are set explicitly, so a test states both and does not lean on
        // the request's own defaults.
        DecodeRequest r = DecodeRequest::File(file, DecodePurpose::Viewer, box);
        r.upright = upright;
        r.checkUnknown = checkUnknown;
        return Decode(r);
    }
};

}   // namespace

TEST_F(ImageIOTest, RefusesForgedSizesFromTheHeaderAlone)
{
    // The smallest claim here is 16385 x 16385, or 268,468,225 pixels. It sits in a .dat file, so
    // the limit must also hold when the type is found from the content and not from the extension.
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"bomb.png", ForgedPng(100000, 100000)}, {"bomb.tif", ForgedTiff(100000, 100000)},
        {"bomb.tga", ForgedTga(65535, 65535)},   {"bomb.dib", ForgedBmp(100000, -100000)},
        {"bomb.psd", ForgedPsd(30000, 30000)},   {"bomb.dat", ForgedPng(16385, 16385)},
        {"square.png", ForgedPng(20000, 20000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path(c.name), c.bytes);
        // A thumbnail box must not get a forged file through: the limit applies to the size in the
        // header, not to the small result that was asked for.
        for (QSize box : {QSize(240, 190), QSize()}) {
            const DecodeResult r = Read(path(c.name), box);
            EXPECT_EQ(r.status, DecodeStatus::TooLarge) << r.reason.toStdString();
            EXPECT_TRUE(r.picture.IsEmpty());
        }
    }
}

TEST_F(ImageIOTest, OpensNamesWithoutTakingAnyPartAsOptions)
{
    // libvips reads a trailing [..] in a file name as loader options. If "x[shrink=8].jpg" were
    // parsed that way, the file would not be found or would come out 8 pixels wide instead of 64.
    // The UTF-8 literal is split because a hex escape takes in every hex digit after it, so \xb6
    // followed by "de" would be read as one number.
    const QStringList names = {"pic [1].jpg",
                               "x[shrink=8].jpg",
                               "a&b.jpg",
                               "-lead.jpg",
                               QString::fromUtf8("\xc3\xbc"
                                                 "n"
                                                 "\xc3\xaf"
                                                 "c"
                                                 "\xc3\xb6"
                                                 "de.jpg"),
                               "new\nline.jpg",
                               "odd.png[0]",
                               "tga:name.jpg"};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        qmtest::WriteJpeg(path(name), 64, 48);
        const DecodeResult r = Read(path(name));
        ASSERT_TRUE(r.Ok()) << r.reason.toStdString();
        EXPECT_EQ(r.picture.Width(), 64);
        // The reported byte count is compared with the real file, which shows that the facts
        // belong to this very name and not to a shortened one.
        EXPECT_EQ(r.facts.size, QFileInfo(path(name)).size());
    }
}

TEST_F(ImageIOTest, ExtensionFirstThenContent)
{
    qmtest::WriteJpeg(path("photo.dat"), 40, 30);
    qmtest::WriteJpeg(path("really-jpeg.png"), 40, 30);
    qmtest::WriteTextFile(path("text.png"), "hello, not a picture");
    qmtest::WriteTextFile(path("empty.jpg"), "");
    QDir(dir.path()).mkdir("folder.jpg");
    // Opening a FIFO for reading blocks until a writer appears, and there is none here. The reader
    // has to look at the file type before it opens the file, or this test hangs.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.jpg")).constData(), 0600), 0);

    // photo.dat appears twice with only checkUnknown changed: an unknown extension is examined by
    // content when the flag is set and refused when it is not. really-jpeg.png shows that content
    // wins over a known but wrong extension, since its type comes back as jpeg.
    struct Case {
        const char* name;
        bool checkUnknown, ok;
        const char* type;
    } cases[] = {
        {"photo.dat", true, true, "jpeg"}, {"photo.dat", false, false, ""},  {"really-jpeg.png", true, true, "jpeg"},
        {"text.png", true, false, ""},     {"empty.jpg", true, false, ""},   {"folder.jpg", true, false, ""},
        {"pipe.jpg", true, false, ""},     {"missing.jpg", true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " checkUnknown " << c.checkUnknown);
        const DecodeResult r = Read(path(c.name), {}, false, c.checkUnknown);
        EXPECT_EQ(r.Ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(r.fileType, QString(c.type));
            EXPECT_EQ(r.picture.Width(), 40);
        } else {
            // A refusal must carry a reason, and must not be reported as a size problem when the
            // file is simply no picture.
            EXPECT_FALSE(r.reason.isEmpty());
            EXPECT_NE(r.status, DecodeStatus::TooLarge);
        }
    }
}

TEST_F(ImageIOTest, FirstImageOfMultiImageFiles)
{
    // Two pages of 40 x 30: red above blue.
    vips::VImage red =
        vips::VImage::black(40, 30, vips::VImage::option()->set("bands", 3)) + std::vector<double>{255, 0, 0};
    vips::VImage blue =
        vips::VImage::black(40, 30, vips::VImage::option()->set("bands", 3)) + std::vector<double>{0, 0, 255};
    // Adding a vector to an image yields floating-point bands, so they are cast back to 8 bits.
    // The copy gives an image whose metadata may be changed.
    vips::VImage pages = red.join(blue, VIPS_DIRECTION_VERTICAL).cast(VIPS_FORMAT_UCHAR).copy();
    // page-height tells the savers to cut the 60-row image into two pages of 30. Without it, one
    // page of 40 x 60 would be written and the height check below would fail.
    pages.set("page-height", 30);
    pages.tiffsave(path("two.tif").toUtf8().data());
    pages.gifsave(path("two.gif").toUtf8().data());
    for (const char* name : {"two.tif", "two.gif"}) {
        const DecodeResult r = Read(path(name));
        ASSERT_TRUE(r.Ok()) << name;
        const Bitmap& out = r.picture;
        EXPECT_EQ(out.Width(), 40);
        EXPECT_EQ(out.Height(), 30);
        // Loose bounds leave room for the GIF palette, yet still tell the red first page from the
        // blue second one.
        EXPECT_GT(qRed(out.Pixel(20, 15)), 200) << name;
        EXPECT_LT(qBlue(out.Pixel(20, 15)), 60) << name;
    }
}

TEST_F(ImageIOTest, ShrinkOnLoadStillCoversTheBox)
{
    // Band 0 of xyz holds the x coordinate. The cast clips at 255, so the picture ramps over the
    // first 256 columns and is flat after that. Two constant bands make it RGB.
    const vips::VImage grad = vips::VImage::xyz(2048, 1536)[0].cast(VIPS_FORMAT_UCHAR).bandjoin_const({100, 50});
    // The pyramid stores reduced copies of the picture, which a loader can pick from. WebP and
    // JPEG offer shrinking during decoding instead, so the three files reach a small size by
    // different routes.
    grad.tiffsave(path("pyramid.tif").toUtf8().data(), vips::VImage::option()->set("tile", true)->set("pyramid", true));
    grad.webpsave(path("big.webp").toUtf8().data());
    qmtest::WriteJpeg(path("big.jpg"), 2048, 1536);
    for (const char* name : {"pyramid.tif", "big.webp", "big.jpg"}) {
        for (QSize box : {QSize(240, 190), QSize(150, 100), QSize(784, 500), QSize(5000, 5000)}) {
            SCOPED_TRACE(testing::Message() << name << " " << box.width() << "x" << box.height());
            const DecodeResult r = Read(path(name), box);
            ASSERT_TRUE(r.Ok()) << r.reason.toStdString();
            const Bitmap& out = r.picture;
            EXPECT_EQ(r.fullSize.width(), 2048);
            // The scale that fits the picture inside the box, never above 1. For 240 x 190 it is
            // min(0.1172, 0.1237), giving 240 x 180. For 784 x 500 the height decides: 0.3255, so
            // a width of 666 or 667 passes. For 5000 x 5000 it stays 1 and the picture is not
            // enlarged.
            const double scale = std::min(1.0, std::min(box.width() / 2048.0, box.height() / 1536.0));
            EXPECT_GE(out.Width(), int(2048 * scale));
            EXPECT_GE(out.Height(), int(1536 * scale));
            // The upper bound rules out stopping at the nearest coarse reduction: the decoder has
            // to finish with a resize to the exact width.
            EXPECT_LE(out.Width(), int(2048 * scale) + 1);
        }
    }
}

TEST_F(ImageIOTest, OrientationOnlyWhenAsked)
{
    vips::VImage im =
        vips::VImage::black(64, 48, vips::VImage::option()->set("bands", 3)).cast(VIPS_FORMAT_UCHAR).copy();
    // Orientation 6 means the stored pixels need a quarter turn to stand upright, so 64 x 48 is
    // shown as 48 x 64.
    im.set("orientation", 6);
    im.jpegsave(path("turned.jpg").toUtf8().data());
    for (bool orient : {false, true}) {
        // The first box is invalid and asks for full size. In the second, the stored landscape
        // fits as 24 x 18 and the upright portrait as 24 x 32, so comparing width with height
        // shows whether the turn was applied.
        for (QSize box : {QSize(-1, -1), QSize(24, 32)}) {
            const DecodeResult r = Read(path("turned.jpg"), box, orient);
            ASSERT_TRUE(r.Ok()) << r.reason.toStdString();
            const Bitmap& out = r.picture;
            const QSize full = orient ? QSize(48, 64) : QSize(64, 48);
            // fullSize follows the turn too: it describes the picture as delivered, not as stored.
            EXPECT_EQ(r.fullSize, full);
            if (box.width() < 1) {
                EXPECT_EQ(QSize(out.Width(), out.Height()), full);
            } else {
                EXPECT_EQ(out.Width() < out.Height(), orient);
            }
        }
    }
}

TEST_F(ImageIOTest, SavesEveryRegisteredTypeAndReadsItBack)
{
    const Bitmap picture = Gradient(33, 21);
    // Several extensions share one type, for example vst and tga. Tolerance 0 demands identical
    // colours after the round trip, while the lossy coders may be off by 40 or 60 in a channel. At
    // 33 pixels a 24-bit row is 99 bytes, no multiple of four, so the BMP cases also cover row
    // padding.
    struct Case {
        const char* ext;
        const char* type;
        int tolerance;   // -1: grey or palette, compare the size only
    } cases[] = {
        {"jpg", "jpeg", 40},  {"jpe", "jpeg", 40},  {"png", "png", 0},    {"tif", "tiff", 0},   {"tiff", "tiff", 0},
        {"gif", "gif", -1},   {"ppm", "ppm", 0},    {"pxm", "ppm", 0},    {"pgm", "pgm", -1},   {"pbm", "pbm", -1},
        {"jp2", "jp2", 40},   {"j2k", "jp2", 40},   {"dib", "bmp", 0},    {"rle", "bmp", 0},    {"pcx", "pcx", 0},
        {"tga", "tga", 0},    {"vst", "tga", 0},    {"psd", "psd", 0},    {"webp", "webp", 60}, {"bmp", "bmp", 0},
        {"heic", "heif", 60}, {"heif", "heif", 60}, {"avif", "avif", 60}, {"jxl", "jxl", 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        const QString file = path(QStringLiteral("out.") + c.ext);
        // ImageIO works on a copy, so picture stays the untouched reference for the comparison.
        Bitmap source = picture;
        ImageIO io(&source);
        io.SaveToFile(file);
        EXPECT_EQ(io.Params.Filename, file);
        EXPECT_EQ(io.Params.FileType, QString(c.type));
        const DecodeResult read = Read(file);
        ASSERT_TRUE(read.Ok()) << read.reason.toStdString();
        const Bitmap& back = read.picture;
        EXPECT_EQ(back.Width(), 33);
        EXPECT_EQ(back.Height(), 21);
        if (c.tolerance >= 0) {
            EXPECT_LE(MaxDifference(back, picture), c.tolerance);
        }
    }
    // The HEIF container says which coder wrote it.
    EXPECT_EQ(ReadBytes(path("out.avif")).mid(8, 4), "avif");
    EXPECT_EQ(ReadBytes(path("out.heic")).mid(8, 4), "heic");
}

TEST_F(ImageIOTest, UnknownExtensionFallsBackToTheLastTypeThenJpeg)
{
    Bitmap b = Gradient(20, 10);
    ImageIO io(&b);
    // FileType carries the type of the last load or save. It decides the format when the extension
    // does not, and here it stays png after the save.
    io.Params.FileType = QStringLiteral("png");
    io.SaveToFile(path("a.xyz"));
    EXPECT_TRUE(ReadBytes(path("a.xyz")).startsWith("\x89PNG"));
    EXPECT_EQ(io.Params.FileType, QStringLiteral("png"));
    ImageIO fresh(&b);
    // ien is a registered extension, but a save under it is written as JPEG, because this object
    // has no earlier type to fall back on.
    fresh.SaveToFile(path("b.ien"));
    EXPECT_TRUE(ReadBytes(path("b.ien")).startsWith("\xFF\xD8\xFF"));
    EXPECT_EQ(fresh.Params.FileType, QStringLiteral("jpeg"));
    // Camera raw files are read, not written: a picture read from one is written as JPEG.
    ImageIO fromRaw(&b);
    fromRaw.Params.FileType = QStringLiteral("raw");
    fromRaw.SaveToFile(path("c.DNG"));
    EXPECT_TRUE(ReadBytes(path("c.DNG")).startsWith("\xFF\xD8\xFF"));
}

TEST_F(ImageIOTest, SaveKeepsPermissionsAndAFailureKeepsTheOriginal)
{
    // Replacing: the new picture is in, the mode is kept.
    qmtest::WriteJpeg(path("keep.jpg"), 8, 8);
    // A save that puts a new file in place of the old one gives it a mode of its own unless the
    // old mode is carried over. The second half of the test relies on this file as well.
    ASSERT_EQ(::chmod(QFile::encodeName(path("keep.jpg")).constData(), 0640), 0);
    Bitmap b = Gradient(30, 20);
    ImageIO io(&b);
    io.SaveToFile(path("keep.jpg"));
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(path("keep.jpg")).constData(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Read(path("keep.jpg")).picture.Width(), 30);

    // The encoder refuses a JPEG wider than 65535: the old file stays byte for byte and
    // nothing else is left in the folder.
    const QByteArray before = ReadBytes(path("keep.jpg"));
    Bitmap wide(70000, 1);
    ImageIO failing(&wide);
    try {
        failing.SaveToFile(path("keep.jpg"));
        // Reached only if the save did not throw; without it a silent success would skip the check
        // in the handler.
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains("keep.jpg")) << e.message().toStdString();
    }
    EXPECT_EQ(ReadBytes(path("keep.jpg")), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.jpg"});
    // Filename is set by a successful save only, so a failed one does not leave the object tied to
    // a file it never wrote.
    EXPECT_TRUE(failing.Params.Filename.isEmpty());

    // A save into a folder that does not exist has to throw rather than create the folder or pass
    // quietly.
    EXPECT_THROW(io.SaveToFile(path("gone/x.jpg")), Error);
    // A default Bitmap holds no pixels. The save must refuse it before a file appears under the
    // target name.
    Bitmap none;
    ImageIO empty(&none);
    EXPECT_THROW(empty.SaveToFile(path("none.jpg")), Error);
    EXPECT_FALSE(QFile::exists(path("none.jpg")));
}

TEST_F(ImageIOTest, SaveReplacesNothingButARegularFile)
{
    // Save and Save As end here: each target names something that is not a regular file,
    // which the rename into place would replace (as root, a node in /dev).
    struct Case {
        const char* what;
        std::function<void(const QByteArray& target)> prepare;
    };
    const QByteArray d = QFile::encodeName(dir.path());
    const Case cases[] = {
        {"a FIFO", [](const QByteArray& t) { ASSERT_EQ(::mkfifo(t.constData(), 0600), 0); }},
        {"a link to a FIFO",
         [&](const QByteArray& t) {
             ASSERT_EQ(::mkfifo((d + "/fifo").constData(), 0600), 0);
             // The link text is relative, so it resolves against the folder of the link, where the
             // FIFO was just made.
             ASSERT_EQ(::symlink("fifo", t.constData()), 0);
         }},
        {"a link to a character device",
         [](const QByteArray& t) { ASSERT_EQ(::symlink("/dev/null", t.constData()), 0); }},
    };
    Bitmap b = Gradient(30, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reuses the name picture.png, so the folder is emptied first or mkfifo and
        // symlink would fail with EEXIST. QDir::System is needed for FIFOs and broken links to be
        // listed. Removing a link leaves its target alone, so /dev/null is not touched.
        for (const QString& name :
             QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            QFile::remove(path(name));
        const QByteArray target = d + "/picture.png";
        c.prepare(target);
        const QStringList before =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        struct stat was { };
        // lstat describes the link itself where stat would follow it. A rename over the link would
        // replace it with a new file, which shows up in the inode and mode compared below.
        ASSERT_EQ(::lstat(target.constData(), &was), 0);
        ImageIO io(&b);
        // Stays empty if nothing is thrown, so the text check further down fails for a save that
        // went through.
        QString message;
        try {
            io.SaveToFile(QString::fromLocal8Bit(target));
        } catch (const Error& e) {
            message = e.message();
        }
        EXPECT_TRUE(message.contains(QStringLiteral("not a regular file"))) << message.toStdString();
        struct stat now { };
        ASSERT_EQ(::lstat(target.constData(), &now), 0);
        EXPECT_EQ(now.st_ino, was.st_ino);
        EXPECT_EQ(now.st_mode, was.st_mode);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  before)
            << "no temporary file left";
    }
    struct stat null { };
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
}

TEST_F(ImageIOTest, KeepsAlpha)
{
    QImage im(10, 10, QImage::Format_ARGB32);
    // ARGB32 is not premultiplied, so the red of 200 is stored as it is beside an alpha of 77 and
    // can be compared exactly after reading.
    im.fill(qRgba(200, 10, 10, 77));
    qmtest::WriteImage(path("alpha.png"), im);
    const DecodeResult r = Read(path("alpha.png"));
    ASSERT_TRUE(r.Ok());
    const Bitmap& out = r.picture;
    ASSERT_TRUE(out.HasAlpha());
    EXPECT_EQ(out.AlphaLine(5)[5], 77);
    // qRgb sets alpha to 255, so this also pins down that Pixel returns an opaque colour and that
    // transparency is found only through AlphaLine.
    EXPECT_EQ(out.Pixel(5, 5), qRgb(200, 10, 10));
}

TEST(PictureFormats, RegistryAndDialogFilter)
{
    // The registry is shared by the whole process and may already be filled, so it is cleared
    // first. The test ends with the formats registered again.
    UnregisterPictureFormats();
    EXPECT_FALSE(IsRegisteredExtension("jpg"));
    RegisterPictureFormats();
    RegisterPictureFormats();   // once only
    const QList<PictureFormat>& formats = RegisteredPictureFormats();
    // The classic types first, in their order, then the ones phones and cameras write.
    QStringList order;
    for (const PictureFormat& f : formats) order << f.extension;
    EXPECT_EQ(order.join(' '),
              "tif tiff fax g3n g3f gif jpg jpeg jpe pcx dib rle png tga targa vda icb vst pix "
              "pxm ppm pgm pbm jp2 j2k jpc j2c psd ien bmp webp heic heif avif jxl "
              "cr2 cr3 nef arw dng orf rw2 raf pef");
    EXPECT_EQ(formats.front().description, "TIFF Image");
    EXPECT_FALSE(PdfLoaderAvailable());

    const QStringList entries = PictureFormatsFilter().split(";;");
    // One entry for each extension, plus the combined "All" entry at the front.
    ASSERT_EQ(entries.size(), formats.size() + 1);
    EXPECT_TRUE(entries[0].startsWith("All (*.tif *.tiff *.fax *.g3n *.g3f *.gif *.jpg")) << entries[0].toStdString();
    EXPECT_TRUE(entries[0].endsWith("*.psd *.ien *.bmp *.webp *.heic *.heif *.avif *.jxl *.cr2 *.cr3 *.nef *.arw "
                                    "*.dng *.orf *.rw2 *.raf *.pef)"));
    // The most recently registered first.
    EXPECT_EQ(entries[1], "Pentax Raw Image (*.pef)");
    EXPECT_EQ(entries[2], "Fujifilm Raw Image (*.raf)");
    for (const char* e :
         {"Digital Negative (*.dng)", "Canon Raw Image (*.cr3)", "WebP Image (*.webp)", "HEIF Image (*.heic)",
          "AVIF Image (*.avif)", "JPEG XL Image (*.jxl)", "Windows Bitmap (*.bmp)",
          "Portable Pixmap, Greymap, Bitmap (*.pgm)", "Windows Bitmap (*.rle)"})
        EXPECT_TRUE(entries.contains(e)) << e;
    // Registration runs psd, ien, bmp, so the filter lists bmp, ien, psd. Moving a format in the
    // registry therefore also moves it in the dialog.
    EXPECT_EQ(entries[entries.indexOf("Windows Bitmap (*.bmp)") + 1], "ImageEn Image (*.ien)");
    EXPECT_EQ(entries[entries.indexOf("ImageEn Image (*.ien)") + 1], "Adobe PSD (*.psd)");
    EXPECT_EQ(entries.last(), "TIFF Image (*.tif)");

    // The lookup ignores case and accepts a leading dot, so a file suffix can be passed in either
    // form.
    for (const char* ext :
         {"JPG", ".jpeg", "Tga", "g3f", "j2c", "bmp", "WEBP", "HEIC", "avif", "jxl", "CR3", "dng", "NEF"})
        EXPECT_TRUE(IsRegisteredExtension(ext)) << ext;
    for (const char* ext : {"pdf", "svg", "avi", "mov", "xmp", "aae", "thm", ""})
        EXPECT_FALSE(IsRegisteredExtension(ext)) << ext;
}

TEST(PictureFormats, WhichFilesTheStripTakes)
{
    QTemporaryDir dir;
    auto p = [&](const char* n) { return dir.filePath(n); };
    // The names and contents disagree on purpose. B.PNG is taken for its name although it is
    // broken, and photo.dat for its content although its name is unknown. The two AVI files hold
    // JPEG data and are still refused, so some extensions rule a file out before its content
    // counts.
    qmtest::WriteJpeg(p("a.jpg"), 8, 8);
    qmtest::WriteTextFile(p("B.PNG"), "broken, but named as a picture");
    qmtest::WriteTextFile(p("notes.txt"), "text");
    qmtest::WriteJpeg(p("clip.avi"), 8, 8);
    qmtest::WriteJpeg(p("CLIP2.AVI"), 8, 8);
    qmtest::WriteJpeg(p("photo.dat"), 8, 8);
    qmtest::WriteTextFile(p("fake.svg"), "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
    qmtest::WriteTextFile(p("fake.pdf"), "%PDF-1.4\n");
    vips::VImage::black(8, 8).cast(VIPS_FORMAT_UCHAR).webpsave(p("w.webp").toUtf8().data());
    QDir(dir.path()).mkdir("sub.jpg");
    // The first argument is the target, which does not exist, and the second is the link. A
    // picture name on a link is not enough when nothing stands behind it, just as it is not enough
    // for the folder sub.jpg.
    QFile::link(p("nowhere.jpg"), p("dangling.jpg"));
    struct Case {
        const char* name;
        bool taken;
    } cases[] = {{"a.jpg", true},      {"B.PNG", true},     {"notes.txt", false},    {"clip.avi", false},
                 {"CLIP2.AVI", false}, {"photo.dat", true}, {"fake.svg", false},     {"fake.pdf", false},
                 {"w.webp", true},     {"sub.jpg", false},  {"dangling.jpg", false}, {"missing.jpg", false}};
    for (const Case& c : cases) EXPECT_EQ(IsPictureFile(p(c.name)), c.taken) << c.name;
}
