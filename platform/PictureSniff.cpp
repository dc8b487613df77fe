/*
 * Works out a picture's kind from its extension or its leading bytes, and measures some kinds from
 * fixed header offsets. SniffFileKind reads the head of a file and hands it to SniffPictureKind,
 * which tries signatures in a fixed order and then turns to PlausibleHeader for three more kinds.
 * PlausibleHeader is SimpleHeaderSize with the size thrown away, so changing a header check there
 * also changes what is recognised by content.
 */
#include "platform/PictureSniff.h"

#include "platform/FileNames.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// The length is passed in because several signatures contain zero bytes, where strlen would stop
// early. The size test runs first and keeps memcmp inside the data: 4 bytes at offset 8 need n >=
// 12.
bool StartsWith(const uint8_t* d, size_t n, const char* sig, size_t len, size_t at = 0)
{
    return n >= at + len && std::memcmp(d + at, sig, len) == 0;
}

// Numbers are put together byte by byte, so neither alignment nor the host's byte order matters.
// The bytes 34 12 (hex) give 0x1234 from Le16 and 0x3412 from Be16.
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | uint32_t(p[1]); }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads four bytes with no length check of its own; the caller must have made sure they exist.
bool HeifBrand(const uint8_t* b)
{
    static const char* const brands[] = {"heic", "heix", "hevc", "hevx", "heim",
                                         "heis", "mif1", "msf1", "avif", "avis"};
    for (const char* brand : brands)
        if (std::memcmp(b, brand, 4) == 0) return true;
    return false;
}

}   // namespace

PictureKind KindForExtension(const QString& extension)
{
    // Only the extension is lowered, so new table entries must be written in lower case to match.
    const QString e = extension.toLower();
    struct Entry {
        const char* ext;
        PictureKind kind;
    };
    // The registered extensions plus a few common ones whose content libvips also reads.
    static const Entry table[] = {
        {"jpg", PictureKind::Jpeg},
        {"jpeg", PictureKind::Jpeg},
        {"jpe", PictureKind::Jpeg},
        {"png", PictureKind::Png},
        {"gif", PictureKind::Gif},
        {"tif", PictureKind::Tiff},
        {"tiff", PictureKind::Tiff},
        {"fax", PictureKind::Tiff},
        {"g3n", PictureKind::Tiff},
        {"g3f", PictureKind::Tiff},
        {"webp", PictureKind::WebP},
        {"heic", PictureKind::Heif},
        {"heif", PictureKind::Heif},
        {"avif", PictureKind::Heif},
        {"pxm", PictureKind::Ppm},
        {"ppm", PictureKind::Ppm},
        {"pgm", PictureKind::Ppm},
        {"pbm", PictureKind::Ppm},
        {"pnm", PictureKind::Ppm},
        {"jp2", PictureKind::Jp2},
        {"j2k", PictureKind::Jp2},
        {"jpc", PictureKind::Jp2},
        {"j2c", PictureKind::Jp2},
        {"bmp", PictureKind::Bmp},
        {"dib", PictureKind::Bmp},
        {"rle", PictureKind::Bmp},
        {"pcx", PictureKind::Pcx},
        {"tga", PictureKind::Tga},
        {"targa", PictureKind::Tga},
        {"vda", PictureKind::Tga},
        {"icb", PictureKind::Tga},
        {"vst", PictureKind::Tga},
        {"pix", PictureKind::Tga},
        {"psd", PictureKind::Psd},
        {"jxl", PictureKind::Jxl},
        // Camera raw files, read through LibRaw.
        {"cr2", PictureKind::Raw},
        {"cr3", PictureKind::Raw},
        {"nef", PictureKind::Raw},
        {"arw", PictureKind::Raw},
        {"dng", PictureKind::Raw},
        {"orf", PictureKind::Raw},
        {"rw2", PictureKind::Raw},
        {"raf", PictureKind::Raw},
        {"pef", PictureKind::Raw},
    };
    for (const Entry& entry : table)
        if (e == QLatin1String(entry.ext)) return entry.kind;
    return PictureKind::Unknown;
}

