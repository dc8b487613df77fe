// The cells' PNG path against the general decoder, on PNGs written here byte by byte (every
// colour type and depth, each row filter, Adam7, the data cut into many IDAT chunks): a plain
// file gives the general decoder's size and (near) colours; everything else is left to it.
#include "imaging/decode/PngCell.h"
#include "imaging/PictureHelpers.h"
#include "imaging/decode/CellDecode.h"
#include "platform/DecodeBudget.h"
#include "tests/support/GeneralDecode.h"
#include "tests/support/PictureFolder.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace qmtest;

namespace {

struct Sample {
    uint16_t r, g, b, a;   // 16-bit each
};

// What a test picture holds at (x, y): smooth colour and alpha, so that any resampling gives
// nearly the same; a sharp corner the orientation shows by.
Sample At(int x, int y, int w, int h)
{
    const double u = w > 1 ? double(x) / (w - 1) : 0.5, v = h > 1 ? double(y) / (h - 1) : 0.5;
    auto s = [](double t) { return uint16_t(std::lround(std::clamp(t, 0.0, 1.0) * 65535)); };
    return {s(0.15 + 0.7 * u), s(0.2 + 0.6 * v), s(0.9 - 0.5 * u * v), s(0.25 + 0.75 * u)};
}

struct Kind {
    const char* name;
    int colour;   // PNG colour type
    int depth;
    bool transparency = false;   // a tRNS chunk
};

const Kind kKinds[] = {
    {"RGB 8", 2, 8},
    {"RGB 16", 2, 16},
    {"grey 8", 0, 8},
    {"grey 16", 0, 16},
    {"grey 1", 0, 1},
    {"grey 2", 0, 2},
    {"grey 4", 0, 4},
    {"palette 8", 3, 8},
    {"palette 4", 3, 4},
    {"palette 1", 3, 1},
    {"palette + tRNS", 3, 8, true},
    {"grey + alpha 8", 4, 8},
    {"grey + alpha 16", 4, 16},
    {"RGBA 8", 6, 8},
    {"RGBA 16", 6, 16},
    {"RGB 16 + tRNS key", 2, 16, true},
    {"grey 8 + tRNS key", 0, 8, true},
};

int Samples(int colour) { return colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1; }

QByteArray Be32(uint32_t v)
{
    QByteArray b(4, 0);
    qToBigEndian(v, b.data());
    return b;
}

uint32_t Crc32(const QByteArray& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= uint8_t(c);
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

QByteArray Chunk(const char* type, const QByteArray& data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    const uint32_t crc = Crc32(body);
    return Be32(uint32_t(data.size())) + body + Be32(crc);
}

// A palette of the colours a palette picture uses: its samples quantized to this many levels.
struct PaletteOf {
    int levels;
    int Index(const Sample& s) const
    {
        auto q = [&](uint16_t v) { return std::min(levels - 1, int(v) * levels / 65536); };
        return (q(s.r) * levels + q(s.g)) * levels + q(s.b);
    }
};

// Levels a channel of a palette picture takes: 216, 8 or 1 colours.
int PaletteLevels(int depth) { return depth == 8 ? 6 : depth == 4 ? 2 : 1; }

// The filtered rows of one pass of `kind`, pixels from (x0, y0) every (dx, dy).
QByteArray PassRows(const Kind& kind, int w, int h, int x0, int y0, int dx, int dy, int& filter)
{
    const int pw = w > x0 ? (w - x0 + dx - 1) / dx : 0, ph = h > y0 ? (h - y0 + dy - 1) / dy : 0;
    if (pw == 0 || ph == 0) return {};
    const int bits = Samples(kind.colour) * kind.depth;
    const int bytes = (pw * bits + 7) / 8, bpp = std::max(1, bits / 8);
    const PaletteOf palette{std::max(1, PaletteLevels(kind.depth))};
    QByteArray out, previous(bytes, 0);
    for (int r = 0; r < ph; ++r) {
        QByteArray raw(bytes, 0);
        auto put = [&](int bitAt, int width, unsigned value) {
            for (int k = width - 1; k >= 0; --k, ++bitAt)
                if (value >> k & 1) raw[bitAt >> 3] = char(uint8_t(raw[bitAt >> 3]) | (0x80 >> (bitAt & 7)));
        };
        for (int i = 0; i < pw; ++i) {
            const Sample s = At(x0 + i * dx, y0 + r * dy, w, h);
            const uint16_t grey = uint16_t((int(s.r) + s.g + s.b) / 3);
            std::vector<uint16_t> v;
            switch (kind.colour) {
            case 0:
                v = {grey};
                break;
            case 2:
                v = {s.r, s.g, s.b};
                break;
            case 3:
                v = {uint16_t(palette.Index(s))};
                break;
            case 4:
                v = {grey, s.a};
                break;
            default:
                v = {s.r, s.g, s.b, s.a};
                break;
            }
            for (size_t k = 0; k < v.size(); ++k) {
                const unsigned value = kind.colour == 3 ? v[k] : unsigned(v[k]) >> (16 - kind.depth);
                put((i * int(v.size()) + int(k)) * kind.depth, kind.depth, value);
            }
        }
        // Each filter in turn, as encoders mix them.
        const int type = filter++ % 5;
        QByteArray f(bytes, 0);
        for (int k = 0; k < bytes; ++k) {
            const int a = k >= bpp ? uint8_t(raw[k - bpp]) : 0, b = uint8_t(previous[k]),
                      c = k >= bpp ? uint8_t(previous[k - bpp]) : 0;
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int predict[5] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
            f[k] = char(uint8_t(raw[k]) - predict[type]);
        }
        out += char(type);
        out += f;
        previous = raw;
    }
    return out;
}

struct Options {
    bool interlaced = false;
    int idatBytes = 97;          // the data cut into chunks this large
    QByteArray beforeData;       // chunks before the picture data
    bool brokenAdler = false;    // the stream's own checksum wrong, the chunks' right
    bool brokenHeader = false;   // the stream's header check wrong, the chunks' right
    bool wideWindow = false;     // the stream's header claims a window past 32 kB
};

QByteArray Png(const Kind& kind, int w, int h, const Options& o = {})
{
    QByteArray ihdr = Be32(uint32_t(w)) + Be32(uint32_t(h));
    ihdr += char(kind.depth);
    ihdr += char(kind.colour);
    ihdr += QByteArray("\0\0", 2);
    ihdr += char(o.interlaced ? 1 : 0);
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + o.beforeData;
    if (kind.colour == 3) {
        const int levels = PaletteLevels(kind.depth);
        QByteArray plte, trns;
        for (int i = 0; i < levels * levels * levels; ++i) {
            const int rgb[3] = {i / (levels * levels), i / levels % levels, i % levels};
            for (int c : rgb) plte += char(levels == 1 ? 128 : 40 + c * 200 / (levels - 1));
            trns += char(255 - i % 200);
        }
        png += Chunk("PLTE", plte);
        if (kind.transparency) png += Chunk("tRNS", trns);
    } else if (kind.transparency) {
        // The colour of the top left pixel becomes transparent.
        const Sample s = At(0, 0, w, h);
        const int shift = 16 - kind.depth;
        png += kind.colour == 0 ? Chunk("tRNS",
                                        QByteArray(1, char(((int(s.r) + s.g + s.b) / 3 >> shift) >> 8)) +
                                            QByteArray(1, char((int(s.r) + s.g + s.b) / 3 >> shift)))
                                : Chunk("tRNS", [&] {
                                      QByteArray k;
                                      for (uint16_t v : {s.r, s.g, s.b}) {
                                          k += char((v >> shift) >> 8);
                                          k += char(v >> shift);
                                      }
                                      return k;
                                  }());
    }
    QByteArray raw;
    int filter = 0;
    if (o.interlaced) {
        const int p[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& q : p) raw += PassRows(kind, w, h, q[0], q[1], q[2], q[3], filter);
    } else {
        raw = PassRows(kind, w, h, 0, 0, 1, 1, filter);
    }
    QByteArray z = qCompress(raw, 6).mid(4);   // qCompress prefixes the length
    if (o.brokenAdler) z[z.size() - 1] = char(z[z.size() - 1] ^ 1);
    if (o.brokenHeader) z[1] = char(z[1] ^ 1);
    if (o.wideWindow) {
        z[0] = char(0xF8);
        z[1] = char(uint8_t(z[1]) & 0xE0);
        while ((0xF8 * 256 + uint8_t(z[1])) % 31 != 0) z[1] = char(uint8_t(z[1]) + 1);
    }
    for (qsizetype at = 0; at < z.size(); at += o.idatBytes) png += Chunk("IDAT", z.mid(at, o.idatBytes));
    return png + Chunk("IEND", {});
}

// Every pixel of `cell` within `tolerance` of the general decoder's, alpha included, and on
// average within `mean`, but for a frame of one pixel where the general decoder's wider kernel
// reaches past the edge.
void ExpectNear(const qm::Bitmap& cell, const qm::Bitmap& general, int tolerance, double mean = 255)
{
    ASSERT_EQ(cell.Width(), general.Width());
    ASSERT_EQ(cell.Height(), general.Height());
    ASSERT_EQ(cell.HasAlpha(), general.HasAlpha());
    const int w = cell.Width(), h = cell.Height();
    const int edge = w > 4 && h > 4 ? 1 : 0;
    int worst = 0;
    double sum = 0;
    QPoint where;
    for (int y = edge; y < h - edge; ++y)
        for (int x = edge; x < w - edge; ++x) {
            const QRgb a = cell.Pixel(x, y), b = general.Pixel(x, y);
            int d =
                std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            if (cell.HasAlpha()) {
                const int alpha = std::abs(cell.AlphaLine(y)[x] - general.AlphaLine(y)[x]);
                // Where a pixel is (nearly) transparent its colour shows nothing.
                if (general.AlphaLine(y)[x] < 8) d = 0;
                d = std::max(d, alpha);
            }
            sum += d;
            if (d > worst) {
                worst = d;
                where = QPoint(x, y);
            }
        }
    EXPECT_LE(worst, tolerance) << "at " << where.x() << "," << where.y();
    if (w > 2 * edge && h > 2 * edge) {
        EXPECT_LE(sum / ((w - 2 * edge) * (h - 2 * edge)), mean);
    }
}

}   // namespace

TEST(PngCell, PlainPngsGiveTheGeneralDecodersSizeAndColours)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.png"));
    const QSize sizes[] = {{401, 299}, {123, 457}, {7, 5}, {1, 1}};
    const QSize boxes[] = {{240, 190}, {100, 100}, {4000, 4000}};
    for (const Kind& kind : kKinds)
        for (const bool interlaced : {false, true})
            for (const QSize& size : sizes) {
                Options o;
                o.interlaced = interlaced;
                WriteTextFile(file, Png(kind, size.width(), size.height(), o));
                for (const QSize& box : boxes) {
                    SCOPED_TRACE(testing::Message()
                                 << kind.name << (interlaced ? ", Adam7" : "") << ", " << size.width() << " x "
                                 << size.height() << " for " << box.width() << " x " << box.height());
                    qm::CellPicture cell;
                    ASSERT_TRUE(qm::DecodePlainPng(file, box.width(), box.height(), cell));
                    const General general = GeneralDecode(file, box.width(), box.height());
                    ASSERT_TRUE(general.ok);
                    EXPECT_EQ(cell.originalWidth, size.width());
                    EXPECT_EQ(cell.originalHeight, size.height());
                    // Its own size: the very pixels; fitted: the box average against Lanczos, whose
                    // lobes differ most at the hard steps of few levels and transparent keys.
                    const bool own = box.width() >= size.width() && box.height() >= size.height();
                    const bool steps = kind.depth < 8 || kind.colour == 3 || kind.transparency;
                    if (own) {
                        ExpectNear(cell.picture, general.picture, 0);
                    } else {
                        ExpectNear(cell.picture, general.picture, steps ? 40 : 6, steps ? 2.5 : 1.0);
                    }
                }
            }
}

