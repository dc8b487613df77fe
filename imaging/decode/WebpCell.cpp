/*
 * Decodes a still WebP to the size that fits a cell, feeding libwebp's incremental decoder one
 * piece of the file at a time. DecodePlainWebp matches the file's head and passes the descriptor
 * to Decode, which checks the header, looks up the Exif orientation by walking the chunks and
 * works out the fitted size. libwebp scales the picture as it is stored, so the fitted sides are
 * swapped for a quarter turn and the finished picture is turned last. The memory is admitted by
 * the decode budget before the output is allocated.
 */
#include "imaging/decode/WebpCell.h"

#include "imaging/OrientationTurn.h"
#include "imaging/decode/PlainFile.h"
#include "platform/DecodeBudget.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <webp/decode.h>

namespace qm {

namespace {

// libwebp's state and rows, and the piece of the file being read.
constexpr int64_t kFixedBytes = 2 << 20;
constexpr size_t kReadBytes = 256 * 1024;
// An Exif block larger than this is not read (the general decoder decides).
constexpr uint32_t kMaxExifBytes = 1 << 20;
constexpr uint8_t kFlagExif = 0x08;

uint32_t Le32(const uint8_t* p)
{
    // Widened before the shift, so a top byte of 128 or more does not run into an int's sign bit.
    // Bytes 10, 1, 0, 0 give 266 whatever the machine's own order.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ReadAt(int fd, uint8_t* to, size_t n, off_t at)
{
    size_t got = 0;
    // pread may return fewer bytes than asked, so the loop goes on from what it has. An
    // interrupted call is repeated; the end of the file before n bytes is a failure.
    while (got < n) {
        const ssize_t k = ::pread(fd, to + got, n - got, at + off_t(got));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        got += size_t(k);
    }
    return true;
}

// The orientation an Exif block (a TIFF header and its first directory, perhaps after
// "Exif\0\0") asks for: 1 when it names none, 0 when it cannot be read.
int TiffOrientation(const uint8_t* d, size_t n)
{
    if (n >= 6 && std::memcmp(d, "Exif\0\0", 6) == 0) {
        // Offsets in the block count from the TIFF header, so the prefix has to go before they are
        // used.
        d += 6;
        n -= 6;
    }
    if (n < 8) return 0;
    const bool le = d[0] == 'I' && d[1] == 'I';
    if (!le && !(d[0] == 'M' && d[1] == 'M')) return 0;
    auto u16 = [&](size_t at) -> unsigned { return le ? d[at] | d[at + 1] << 8 : d[at] << 8 | d[at + 1]; };
    auto u32 = [&](size_t at) -> size_t {
        return le ? size_t(d[at]) | size_t(d[at + 1]) << 8 | size_t(d[at + 2]) << 16 | size_t(d[at + 3]) << 24
                  : size_t(d[at]) << 24 | size_t(d[at + 1]) << 16 | size_t(d[at + 2]) << 8 | size_t(d[at + 3]);
    };
    const size_t ifd = u32(4);
    // Tested in this order so that n - ifd cannot wrap: an offset past the block is refused before
    // the subtraction.
    if (ifd > n || n - ifd < 2) return 0;
    const unsigned entries = u16(ifd);
    for (unsigned e = 0; e < entries; ++e) {
        // Entries of 12 bytes follow a 2-byte count: with the directory at 8, entry 1 starts at 8
        // + 2 + 12 = 22.
        const size_t at = ifd + 2 + size_t(e) * 12;
        if (at + 12 > n) return 0;
        // The value lies 8 bytes into the entry, after tag, type and count. It is returned as
        // found, even outside 1 to 8; Decode refuses such values.
        if (u16(at) == 0x0112) return int(u16(at + 8));
    }
    return 1;
}

// The file's chunks walked by their headers: its orientation (1 without an Exif block, 0 when
// one cannot be read).
int Orientation(int fd, off_t fileSize)
{
    uint8_t head[18];
    bool exif = false;
    off_t exifAt = -1;
    uint32_t exifBytes = 0;
    // The chunks begin after the 12-byte RIFF header. The cap on their number bounds the reads
    // that a file of tiny or empty chunks can cost.
    off_t at = 12;
    for (int chunks = 0; at + 8 <= fileSize && chunks < 4096; ++chunks) {
        if (!ReadAt(fd, head, 8, at)) return 0;
        const uint32_t length = Le32(head + 4);
        if (std::memcmp(head, "VP8X", 4) == 0) {
            if (length < 10 || !ReadAt(fd, head + 8, 1, at + 8)) return 0;
            exif = (head[8] & kFlagExif) != 0;
        } else if (std::memcmp(head, "EXIF", 4) == 0 && exifAt < 0) {
            exifAt = at + 8;
            exifBytes = length;
        }
        // Chunks are padded to an even length that the length field leaves out: a length of 5
        // moves on by 8 + 5 + 1 = 14.
        at += 8 + off_t(length) + off_t(length & 1);
    }
    if (!exif) return 1;   // an Exif chunk the header does not announce is not read either
    // A block that is announced but absent, too large or running past the end gives 0, so the
    // picture is not shown with a guessed orientation.
    if (exifAt < 0 || exifBytes > kMaxExifBytes || exifAt + off_t(exifBytes) > fileSize) return 0;
    std::vector<uint8_t> block(exifBytes);
    if (!ReadAt(fd, block.data(), exifBytes, exifAt)) return 0;
    return TiffOrientation(block.data(), block.size());
}

// The small subtraction keeps a product just above a whole number from gaining a pixel: at 0.1,
// 1000 gives 100 and 1001 gives 101. A very thin picture keeps at least one pixel.
int FitSide(int side, double scale) { return std::max(1, int(std::ceil(double(side) * scale - 1e-6))); }

struct DecoderDeleter {
    void operator()(WebPIDecoder* d) const { WebPIDelete(d); }
};

bool Decode(int fd, int boxW, int boxH, CellPicture& out)
{
    if (boxW < 1 || boxH < 1) return false;
    struct stat st { };
    if (::fstat(fd, &st) != 0) return false;
    std::vector<uint8_t> piece(kReadBytes);
    const size_t first = size_t(std::min<off_t>(st.st_size, off_t(kReadBytes)));
    if (first < 30 || !ReadAt(fd, piece.data(), first, 0)) return false;
    // The RIFF size leaves out the first 8 bytes. The sum is made in 64 bits, so a size near the
    // 32-bit limit cannot wrap to a small one.
    if (Le32(piece.data() + 4) + uint64_t(8) > uint64_t(st.st_size)) return false;   // cut short
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(piece.data(), first, &config.input) != VP8_STATUS_OK)
        return false;
    const WebPBitstreamFeatures& f = config.input;
    if (f.has_animation || f.width <= 0 || f.height <= 0 || int64_t(f.width) * f.height > kMaxPixels) return false;
    const int orientation = Orientation(fd, st.st_size);
    if (orientation < 1 || orientation > 8) return false;

    // Fitted upright, decoded as stored, turned last.
    const bool swap = orientation >= 5;
    // Stored 4000 x 3000 with orientation 6 and a box of 300 x 400: upright it is 3000 x 4000, the
    // scale is 0.1 and the fit 300 x 400, so libwebp is asked for 400 x 300.
    const int uw = swap ? f.height : f.width, uh = swap ? f.width : f.height;
    const double scale = std::min({1.0, double(boxW) / uw, double(boxH) / uh});
    const int fitUW = FitSide(uw, scale), fitUH = FitSide(uh, scale);
    if (fitUW == uw && fitUH == uh) return false;   // its own size: nothing to gain
    const int fitW = swap ? fitUH : fitUW, fitH = swap ? fitUW : fitUH;

    const bool alpha = f.has_alpha != 0;
    // A lossless picture is decoded whole by libwebp before it is scaled.
    const int64_t whole = f.format == 2 ? int64_t(f.width) * f.height * 4 : int64_t(f.width) * 64;
    // Eight bytes a fitted pixel cover the case with alpha: 3 for the RGB picture, 4 for the RGBA
    // buffer and 1 for the alpha plane.
    DecodeAdmission admission = DecodeBudget::Process().Admit(kFixedBytes + whole + int64_t(fitW) * fitH * 8);
    if (!admission.Admitted()) return false;

    // libwebp writes straight into this bitmap or into `rgba`, so both are declared before the
    // decoder and outlive it.
    Bitmap picture;
    picture.Allocate(fitW, fitH);
    std::vector<uint8_t> rgba;
    config.options.use_scaling = 1;
    config.options.scaled_width = fitW;
    config.options.scaled_height = fitH;
    // Its loop filter on a thread of its own, as the general decoder has it: a third faster.
    config.options.use_threads = 1;
    config.output.is_external_memory = 1;
    if (alpha) {
        rgba.resize(size_t(fitW) * fitH * 4);
        config.output.colorspace = MODE_RGBA;
        config.output.u.RGBA.rgba = rgba.data();
        config.output.u.RGBA.stride = fitW * 4;
        config.output.u.RGBA.size = rgba.size();
    } else {
        config.output.colorspace = MODE_RGB;
        config.output.u.RGBA.rgba = picture.ScanLine(0);
        config.output.u.RGBA.stride = picture.RowStride();
        config.output.u.RGBA.size = size_t(picture.RowStride()) * size_t(fitH);
    }
    std::unique_ptr<WebPIDecoder, DecoderDeleter> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder) return false;
    // WebPIAppend keeps its own copy of the bytes, which is why `piece` can be refilled for the
    // next call. SUSPENDED means that it wants more.
    VP8StatusCode status = WebPIAppend(decoder.get(), piece.data(), first);
    for (off_t at = off_t(first); status == VP8_STATUS_SUSPENDED && at < st.st_size;) {
        const size_t n = size_t(std::min<off_t>(st.st_size - at, off_t(kReadBytes)));
        if (!ReadAt(fd, piece.data(), n, at)) return false;
        at += off_t(n);
        status = WebPIAppend(decoder.get(), piece.data(), n);
    }
    if (status != VP8_STATUS_OK) return false;   // broken or cut short: the general decoder says why
    decoder.reset();
    if (alpha) {
        // The bitmap keeps colour and alpha in separate planes, so the interleaved RGBA rows are
        // split here.
        picture.AllocateAlpha(255);
        for (int y = 0; y < fitH; ++y) {
            const uint8_t* p = rgba.data() + size_t(y) * size_t(fitW) * 4;
            uint8_t* rgb = picture.ScanLine(y);
            uint8_t* a = picture.AlphaLine(y);
            for (int x = 0; x < fitW; ++x, p += 4) {
                std::memcpy(rgb + 3 * size_t(x), p, 3);
                a[x] = p[3];
            }
        }
    }
    out.picture = orientation != 1 ? TurnByOrientation(picture, orientation) : std::move(picture);
    // The upright size, to match the turned picture, not the size in the WebP header.
    out.originalWidth = uw;
    out.originalHeight = uh;
    return true;
}

}   // namespace

bool DecodePlainWebp(const QString& path, int boxWidth, int boxHeight, CellPicture& out)
{
    // Bytes 4 to 7 hold the RIFF size and are not compared here; Decode checks them against the
    // file's length.
    const auto webp = [](const uint8_t* head) {
        return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
    };
    return DecodeRegularFile(
        path, 12, webp, [&](int fd, CellPicture& decoded) { return Decode(fd, boxWidth, boxHeight, decoded); }, out);
}

}   // namespace qm