PictureKind SniffPictureKind(const uint8_t* d, size_t n)
{
    if (!d) return PictureKind::Unknown;
    if (StartsWith(d, n, "\xFF\xD8\xFF", 3)) return PictureKind::Jpeg;
    // Raw files that say what they are before their TIFF header (or have none): Canon CR2
    // and CR3, Fujifilm, Olympus and Panasonic. DNG, NEF, ARW and PEF are plain TIFFs at the
    // start and are read as such when their extension does not name them.
    if ((StartsWith(d, n, "II*\0", 4) && StartsWith(d, n, "CR\x02\0", 4, 8)) ||
        (StartsWith(d, n, "ftyp", 4, 4) && StartsWith(d, n, "crx ", 4, 8)) ||
        StartsWith(d, n, "FUJIFILMCCD-RAW ", 16) || StartsWith(d, n, "IIRO\x08\0", 6) ||
        StartsWith(d, n, "IIRS\x08\0", 6) || StartsWith(d, n, "MMOR\0\0", 6) || StartsWith(d, n, "IIU\0\x08\0\0\0", 8))
        return PictureKind::Raw;
    if (StartsWith(d, n, "\x89PNG\r\n\x1A\n", 8)) return PictureKind::Png;
    if (StartsWith(d, n, "GIF87a", 6) || StartsWith(d, n, "GIF89a", 6)) return PictureKind::Gif;
    // CR2 files also begin with "II*\0", so the raw test has to stay above this one or they would
    // come back as Tiff. The forms with "+" are BigTIFF.
    if (StartsWith(d, n, "II*\0", 4) || StartsWith(d, n, "MM\0*", 4) || StartsWith(d, n, "II+\0", 4) ||
        StartsWith(d, n, "MM\0+", 4))
        return PictureKind::Tiff;
    if (StartsWith(d, n, "RIFF", 4) && StartsWith(d, n, "WEBP", 4, 8)) return PictureKind::WebP;
    // ISO media files are also videos: only the still-image brands count.
    if (StartsWith(d, n, "ftyp", 4, 4) && n >= 12 && HeifBrand(d + 8)) return PictureKind::Heif;
    // The white space after the type character is part of the match: "P6\n" passes, "P65" does
    // not.
    if (n >= 3 && d[0] == 'P' && ((d[1] >= '1' && d[1] <= '6') || d[1] == 'F' || d[1] == 'f') && IsSpace(d[2]))
        return PictureKind::Ppm;
    // Both this format and JPEG XL come either in a box container, with a 12-byte signature, or as
    // a bare codestream with a short marker, so each gets two tests.
    if (StartsWith(d, n, "\0\0\0\x0CjP  \r\n\x87\n", 12) || StartsWith(d, n, "\xFF\x4F\xFF\x51", 4))
        return PictureKind::Jp2;
    if (StartsWith(d, n, "\xFF\x0A", 2) || StartsWith(d, n, "\0\0\0\x0CJXL \r\n\x87\n", 12)) return PictureKind::Jxl;
    // BMP starts with just two letters and PCX with one byte, too little to go by, so the other
    // header fields must agree as well.
    for (PictureKind k : {PictureKind::Bmp, PictureKind::Psd, PictureKind::Pcx})
        if (PlausibleHeader(k, d, n)) return k;
    return PictureKind::Unknown;
}

bool PlausibleHeader(PictureKind kind, const uint8_t* d, size_t n) { return SimpleHeaderSize(kind, d, n).has_value(); }