TEST(PngCell, FilesThatAreNotPlainGetTheGeneralDecodersAnswer)
{
    QTemporaryDir dir;
    const Kind rgb{"RGB 8", 2, 8}, palette{"palette 8", 3, 8};
    const QByteArray plain = Png(rgb, 300, 200);
    const qsizetype iend = plain.size() - 12;
    auto flipped = [](QByteArray b, qsizetype at) {
        b[at] = char(b[at] ^ 0x40);
        return b;
    };
    // The first IDAT chunk's data starts after the signature, IHDR and its own header.
    const qsizetype data = 8 + 25 + 8;
    QByteArray exif = QByteArray("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
    Options exifOptions;
    exifOptions.beforeData = Chunk("eXIf", exif);
    Options adler;
    adler.brokenAdler = true;
    Options header;
    header.brokenHeader = true;
    Options wide;
    wide.wideWindow = true;
    Options unknownCritical;
    unknownCritical.beforeData = Chunk("ABCD", "x");
    // Rows one short and one too many: the same data under a header a row taller or shorter.
    auto withHeight = [&](int h) {
        QByteArray b = plain;
        const QByteArray ihdr = Chunk("IHDR", Be32(300) + Be32(uint32_t(h)) + QByteArray("\x08\x02\0\0\0", 5));
        return b.replace(8, ihdr.size(), ihdr);
    };
    QByteArray badIndex = Png(palette, 64, 48);
    {
        // A palette of 216 entries cut to 16: most indices point past it.
        const qsizetype at = badIndex.indexOf("PLTE") - 4;
        badIndex.replace(at, 12 + 648, Chunk("PLTE", QByteArray(48, '\x50')));
    }
    QByteArray noPalette = Png(palette, 64, 48);
    noPalette.remove(noPalette.indexOf("PLTE") - 4, 12 + 648);
    QByteArray badFilter = plain;
    {
        // A stored (uncompressed) stream whose row has filter type 7.
        const QByteArray raw = QByteArray(1, 7) + QByteArray(3, 0);
        const QByteArray z = qCompress(raw, 0).mid(4);
        badFilter = QByteArray("\x89PNG\r\n\x1a\n", 8) +
            Chunk("IHDR", Be32(1) + Be32(1) + QByteArray("\x08\x02\0\0\0", 5)) + Chunk("IDAT", z) + Chunk("IEND", {});
    }
    struct Case {
        const char* name;
        QByteArray content;
        bool plain;   // the PNG path reads it itself
    };
    const Case cases[] = {
        {"plain", plain, true},
        {"cut in the middle", plain.left(plain.size() / 2), false},
        {"cut after the header", plain.left(40), false},
        {"without its end chunk", plain.left(iend), false},
        {"a broken IDAT checksum", flipped(plain, data + 50), false},
        {"a broken header checksum", flipped(plain, 8 + 8 + 3), false},
        {"a broken stream checksum", Png(rgb, 300, 200, adler), false},
        {"a broken stream header", Png(rgb, 300, 200, header), false},
        {"a stream window past 32 kB", Png(rgb, 300, 200, wide), false},
        {"rows missing", withHeight(201), false},
        {"rows too many", withHeight(199), false},
        {"an Exif orientation", Png(rgb, 300, 200, exifOptions), false},
        {"an unknown critical chunk", Png(rgb, 300, 200, unknownCritical), false},
        {"a palette index past the palette", badIndex, false},
        {"no palette", noPalette, false},
        {"an unknown row filter", badFilter, false},
        {"no pixels", withHeight(0), false},
        {"too large", withHeight(1 << 30), false},
        {"only the signature", QByteArray("\x89PNG\r\n\x1a\n", 8), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Named as a JPEG too: the content decides.
        for (const char* name : {"f.png", "f.jpg"}) {
            const QString file = dir.filePath(QLatin1String(name));
            WriteTextFile(file, c.content);
            for (const QSize& box : {QSize(240, 190), QSize(784, 500)}) {
                qm::CellPicture own;
                EXPECT_EQ(qm::DecodePlainPng(file, box.width(), box.height(), own), c.plain);
                qm::CellPicture cell;
                const bool ok = qmtest::CellThroughFrontDoor(file, box.width(), box.height(), cell);
                const General general = GeneralDecode(file, box.width(), box.height());
                EXPECT_EQ(ok, general.ok);
                EXPECT_EQ(cell.picture.Width(), general.picture.Width());
                EXPECT_EQ(cell.picture.Height(), general.picture.Height());
                if (ok) ExpectNear(cell.picture, general.picture, 6);
            }
        }
    }
}

// The rows stream through: a 16-bit interlaced RGBA picture of 1200 x 1200 (11 MB whole,
// which the general decoder keeps of an Adam7 file) decodes for a tile in 8 MB, and gives
// its room back.
TEST(PngCell, AnInterlacedPictureStreamsWithinASmallBudget)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.png"));
    Options o;
    o.interlaced = true;
    o.idatBytes = 65536;
    WriteTextFile(file, Png({"RGBA 16", 6, 16}, 1200, 1200, o));
    qm::DecodeBudget budget(int64_t(8) << 20);
    qm::ScopedProcessBudget scope(budget);
    qm::CellPicture cell;
    ASSERT_TRUE(qm::DecodePlainPng(file, 240, 190, cell));
    EXPECT_EQ(cell.picture.Width(), 190);
    EXPECT_EQ(cell.picture.Height(), 190);
    EXPECT_TRUE(cell.picture.HasAlpha());
    EXPECT_EQ(budget.InUse(), 0);
}
