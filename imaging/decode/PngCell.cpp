#include "imaging/decode/PngCell.h"

#include "imaging/RowFit.h"
#include "imaging/decode/PlainFile.h"

#include "platform/DecodeBudget.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace qm {

namespace {

// The file is read, and inflated, this much at a time: large enough that the inflater's fast
// loop runs nearly all the time, small enough that a sheet's threads each keep under a megabyte.
constexpr size_t kReadBytes = 256 * 1024;
constexpr size_t kInflateBytes = 256 * 1024;
// The inflater's state and window, the tables, the taps.
constexpr int64_t kFixedBytes = 1 << 20;
// libpng refuses wider or taller pictures by default; the general decoder says so.
constexpr uint32_t kMaxSide = 1000000;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t ChunkType(const char* name) { return Be32(reinterpret_cast<const uint8_t*>(name)); }

// The file, read in pieces.
class Input {
public:
    explicit Input(int fd) : fd_(fd), buffer_(kReadBytes) { }
    // At least n (at most kReadBytes) bytes at Data(); false when the file ends before.
    bool Need(size_t n)
    {
        if (end_ - pos_ >= n) return true;
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        while (end_ < n) {
            const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            end_ += size_t(got);
        }
        return true;
    }
    const uint8_t* Data() const { return buffer_.data() + pos_; }
    size_t Available() const { return end_ - pos_; }
    void Consume(size_t n) { pos_ += n; }
    // Passes over n bytes; a chunk that runs past the end is found by the next Need.
    bool Skip(uint64_t n)
    {
        const size_t here = size_t(std::min<uint64_t>(n, Available()));
        pos_ += here;
        n -= here;
        return n == 0 || ::lseek(fd_, off_t(n), SEEK_CUR) >= 0;
    }

private:
    int fd_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0, end_ = 0;
};

struct Header {
    uint32_t width = 0, height = 0;
    int depth = 0;
    int colour = 0;   // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    bool interlaced = false;
    int samples = 1;   // a pixel's samples as stored
    int bitsPerPixel = 0;
};

bool ParseHeader(const uint8_t* d, Header& h)
{
    h.width = Be32(d);
    h.height = Be32(d + 4);
    h.depth = d[8];
    h.colour = d[9];
    if (d[10] != 0 || d[11] != 0 || d[12] > 1) return false;   // compression, filter, interlace method
    h.interlaced = d[12] == 1;
    if (h.width == 0 || h.height == 0 || h.width > kMaxSide || h.height > kMaxSide ||
        int64_t(h.width) * h.height > kMaxPixels)
        return false;
    const int depth = h.depth;
    switch (h.colour) {
    case 0:
        h.samples = 1;
        if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return false;
        break;
    case 3:
        h.samples = 1;
        if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return false;
        break;
    case 2:
    case 4:
    case 6:
        h.samples = h.colour == 2 ? 3 : h.colour == 4 ? 2 : 4;
        if (depth != 8 && depth != 16) return false;
        break;
    default:
        return false;
    }
    h.bitsPerPixel = h.samples * depth;
    return true;
}

// Adam7's passes: where each starts and how far apart its pixels are; one pass when not
// interlaced.
struct Pass {
    uint32_t x0, y0, dx, dy;
};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass kWhole = {0, 0, 1, 1};

uint32_t PassSide(uint32_t side, uint32_t start, uint32_t step)
{
    return side > start ? (side - start + step - 1) / step : 0;
}
size_t RowBytes(uint32_t width, int bitsPerPixel) { return 1 + size_t((uint64_t(width) * bitsPerPixel + 7) / 8); }

// Undoes a row's filter in place; `prev` is the previous row of the pass, unfiltered (zeros
// for a pass's first row). Both start with the filter byte.
bool Unfilter(uint8_t* row, const uint8_t* prev, size_t length, size_t bpp)
{
    uint8_t* p = row + 1;
    const uint8_t* q = prev + 1;
    switch (row[0]) {
    case 0:
        return true;
    case 1:
        for (size_t i = bpp; i < length; ++i) p[i] = uint8_t(p[i] + p[i - bpp]);
        return true;
    case 2:
        for (size_t i = 0; i < length; ++i) p[i] = uint8_t(p[i] + q[i]);
        return true;
    case 3:
        for (size_t i = 0; i < std::min(bpp, length); ++i) p[i] = uint8_t(p[i] + (q[i] >> 1));
        for (size_t i = bpp; i < length; ++i) p[i] = uint8_t(p[i] + ((p[i - bpp] + q[i]) >> 1));
        return true;
    case 4:
        for (size_t i = 0; i < std::min(bpp, length); ++i) p[i] = uint8_t(p[i] + q[i]);
        for (size_t i = bpp; i < length; ++i) {
            const int a = p[i - bpp], b = q[i], c = q[i - bpp];
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            p[i] = uint8_t(p[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        }
        return true;
    default:
        return false;   // libpng refuses the row
    }
}

struct Palette {
    uint8_t rgba[256][4] = {};
    int entries = 0;
};

// The picture being made: rows come in (a pass's rows, in order), made 8-bit, and are
// averaged into the fitted picture.
class Builder {
public:
    Builder(const Header& h, int fitW, int fitH, bool alpha, const Palette& palette, bool hasKey, const uint16_t key[3])
        : h_(h), palette_(palette), hasKey_(hasKey), fit_(int(h.width), int(h.height), fitW, fitH, alpha, h.interlaced)
    {
        std::copy(key, key + 3, key_);
        if (h.colour == 2) direct_ = h.depth == 8 ? RowFit::Layout::Rgb8 : RowFit::Layout::Rgb16;
        if (h.colour == 0 && h.depth >= 8) direct_ = h.depth == 8 ? RowFit::Layout::Grey8 : RowFit::Layout::Grey16;
        if (!fit_.TakesRows() || direct_ == RowFit::Layout::Rgba8) rgba_.resize(size_t(h.width) * 4);
    }

    // One unfiltered row of `count` pixels: picture row y, pixels from x0 every dx.
    // False when a palette index has no entry (libpng's warning: the general decoder decides).
    bool AddRow(const uint8_t* data, uint32_t y, uint32_t x0, uint32_t dx, uint32_t count)
    {
        if (fit_.TakesRows() && direct_ != RowFit::Layout::Rgba8) {
            fit_.AddRow(data, int(y), direct_);
            return true;
        }
        if (!ToRgba(data, count)) return false;
        if (fit_.TakesRows()) fit_.AddRow(rgba_.data(), int(y), RowFit::Layout::Rgba8);
        else fit_.AddPixels(rgba_.data(), y, x0, dx, count);
        return true;
    }

    Bitmap Finish() { return fit_.Finish(); }

private:
    // The row as 8-bit RGBA: 16-bit samples by their high byte and low depths stretched to
    // 0-255, as the general decoder reads them; tRNS made alpha.
    bool ToRgba(const uint8_t* d, uint32_t count)
    {
        uint8_t* o = rgba_.data();
        const int depth = h_.depth;
        auto packed = [&](uint32_t i) -> unsigned {
            const uint32_t bit = i * uint32_t(depth);
            return (d[bit >> 3] >> (8 - depth - int(bit & 7))) & ((1u << depth) - 1);
        };
        switch (h_.colour) {
        case 0: {
            const unsigned scale = depth == 1 ? 255 : depth == 2 ? 85 : depth == 4 ? 17 : 1;
            for (uint32_t i = 0; i < count; ++i, o += 4) {
                unsigned v, g;
                if (depth == 16) {
                    v = unsigned(d[2 * i]) << 8 | d[2 * i + 1];
                    g = d[2 * i];
                } else {
                    v = depth == 8 ? d[i] : packed(i);
                    g = v * scale;
                }
                o[0] = o[1] = o[2] = uint8_t(g);
                o[3] = hasKey_ && v == key_[0] ? 0 : 255;
            }
            return true;
        }
        case 2:
            for (uint32_t i = 0; i < count; ++i, o += 4) {
                bool keyed;
                if (depth == 16) {
                    const uint8_t* p = d + 6 * size_t(i);
                    o[0] = p[0];
                    o[1] = p[2];
                    o[2] = p[4];
                    keyed = (unsigned(p[0]) << 8 | p[1]) == key_[0] && (unsigned(p[2]) << 8 | p[3]) == key_[1] &&
                        (unsigned(p[4]) << 8 | p[5]) == key_[2];
                } else {
                    const uint8_t* p = d + 3 * size_t(i);
                    o[0] = p[0];
                    o[1] = p[1];
                    o[2] = p[2];
                    keyed = p[0] == key_[0] && p[1] == key_[1] && p[2] == key_[2];
                }
                o[3] = hasKey_ && keyed ? 0 : 255;
            }
            return true;
        case 3:
            for (uint32_t i = 0; i < count; ++i, o += 4) {
                const unsigned index = depth == 8 ? d[i] : packed(i);
                if (int(index) >= palette_.entries) return false;
                std::memcpy(o, palette_.rgba[index], 4);
            }
            return true;
        case 4:
            for (uint32_t i = 0; i < count; ++i, o += 4) {
                const uint8_t* p = d + (depth == 16 ? 4 : 2) * size_t(i);
                o[0] = o[1] = o[2] = p[0];
                o[3] = p[depth == 16 ? 2 : 1];
            }
            return true;
        case 6:
            for (uint32_t i = 0; i < count; ++i, o += 4) {
                const uint8_t* p = d + (depth == 16 ? 8 : 4) * size_t(i);
                const int s = depth == 16 ? 2 : 1;
                o[0] = p[0];
                o[1] = p[s];
                o[2] = p[2 * s];
                o[3] = p[3 * s];
            }
            return true;
        default:
            return false;
        }
    }

    Header h_;
    const Palette& palette_;
    bool hasKey_;
    uint16_t key_[3] = {0, 0, 0};
    RowFit fit_;
    RowFit::Layout direct_ = RowFit::Layout::Rgba8;   // rows the fit takes as they are
    std::vector<uint8_t> rgba_;
};

// The zlib stream of the IDAT chunks, inflated a piece at a time by ISA-L (about twice as
// fast as zlib on photos; the stream's Adler-32 checked too); its rows unfiltered in place
// and handed to the builder.
class Rows {
public:
    Rows(const Header& h, Builder& builder) : h_(h), builder_(builder), z_(std::make_unique<inflate_state>())
    {
        size_t widest = 0;
        for (const Pass& p : Passes())
            widest = std::max(widest, RowBytes(PassSide(h.width, p.x0, p.dx), h.bitsPerPixel));
        window_.resize(std::max(kInflateBytes, 2 * widest));
        previous_.resize(widest);
        zeros_.assign(widest, 0);
        bpp_ = size_t(std::max(1, h.bitsPerPixel / 8));
        isal_inflate_init(z_.get());
        z_->crc_flag = ISAL_ZLIB;
        NextPass();
    }

    // The next piece of the IDAT data; false when the stream is broken or holds more than
    // the picture.
    bool Feed(const uint8_t* data, size_t n)
    {
        if (ended_) return n == 0;   // nothing may follow the stream
        if (!started_ && n > 0) {
            // zlib (and so libpng) refuses a window past 32 kB, which ISA-L would take.
            if ((data[0] & 0x0F) != 8 || (data[0] >> 4) > 7) return false;
            started_ = true;
        }
        z_->next_in = const_cast<uint8_t*>(data);
        z_->avail_in = uint32_t(n);
        return Inflate();
    }

    // What the inflater still holds once the data ended.
    bool Drain()
    {
        static uint8_t none = 0;
        if (ended_) return true;
        z_->next_in = &none;
        z_->avail_in = 0;
        return Inflate();
    }

    // Every row came, and the stream ended with its checksum right.
    bool Complete() const { return done_ && ended_; }

private:
    bool Inflate()
    {
        for (;;) {
            z_->next_out = window_.data() + have_;
            z_->avail_out = uint32_t(window_.size() - have_);
            const int ret = isal_inflate(z_.get());
            const size_t made = window_.size() - have_ - z_->avail_out;
            if (made > 0) {
                have_ += made;
                if (!TakeRows()) return false;
            }
            if (ret != ISAL_DECOMP_OK && ret != ISAL_END_INPUT && ret != ISAL_OUT_OVERFLOW) return false;
            if (z_->block_state == ISAL_BLOCK_FINISH) {
                ended_ = true;
                return z_->avail_in == 0;
            }
            if (z_->avail_out > 0 && (z_->avail_in == 0 || made == 0)) return z_->avail_in == 0;
        }
    }

    static std::vector<Pass> PassesOf(bool interlaced)
    {
        return interlaced ? std::vector<Pass>(std::begin(kAdam7), std::end(kAdam7)) : std::vector<Pass>{kWhole};
    }
    std::vector<Pass> Passes() const { return PassesOf(h_.interlaced); }

    void NextPass()
    {
        const std::vector<Pass> passes = Passes();
        previousRow_ = nullptr;
        while (++pass_ < int(passes.size())) {
            const Pass& p = passes[size_t(pass_)];
            width_ = PassSide(h_.width, p.x0, p.dx);
            height_ = PassSide(h_.height, p.y0, p.dy);
            if (width_ == 0 || height_ == 0) continue;
            current_ = p;
            row_ = 0;
            rowBytes_ = RowBytes(width_, h_.bitsPerPixel);
            return;
        }
        done_ = true;
    }

    bool TakeRows()
    {
        size_t at = 0;
        while (!done_ && have_ - at >= rowBytes_) {
            uint8_t* row = window_.data() + at;
            const uint8_t* prev = previousRow_ ? previousRow_ : zeros_.data();
            if (!Unfilter(row, prev, rowBytes_ - 1, bpp_)) return false;
            if (!builder_.AddRow(row + 1, current_.y0 + row_ * current_.dy, current_.x0, current_.dx, width_))
                return false;
            previousRow_ = row;
            at += rowBytes_;
            if (++row_ == height_) NextPass();
        }
        if (done_ && have_ > at) return false;   // more data than the picture holds
        // The rest of a row to the front; the last whole row kept for the next one's filter.
        if (previousRow_ && previousRow_ != previous_.data()) {
            std::memcpy(previous_.data(), previousRow_, rowBytes_);
            previousRow_ = previous_.data();
        }
        std::memmove(window_.data(), window_.data() + at, have_ - at);
        have_ -= at;
        return true;
    }

    const Header& h_;
    Builder& builder_;
    std::unique_ptr<inflate_state> z_;   // about 80 kB: not on a pool thread's stack
    bool started_ = false, ended_ = false, done_ = false;
    std::vector<uint8_t> window_, previous_, zeros_;
    size_t have_ = 0;
    const uint8_t* previousRow_ = nullptr;
    size_t bpp_ = 1;
    int pass_ = -1;
    Pass current_ = kWhole;
    uint32_t width_ = 0, height_ = 0, row_ = 0;
    size_t rowBytes_ = 0;
};

int FitSide(uint32_t side, double scale) { return std::max(1, int(std::ceil(double(side) * scale - 1e-6))); }

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

#ifdef QM_FUZZING_NO_CHECKSUMS
constexpr bool kCheckCrc = false;   // fuzzing: mutated chunks reach the parser
#else
constexpr bool kCheckCrc = true;
#endif

bool CrcMatches(const uint8_t* typeAndData, size_t n, const uint8_t* crc)
{
    return !kCheckCrc || crc32_gzip_refl(0, typeAndData, n) == Be32(crc);
}

// The whole decode of an open file; false at the first thing that is not plain.
bool Decode(int fd, int boxW, int boxH, CellPicture& out)
{
    Input in(fd);
    if (!in.Need(8 + 8 + 13 + 4) || std::memcmp(in.Data(), kSignature, 8) != 0) return false;
    in.Consume(8);
    if (Be32(in.Data()) != 13 || Be32(in.Data() + 4) != ChunkType("IHDR") ||
        !CrcMatches(in.Data() + 4, 17, in.Data() + 21))
        return false;
    Header h;
    if (!ParseHeader(in.Data() + 8, h)) return false;
    in.Consume(25);

    // Chunks before the picture data: the palette and the transparency; the rest passed over.
    Palette palette;
    for (auto& e : palette.rgba) e[3] = 255;
    bool hasKey = false, seenPalette = false, seenTransparency = false;
    uint16_t key[3] = {0, 0, 0};
    uint32_t length = 0;
    for (;;) {
        if (!in.Need(8)) return false;
        length = Be32(in.Data());
        const uint32_t type = Be32(in.Data() + 4);
        if (length > 0x7FFFFFFFu) return false;
        for (int k = 4; k < 8; ++k)
            if (!IsLetter(in.Data()[k])) return false;
        if (type == ChunkType("IDAT")) break;
        const bool critical = !(in.Data()[4] & 0x20);
        if (type == ChunkType("PLTE") || type == ChunkType("tRNS")) {
            if (length > 768 || !in.Need(8 + length + 4) ||
                !CrcMatches(in.Data() + 4, 4 + length, in.Data() + 8 + length))
                return false;
            const uint8_t* d = in.Data() + 8;
            if (type == ChunkType("PLTE")) {
                // Only a palette picture needs one; grey ones may not have one at all.
                if (seenPalette || seenTransparency || length % 3 != 0 || length == 0 || h.colour == 0 ||
                    h.colour == 4 || (h.colour == 3 && int(length / 3) > (1 << h.depth)))
                    return false;
                seenPalette = true;
                palette.entries = int(length / 3);
                for (int i = 0; i < palette.entries; ++i) std::memcpy(palette.rgba[i], d + 3 * i, 3);
            } else {
                if (seenTransparency) return false;
                seenTransparency = true;
                const unsigned most = (1u << h.depth) - 1;
                if (h.colour == 3) {
                    if (!seenPalette || length == 0 || int(length) > palette.entries) return false;
                    for (uint32_t i = 0; i < length; ++i) palette.rgba[i][3] = d[i];
                } else if (h.colour == 0 && length == 2) {
                    key[0] = uint16_t(d[0] << 8 | d[1]);
                    if (key[0] > most) return false;
                    hasKey = true;
                } else if (h.colour == 2 && length == 6) {
                    for (int c = 0; c < 3; ++c) {
                        key[c] = uint16_t(d[2 * c] << 8 | d[2 * c + 1]);
                        if (key[c] > most) return false;
                    }
                    hasKey = true;
                } else {
                    return false;   // libpng ignores it with a warning: the general decoder decides
                }
            }
            in.Consume(8 + length + 4);
            continue;
        }
        // Critical chunks this path does not know, and an Exif block (an orientation the
        // general decoder turns by), go to the general decoder.
        if (critical || type == ChunkType("eXIf")) return false;
        in.Consume(8);
        if (!in.Skip(uint64_t(length) + 4)) return false;
    }
    if (h.colour == 3 && !seenPalette) return false;
    const bool alpha = h.colour == 4 || h.colour == 6 || hasKey || (h.colour == 3 && seenTransparency);

    double scale = 1.0;
    if (boxW >= 1 && boxH >= 1) scale = std::min({1.0, double(boxW) / h.width, double(boxH) / h.height});
    const int fitW = FitSide(h.width, scale), fitH = FitSide(h.height, scale);
    const bool identity = uint32_t(fitW) == h.width && uint32_t(fitH) == h.height;
    const bool slow = !identity && (h.interlaced || alpha);
    DecodeAdmission admission =
        DecodeBudget::Process().Admit(PngCellBytes(int64_t(RowBytes(h.width, h.bitsPerPixel)), fitW, fitH, slow) +
                                      int64_t(h.width) * 4 + int64_t(h.width + h.height) * 32);
    if (!admission.Admitted()) return false;

    Builder builder(h, fitW, fitH, alpha, palette, hasKey, key);
    Rows rows(h, builder);
    // The IDAT chunks, one after the other, then whatever follows up to IEND.
    bool inData = true;
    for (;;) {
        const uint32_t type = Be32(in.Data() + 4);
        if (type == ChunkType("IDAT")) {
            if (!inData) return false;   // libpng refuses a second run of picture data
            uint32_t crc = crc32_gzip_refl(0, in.Data() + 4, 4);
            in.Consume(8);
            uint32_t left = length;
            while (left > 0) {
                if (!in.Need(1)) return false;
                const size_t n = std::min<size_t>(left, in.Available());
                crc = crc32_gzip_refl(crc, in.Data(), n);
                if (!rows.Feed(in.Data(), n)) return false;
                in.Consume(n);
                left -= uint32_t(n);
            }
            if (!in.Need(4) || (kCheckCrc && Be32(in.Data()) != crc)) return false;
            in.Consume(4);
        } else if (type == ChunkType("IEND")) {
            if (length != 0 || !in.Need(12) || !CrcMatches(in.Data() + 4, 4, in.Data() + 8)) return false;
            break;
        } else {
            inData = false;
            if (!(in.Data()[4] & 0x20) || type == ChunkType("eXIf")) return false;
            in.Consume(8);
            if (!in.Skip(uint64_t(length) + 4)) return false;
        }
        if (!in.Need(8)) return false;
        length = Be32(in.Data());
        if (length > 0x7FFFFFFFu) return false;
        for (int k = 4; k < 8; ++k)
            if (!IsLetter(in.Data()[k])) return false;
    }
    if (!rows.Drain() || !rows.Complete()) return false;
    out.picture = builder.Finish();
    out.originalWidth = int(h.width);
    out.originalHeight = int(h.height);
    admission.Release();
    return true;
}

}   // namespace

int64_t PngCellBytes(int64_t bytesPerRow, int fitWidth, int fitHeight, bool slowPath)
{
    const int64_t rows = std::max<int64_t>(int64_t(kInflateBytes), 2 * bytesPerRow) + 2 * bytesPerRow;
    const int64_t fitted = int64_t(fitWidth) * fitHeight;
    return kFixedBytes + int64_t(kReadBytes) + rows + RowFit::SumBytes(fitWidth, fitHeight, !slowPath) + fitted * 4;
}

bool DecodePlainPng(const QString& path, int boxWidth, int boxHeight, CellPicture& out)
{
    return DecodeRegularFile(
        path, 8, [](const uint8_t* head) { return std::memcmp(head, kSignature, 8) == 0; },
        [&](int fd, CellPicture& decoded) { return Decode(fd, boxWidth, boxHeight, decoded); }, out);
}

}   // namespace qm