// Each case checks n before it reads its offsets. The longest needs 26 bytes, so a head of
// kSniffBytes is enough for all of them.
std::optional<PictureSize> SimpleHeaderSize(PictureKind kind, const uint8_t* d, size_t n)
{
    if (!d) return std::nullopt;
    PictureSize s;
    switch (kind) {
    case PictureKind::Bmp: {
        if (!StartsWith(d, n, "BM", 2) || n < 26) return std::nullopt;
        const uint32_t dib = Le32(d + 14);
        // The header's own length selects the layout: 12 means unsigned 16-bit sides at 18 and 20,
        // the longer ones signed 32-bit sides at 18 and 22.
        if (dib == 12) {
            s.width = Le16(d + 18);
            s.height = Le16(d + 20);
        } else if (dib == 40 || dib == 52 || dib == 56 || dib == 64 || dib == 108 || dib == 124) {
            s.width = int32_t(Le32(d + 18));
            s.height = int32_t(Le32(d + 22));
            // The value is already 64-bit, so even -2147483648 can be negated without overflow. A
            // negative width is not flipped and is refused at the end.
            if (s.height < 0) s.height = -s.height;   // top-down rows
        } else {
            return std::nullopt;
        }
        break;
    }
    case PictureKind::Psd: {
        if (!StartsWith(d, n, "8BPS", 4) || n < 26) return std::nullopt;
        const uint32_t version = Be16(d + 4);
        if (version != 1 && version != 2) return std::nullopt;
        // Height is stored before width here, both big-endian.
        s.height = Be32(d + 14);
        s.width = Be32(d + 18);
        break;
    }
    case PictureKind::Pcx: {
        if (n < 12 || d[0] != 0x0A || d[2] != 1) return std::nullopt;
        if (d[1] != 0 && d[1] != 2 && d[1] != 3 && d[1] != 4 && d[1] != 5) return std::nullopt;
        if (d[3] != 1 && d[3] != 2 && d[3] != 4 && d[3] != 8) return std::nullopt;
        // The header holds inclusive corners, not a size: left 0 and right 639 give 639 - 0 + 1 =
        // 640. Inverted corners give zero or less, which the signed 64-bit arithmetic preserves
        // for the final test.
        s.width = int64_t(Le16(d + 8)) - int64_t(Le16(d + 4)) + 1;
        s.height = int64_t(Le16(d + 10)) - int64_t(Le16(d + 6)) + 1;
        break;
    }
    case PictureKind::Png: {
        // The IHDR chunk always comes first, right after the signature.
        if (!StartsWith(d, n, "\x89PNG\r\n\x1A\n", 8) || !StartsWith(d, n, "IHDR", 4, 12) || n < 24)
            return std::nullopt;
        // Eight signature bytes, then the chunk's length and type, put the start of its data at
        // 16.
        s.width = Be32(d + 16);
        s.height = Be32(d + 20);
        break;
    }
    case PictureKind::Tga: {
        // With no signature to look for, the ranges of these fields are the whole test.
        if (n < 18) return std::nullopt;
        const uint8_t mapType = d[1], type = d[2], depth = d[16];
        if (mapType > 1) return std::nullopt;
        if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return std::nullopt;
        // Types 1 and 9 are colour-mapped, plain and run-length coded, so they make no sense
        // without a map.
        if ((type == 1 || type == 9) && mapType != 1) return std::nullopt;
        if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return std::nullopt;
        s.width = Le16(d + 12);
        s.height = Le16(d + 14);
        break;
    }
    default:
        return std::nullopt;
    }
    // Shared by all the cases: a size that is returned has both sides at least 1.
    if (s.width <= 0 || s.height <= 0) return std::nullopt;
    return s;
}

// Png is not among these although SimpleHeaderSize measures it, so a measurable header does not
// imply this decoder.
bool DecodedByMagick(PictureKind kind)
{
    return kind == PictureKind::Bmp || kind == PictureKind::Pcx || kind == PictureKind::Tga || kind == PictureKind::Psd;
}

QString KindName(PictureKind kind)
{
    // Without a default label, a compiler that warns about unhandled enumerators can point out a
    // new kind that has no name here.
    switch (kind) {
    case PictureKind::Jpeg:
        return QStringLiteral("jpeg");
    case PictureKind::Png:
        return QStringLiteral("png");
    case PictureKind::Gif:
        return QStringLiteral("gif");
    case PictureKind::Tiff:
        return QStringLiteral("tiff");
    case PictureKind::WebP:
        return QStringLiteral("webp");
    case PictureKind::Heif:
        return QStringLiteral("heif");
    case PictureKind::Ppm:
        return QStringLiteral("ppm");
    case PictureKind::Jp2:
        return QStringLiteral("jp2");
    case PictureKind::Bmp:
        return QStringLiteral("bmp");
    case PictureKind::Pcx:
        return QStringLiteral("pcx");
    case PictureKind::Tga:
        return QStringLiteral("tga");
    case PictureKind::Psd:
        return QStringLiteral("psd");
    case PictureKind::Jxl:
        return QStringLiteral("jxl");
    case PictureKind::Raw:
        return QStringLiteral("raw");
    case PictureKind::Unknown:
        break;
    }
    return QString();
}

PictureKind SniffFileKind(const QString& path)
{
    // Non-blocking, so that a FIFO or a device that appeared under the name cannot stall the
    // caller; a regular file then reads as usual.
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return PictureKind::Unknown;
    uint8_t head[kSniffBytes];
    struct stat st { };
    // Stays -1 unless the descriptor is a regular file. Testing the open descriptor, not the path,
    // ensures that the file checked is the one read.
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    // A short file fills only part of head, so just the n bytes read are passed on. An empty file
    // or a failed read gives Unknown.
    return n > 0 ? SniffPictureKind(head, size_t(n)) : PictureKind::Unknown;
}

}   // namespace qm
