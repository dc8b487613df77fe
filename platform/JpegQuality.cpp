/*
 * Estimates the IJG quality of a JPEG from the quantisation tables in its header. One function
 * copies the table and frame segments out of an open file, another parses such bytes into tables
 * by slot with the components' layout, and the estimator compares those tables with the standard
 * ones scaled to each quality. Every table is held in natural order, so entries compare index by
 * index.
 */
#include "platform/JpegQuality.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace qm {

namespace {

// The example tables of the JPEG standard (Annex K), which libjpeg scales by quality.
constexpr std::array<uint16_t, 64> kLuma = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                            14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                            18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                            49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<uint16_t, 64> kChroma = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                              24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Position in natural order of the n-th coefficient in zigzag order (as DQT stores them).
constexpr std::array<uint8_t, 64> kZigzag = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// libjpeg's scaling: quality to percentage, then each entry rounded and kept to 1..255.
uint16_t Scaled(uint16_t base, int quality)
{
    // Quality must be at least 1, since 0 would divide by zero. Quality 75 gives scale 50, so a
    // base of 16 becomes (800 + 50) / 100 = 8; quality 25 gives scale 200 and 32.
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    const long v = (long(base) * scale + 50) / 100;
    // At quality 100 the scale is 0 and every entry comes out as 1, not 0. At quality 1 a base of
    // 16 would be 800 and is held at 255.
    return uint16_t(std::clamp<long>(v, 1, 255));
}

bool Matches(const std::array<uint16_t, 64>& table, const std::array<uint16_t, 64>& base, int quality)
{
    for (int i = 0; i < 64; ++i)
        if (table[size_t(i)] != Scaled(base[size_t(i)], quality)) return false;
    return true;
}

uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

}   // namespace

std::optional<JpegTables> ReadJpegTables(const uint8_t* data, size_t size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
    JpegTables t;
    // -1 means the frame header named no such component; slot 0 is a valid table.
    int componentTables[4] = {-1, -1, -1, -1};
    int sampling[4] = {0, 0, 0, 0};
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return std::nullopt;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {   // fill byte
            ++at;
            continue;
        }
        // These markers carry no length field, so the bytes after them must not be read as one.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;   // the first scan's tables all come before it
        const size_t length = Be16(data + at + 2);
        // A segment cut short ends the walk but keeps what was read before it, whereas a byte out
        // of step above rejects the whole input.
        if (length < 2 || at + 2 + length > size) break;
        const uint8_t* seg = data + at + 4;
        const size_t segSize = length - 2;
        if (marker == 0xDB) {
            size_t p = 0;
            while (p < segSize) {
                const int precision = seg[p] >> 4, slot = seg[p] & 0x0F;
                const size_t need = precision ? 128 : 64;
                // Leaves only this segment's loop; the walk goes on after it by the segment's
                // length.
                if (slot > 3 || p + 1 + need > segSize) break;
                for (size_t n = 0; n < 64; ++n) {
                    const uint16_t v = precision ? Be16(seg + p + 1 + 2 * n) : seg[p + 1 + n];
                    // The third stored value (n = 2) goes to index 8, the start of the second row.
                    t.quant[size_t(slot)][kZigzag[n]] = v;
                }
                t.present[size_t(slot)] = true;
                p += 1 + need;
            }
        } else if ((marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // C4, C8 and CC lie in the frame header range but are not frame headers.
            if (segSize >= 6) {
                const int n = seg[5];
                t.components = n;
                // The count byte can be as high as 255, so the loop is held to the four array
                // entries and to the bytes present.
                for (int c = 0; c < n && c < 4 && 6 + 3 * size_t(c) + 3 <= segSize; ++c) {
                    const uint8_t* comp = seg + 6 + 3 * c;
                    sampling[c] = (comp[1] >> 4) * (comp[1] & 0x0F);
                    // The mask keeps the slot within 0 to 3, so it can index the tables unchecked.
                    componentTables[c] = comp[2] & 0x03;
                }
            }
        }
        at += 2 + length;
    }
    // Without a frame header the first component is taken to use slot 0.
    t.lumaTable = componentTables[0] >= 0 ? componentTables[0] : 0;
    if (!t.present[size_t(t.lumaTable)]) return std::nullopt;
    if (t.components >= 3 && componentTables[1] >= 0 && t.present[size_t(componentTables[1])])
        t.chromaTable = componentTables[1];
    // With 2x2 sampling for the first component and 1x1 for the second, 4 > 1 marks the chroma as
    // subsampled.
    for (int c = 1; c < std::min(t.components, 4); ++c)
        if (sampling[c] > 0 && sampling[0] > sampling[c]) t.chromaSubsampled = true;
    return t;
}

int EstimateJpegQuality(const JpegTables& tables)
{
    // Relies on lumaTable being a real slot, which ReadJpegTables ensures before it returns a
    // result.
    const auto& luma = tables.quant[size_t(tables.lumaTable)];
    const auto* chroma = tables.chromaTable >= 0 ? &tables.quant[size_t(tables.chromaTable)] : nullptr;
    for (int q = 100; q >= 1; --q)
        if (Matches(luma, kLuma, q) && (!chroma || Matches(*chroma, kChroma, q))) return q;

    // Not libjpeg's tables: the percentage the luminance table is of the standard one,
    // mapped back through libjpeg's scaling, rounded towards the finer quality.
    double sum = 0, base = 0;
    for (int i = 0; i < 64; ++i) {
        sum += luma[size_t(i)];
        base += kLuma[size_t(i)];
    }
    // Twice the standard sum gives scale 200 and quality 25; half of it gives scale 50 and quality
    // 75. Both formulas meet at 50 for scale 100.
    const double scale = 100.0 * sum / base;
    const double q = scale <= 100.0 ? (200.0 - scale) / 2.0 : 5000.0 / scale;
    // The small subtraction stops floating-point error from lifting an exact whole number to the
    // next quality. A scale of 30.5 gives 84.75 and so 85.
    return std::clamp(int(std::ceil(q - 1e-9)), 1, 100);
}

QByteArray ReadJpegHeaderSegments(int fd)
{
    uint8_t head[4];
    // pread takes its own offset, so the descriptor's file position stays where the caller had it.
    if (::pread(fd, head, 2, 0) != 2 || head[0] != 0xFF || head[1] != 0xD8) return QByteArray();
    QByteArray out("\xFF\xD8", 2);
    off_t at = 2;
    // A file has a handful of segments before its scan, and at most four tables and one
    // frame header; the bounds keep a hostile one short.
    int kept = 0;
    // Fill bytes use up rounds of this loop too, so a long run of them also ends.
    for (int segments = 0; segments < 1000 && kept < 16; ++segments) {
        if (::pread(fd, head, 4, at) != 4 || head[0] != 0xFF) break;
        const uint8_t marker = head[1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;
        const int length = (head[2] << 8) | head[3];
        if (length < 2) break;
        const bool wanted =
            marker == 0xDB || (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC);
        if (wanted) {
            // The length counts its own two bytes but not the marker's two, hence 2 + length for
            // the whole segment.
            QByteArray seg(2 + length, '\0');
            if (::pread(fd, seg.data(), size_t(seg.size()), at) != seg.size()) break;
            out += seg;
            ++kept;
        }
        at += 2 + length;
    }
    return out;
}

}   // namespace qm
