/*
 * Reads just the DC coefficients of a progressive Huffman JPEG, one per 8x8 block, and turns them
 * into an RGB picture at one eighth of the size. Parser walks the markers over a buffered Input,
 * and each DC scan is decoded by a BitReader drawing on that same Input, so the two share one file
 * position. Scans with AC coefficients are passed over, and parsing stops once each component's DC
 * has its full precision. A refusal at any step leaves an empty picture, so DcToRgb has to be
 * given the result of a successful ReadProgressiveDc.
 */
#include "imaging/decode/ProgressiveDc.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr int kNoMarker = -1;
// Being above 0xFF, it cannot be mistaken for a marker code read from the file.
constexpr int kEndOfFile = 0x100;   // stands for a marker where the file ends

// Sequential reads of the file in chunks.
class Input {
public:
    // The descriptor is borrowed: nothing here closes it. Reading starts at its current offset, so
    // the caller has to pass it positioned at the start of the JPEG.
    explicit Input(int fd) : fd_(fd) { }
    int Next()
    {
        if (pos_ == len_ && !Fill()) return -1;
        return buffer_[pos_++];
    }
    bool Skip(size_t n)
    {
        while (n > 0) {
            if (pos_ == len_ && !Fill()) return false;
            const size_t step = std::min(n, len_ - pos_);
            pos_ += step;
            n -= step;
        }
        return true;
    }
    // Passes over entropy-coded data (stuffed bytes and restart markers included) and returns
    // the code of the marker that ends it, or kEndOfFile.
    int SkipEntropyData()
    {
        for (;;) {
            if (pos_ == len_ && !Fill()) return kEndOfFile;
            const void* ff = std::memchr(buffer_.data() + pos_, 0xFF, len_ - pos_);
            if (!ff) {
                pos_ = len_;
                continue;
            }
            // Steps past the 0xFF before looking at its code. The code may lie in the next chunk,
            // which is why it is fetched with Next() and not from the buffer directly.
            pos_ = size_t(static_cast<const unsigned char*>(ff) - buffer_.data()) + 1;
            int c = Next();
            while (c == 0xFF) c = Next();
            if (c < 0) return kEndOfFile;
            // FF 00 is a data byte of 0xFF and D0 to D7 are restarts; both belong to the scan, so
            // the search goes on.
            if (c == 0 || (c >= 0xD0 && c <= 0xD7)) continue;
            return c;
        }
    }

private:
    // Replaces the whole buffer, so it may be called only when pos_ has reached len_. A read error
    // is reported like the end of the file, and both leave pos_ equal to len_.
    bool Fill()
    {
        ssize_t n = 0;
        do {
            n = ::read(fd_, buffer_.data(), kChunk);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
        pos_ = 0;
        len_ = size_t(n);
        return true;
    }
    int fd_;
    std::array<unsigned char, kChunk> buffer_;
    size_t pos_ = 0, len_ = 0;
};

// A DC Huffman table: a 9-bit look-up for the short codes, the canonical limits for the rest.
struct HuffTable {
    bool defined = false;
    uint8_t lookLength[512] = {};
    uint8_t lookValue[512] = {};
    int32_t maxCode[18] = {};
    int32_t valueOffset[18] = {};
    uint8_t values[256] = {};
    int count = 0;

    // Assigns canonical codes: they count up within a length and double on moving to the next. `n`
    // must be the sum of `counts` and at most 256, which HuffmanTables checks beforehand. After a
    // false return the table is half built and must not be used.
    bool Build(const uint8_t counts[16], const uint8_t* vals, int n)
    {
        count = n;
        std::memcpy(values, vals, size_t(n));
        std::memset(lookLength, 0, sizeof lookLength);
        int32_t code = 0;
        int k = 0;
        for (int length = 1; length <= 16; ++length) {
            const int c = counts[length - 1];
            // Lets Decode turn a code into an index by one addition. If length 3 starts at code 4
            // with two values already placed, the offset is -2, and code 5 gives values[3].
            valueOffset[length] = k - code;
            for (int j = 0; j < c; ++j, ++k, ++code) {
                if (code >= (int32_t(1) << length)) return false;   // codes past their length
                if (length <= 9) {
                    // A short code owns each 9-bit pattern that begins with it. The 3-bit code 101
                    // has a shift of 6 and fills entries 320 to 383.
                    const int shift = 9 - length;
                    for (int fill = 0; fill < (1 << shift); ++fill) {
                        lookLength[(code << shift) | fill] = uint8_t(length);
                        lookValue[(code << shift) | fill] = vals[k];
                    }
                }
            }
            // For a length with no codes, -1 makes the comparison in Decode fail for any prefix,
            // so the search moves on to the next length.
            maxCode[length] = c ? code - 1 : -1;
            code <<= 1;
        }
        maxCode[17] = 0x7FFFFFFF;
        defined = true;
        return true;
    }
};

// Bits of one entropy-coded segment. Past a marker it feeds zero bits, as libjpeg does, but
// counts them: a decode that needed them read a damaged or cut segment.
class BitReader {
public:
    explicit BitReader(Input& in) : in_(in) { }

    bool Starved() const { return starved_; }

    // Takes n bits, most significant first. Fill can leave 64 bits in acc_, so returning early for
    // zero also keeps the shift below the width of the accumulator.
    uint32_t Get(int n)
    {
        if (n == 0) return 0;
        if (bits_ < n) Fill();
        // Made-up bits sit below the real ones, so bits_ - padBits_ is what the file really
        // supplied. With 21 bits held, 16 of them padding, Get(5) is fine but Get(7) sets the
        // flag. It stays set for the rest of the scan.
        if (n > bits_ - padBits_) starved_ = true;
        bits_ -= n;
        padBits_ = std::min(padBits_, bits_);
        return uint32_t(acc_ >> bits_) & ((uint32_t(1) << n) - 1);
    }

    // The value of the next Huffman code of `t`, or -1 for a code the table does not have.
    int Decode(const HuffTable& t)
    {
        if (bits_ < 16) Fill();
        // Looking 16 bits ahead may reach into the padding near the end of a segment. That is no
        // error in itself: only the length of the code found is tested against the real bits.
        const uint32_t peek = uint32_t(acc_ >> (bits_ - 16)) & 0xFFFF;
        int length = t.lookLength[peek >> 7];
        int value = 0;
        if (length) {
            value = t.lookValue[peek >> 7];
        } else {
            // A zero in the look-up means no code of up to 9 bits matches, so the search starts at
            // 10 and widens the prefix until it falls within a length's limit.
            length = 10;
            while (length <= 16 && int32_t(peek >> (16 - length)) > t.maxCode[length]) ++length;
            if (length > 16) return -1;
            const int index = int(peek >> (16 - length)) + t.valueOffset[length];
            if (index < 0 || index >= t.count) return -1;
            value = t.values[index];
        }
        if (length > bits_ - padBits_) starved_ = true;
        bits_ -= length;
        padBits_ = std::min(padBits_, bits_);
        return value;
    }

    // Ends the segment: drops the bits left and returns the marker that follows it, or -1 when
    // anything but a marker follows (data the decode did not use).
    int EndSegment()
    {
        // Fewer than 8 real bits are the filler that completes the last byte. A whole byte left
        // over means the segment held more data than its blocks used. This has to be worked out
        // before the counters are cleared.
        const bool unusedData = bits_ - padBits_ >= 8;
        acc_ = 0;
        bits_ = padBits_ = 0;
        int marker = marker_;
        // Forgetting the marker lets Fill read from the file again, which is what resumes decoding
        // after a restart.
        marker_ = kNoMarker;
        if (unusedData) return -1;
        // Fill had not yet run into the marker, so it must be the very next thing in the input.
        if (marker == kNoMarker) {
            int c = in_.Next();
            if (c != 0xFF) return c < 0 ? kEndOfFile : -1;
            while (c == 0xFF) c = in_.Next();
            marker = c < 0 ? kEndOfFile : c;
            if (marker == 0) return -1;
        }
        return marker;
    }

private:
    void Fill()
    {
        // Stops at 57 to 64 bits, since another byte would push unread bits out of the top of
        // acc_. Once a marker is met no further input is consumed, so the bytes after it stay
        // available to the parser.
        while (bits_ <= 56) {
            int byte = 0;
            if (marker_ == kNoMarker) {
                int c = in_.Next();
                if (c < 0) {
                    marker_ = kEndOfFile;
                } else if (c == 0xFF) {
                    do c = in_.Next();
                    while (c == 0xFF);
                    if (c == 0) byte = 0xFF;
                    else marker_ = c < 0 ? kEndOfFile : c;
                } else {
                    byte = c;
                }
            }
            acc_ = (acc_ << 8) | uint64_t(byte);
            bits_ += 8;
            if (marker_ != kNoMarker) padBits_ += 8;
        }
    }

    Input& in_;
    uint64_t acc_ = 0;
    int bits_ = 0;
    int padBits_ = 0;   // the low bits of acc_ that were made up past a marker
    int marker_ = kNoMarker;
    bool starved_ = false;
};

// Per-component state that outlives a scan: dcBits and quantLatched carry over from one scan to
// the next.
struct Component {
    int id = 0, h = 1, v = 1, quantTable = 0;
    int blocksWide = 0, blocksHigh = 0;   // of the component itself (non-interleaved scans)
    int dcBits = -1;                      // the DC's current point transform; -1 before its first scan
    // Set at the component's first DC scan, when its quantizer is copied to the plane. Later
    // redefinitions of that table slot then no longer affect it.
    bool quantLatched = false;
};

// Good for one picture: frame, tables and scan progress accumulate in its members. It fills the
// caller's `out` as it goes, so `out` must outlive it and may hold partial data after a failure.
class Parser {
public:
    Parser(int fd, DcPicture& out) : fd_(fd), in_(fd), out_(out) { }

    // `marker` always holds the next marker to handle. Each case either fetches its successor with
    // NextMarker or, after a scan, takes the one Scan returns, because the entropy data can only
    // be ended by reading that marker. A negative value from either ends the loop with false.
    bool Run()
    {
        if (in_.Next() != 0xFF || in_.Next() != 0xD8) return false;
        int marker = NextMarker();
        for (;;) {
            if (marker < 0 || marker == kEndOfFile) return false;
            switch (marker) {
            case 0xC2:
                if (!Frame()) return false;
                marker = NextMarker();
                break;
            case 0xC0:
            case 0xC1:
            case 0xC3:
            case 0xC5:
            case 0xC6:
            case 0xC7:
            case 0xC9:
            case 0xCA:
            case 0xCB:
            case 0xCD:
            case 0xCE:
            case 0xCF:
                return false;   // not a progressive Huffman picture
            case 0xC4:
                if (!HuffmanTables()) return false;
                marker = NextMarker();
                break;
            case 0xDB:
                if (!QuantTables()) return false;
                marker = NextMarker();
                break;
            case 0xDD: {
                const int length = Word();
                if (length != 4) return false;
                restartInterval_ = Word();
                if (restartInterval_ < 0) return false;
                marker = NextMarker();
                break;
            }
            case 0xDA:
                marker = Scan();
                // Tested after each scan, so the remaining AC scans are not even passed over once
                // the DC is complete.
                if (marker >= 0 && Complete()) return EndsProperly();
                break;
            case 0x01:
                marker = NextMarker();
                break;
            default:
                if (marker == 0xD8 || marker == 0xD9 || marker == 0xDC || (marker >= 0xD0 && marker <= 0xD7))
                    return false;   // a second start, an end before the DC is complete, a line count, a stray restart
                if (!SkipSegment()) return false;
                marker = NextMarker();
                break;
            }
        }
    }

private:
    // Big-endian 16-bit value, or -1 at the end of the file. The declarators are evaluated left to
    // right, which fixes the byte order.
    int Word()
    {
        const int a = in_.Next(), b = in_.Next();
        return (a < 0 || b < 0) ? -1 : (a << 8 | b);
    }

    // The marker that must come next: 0xFF (and any fill bytes) and its code.
    int NextMarker()
    {
        int c = in_.Next();
        if (c != 0xFF) return -1;
        while (c == 0xFF) c = in_.Next();
        return (c <= 0) ? -1 : c;
    }

    bool SkipSegment()
    {
        const int length = Word();
        // The length counts its own two bytes, so a smaller value is malformed and would wrap
        // round in the conversion to size_t.
        return length >= 2 && in_.Skip(size_t(length - 2));
    }

    bool Frame()
    {
        // A second frame would reset the planes that earlier scans have filled.
        if (haveFrame_) return false;
        const int length = Word();
        const int precision = in_.Next();
        const int height = Word(), width = Word();
        const int n = in_.Next();
        if (precision != 8 || height <= 0 || width <= 0 || (n != 1 && n != 3) || length != 8 + 3 * n) return false;
        // Multiplied in 64 bits, as 65535 x 65535 does not fit an int, and checked before the
        // planes are allocated.
        if (int64_t(width) * height > kMaxPixels) return false;
        components_.resize(size_t(n));
        int maxH = 1, maxV = 1;
        for (Component& c : components_) {
            c.id = in_.Next();
            const int hv = in_.Next();
            c.quantTable = in_.Next();
            if (c.id < 0 || hv < 0 || c.quantTable < 0 || c.quantTable > 3) return false;
            c.h = hv >> 4;
            c.v = hv & 15;
            if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return false;
            maxH = std::max(maxH, c.h);
            maxV = std::max(maxV, c.v);
        }
        if (n == 1) {
            // A single component is coded block by block whatever its factors say.
            components_[0].h = components_[0].v = maxH = maxV = 1;
        } else {
            // DcToRgb takes one output pixel from each block of the first component and divides
            // the block position for the others, so the first must have the full sampling and the
            // others must divide it evenly.
            if (components_[0].h != maxH || components_[0].v != maxV) return false;
            for (const Component& c : components_)
                if (maxH % c.h != 0 || maxV % c.v != 0) return false;
        }
        out_.width = width;
        out_.height = height;
        out_.maxH = maxH;
        out_.maxV = maxV;
        mcusWide_ = (width + 8 * maxH - 1) / (8 * maxH);
        mcusHigh_ = (height + 8 * maxV - 1) / (8 * maxV);
        out_.planes.assign(size_t(n), DcPlane());
        for (size_t k = 0; k < components_.size(); ++k) {
            Component& c = components_[k];
            // The component's own size can be smaller than the whole-MCU size its plane gets. At
            // width 100 with factors 2 and 1, there are 7 MCUs across: the first component's plane
            // is 14 blocks wide, but its own size is 13.
            c.blocksWide = int((int64_t(width) * c.h + 8 * maxH - 1) / (8 * maxH));
            c.blocksHigh = int((int64_t(height) * c.v + 8 * maxV - 1) / (8 * maxV));
            DcPlane& p = out_.planes[k];
            p.h = c.h;
            p.v = c.v;
            p.blocksWide = n == 1 ? c.blocksWide : mcusWide_ * c.h;
            p.blocksHigh = n == 1 ? c.blocksHigh : mcusHigh_ * c.v;
            // Zeros matter: the blocks that only interleaved scans reach may never be written.
            p.dc.assign(size_t(p.blocksWide) * size_t(p.blocksHigh), 0);
        }
        haveFrame_ = true;
        return true;
    }

    bool HuffmanTables()
    {
        // A failed Word() makes this negative, which skips the loop and fails the final test for
        // zero. One segment can carry several tables.
        int left = Word() - 2;
        while (left > 0) {
            const int tc = in_.Next();
            if (tc < 0 || (tc >> 4) > 1 || (tc & 15) > 3) return false;
            uint8_t counts[16];
            int total = 0;
            for (uint8_t& c : counts) {
                const int x = in_.Next();
                if (x < 0) return false;
                c = uint8_t(x);
                total += x;
            }
            // Has to come before the values are read, since it bounds both the local array and the
            // segment.
            if (total > 256 || 17 + total > left) return false;
            uint8_t values[256];
            for (int k = 0; k < total; ++k) {
                const int x = in_.Next();
                if (x < 0) return false;
                values[k] = uint8_t(x);
            }
            // AC tables are read to stay in step with the segment but are not built, as no AC
            // coefficient is decoded.
            if ((tc >> 4) == 0 && !dcTables_[tc & 15].Build(counts, values, total)) return false;
            left -= 17 + total;
        }
        return left == 0;
    }

    bool QuantTables()
    {
        int left = Word() - 2;
        while (left > 0) {
            const int pq = in_.Next();
            if (pq < 0 || (pq >> 4) > 1 || (pq & 15) > 3) return false;
            const int wide = pq >> 4;
            const int size = 1 + 64 * (wide + 1);
            if (size > left) return false;
            const int first = wide ? Word() : in_.Next();
            // The table's first entry is the DC quantizer, the only one kept. The rest is skipped:
            // 63 bytes for 8-bit entries, 126 for 16-bit ones. A zero quantizer is refused.
            if (first <= 0 || !in_.Skip(size_t(size - 1 - (wide + 1)))) return false;
            quant0_[pq & 15] = first;
            left -= size;
        }
        return left == 0;
    }

    // One scan: the DC ones are decoded, the rest passed over. Returns the marker after it.
    int Scan()
    {
        if (!haveFrame_) return -1;
        const int length = Word();
        const int n = in_.Next();
        if (n < 1 || n > 4 || length != 6 + 2 * n) return -1;
        std::vector<int> members;
        std::vector<int> dcTable;
        for (int k = 0; k < n; ++k) {
            const int id = in_.Next(), tables = in_.Next();
            if (id < 0 || tables < 0) return -1;
            int which = -1;
            for (size_t c = 0; c < components_.size(); ++c)
                if (components_[c].id == id) which = int(c);
            if (which < 0 || std::find(members.begin(), members.end(), which) != members.end()) return -1;
            members.push_back(which);
            dcTable.push_back(tables >> 4);
        }
        const int ss = in_.Next(), se = in_.Next(), a = in_.Next();
        if (ss < 0 || se < 0 || a < 0) return -1;
        const int ah = a >> 4, al = a & 15;
        if (ss != 0) return in_.SkipEntropyData();   // AC coefficients: not wanted at 1/8
        if (se != 0 || al > 13 || (n > 1 && int(components_.size()) == 1)) return -1;
        for (size_t k = 0; k < members.size(); ++k) {
            Component& c = components_[size_t(members[k])];
            // The first scan of a component must find dcBits at -1, and each refinement must
            // continue from the precision reached and add exactly one bit. A first scan with al 1
            // leaves dcBits at 1, and a refinement with ah 1 and al 0 then completes it.
            if (ah == 0 ? c.dcBits >= 0 : (c.dcBits != ah || al != ah - 1)) return -1;   // out of order
            // Refinements send raw bits and need no Huffman table, so this applies to first scans
            // only.
            if (ah == 0 && (dcTable[k] > 3 || !dcTables_[dcTable[k]].defined)) return -1;
            if (!c.quantLatched) {
                if (quant0_[c.quantTable] <= 0) return -1;
                out_.planes[size_t(members[k])].quant0 = quant0_[c.quantTable];
                c.quantLatched = true;
            }
        }
        BitReader bits(in_);
        std::vector<int> predictor(members.size(), 0);
        int restartsLeft = restartInterval_;
        int nextRestart = 0;
        bool ok = true;
        // Ends the current segment and requires the restart number that is due, cycling from 0 to
        // 7. DC prediction starts again from zero after it.
        auto restart = [&]() -> bool {
            const int m = bits.EndSegment();
            if (m != 0xD0 + nextRestart) return false;
            nextRestart = (nextRestart + 1) & 7;
            std::fill(predictor.begin(), predictor.end(), 0);
            restartsLeft = restartInterval_;
            return true;
        };
        auto block = [&](size_t member, int16_t& coef) -> bool {
            if (ah == 0) {
                const int s = bits.Decode(dcTables_[dcTable[member]]);
                if (s < 0 || s > 15) return false;
                int diff = int(bits.Get(s));
                // A leading zero bit marks a negative difference. With s = 3, the bits 101 stay 5,
                // while 010 reads as 2 and becomes 2 - 7 = -5.
                if (s && diff < (1 << (s - 1))) diff -= (1 << s) - 1;
                predictor[member] += diff;
                // Multiplied because shifting a negative value left is not defined in older C++.
                // The range check on each block also keeps the running predictor small enough for
                // the next product to fit an int.
                const int value = predictor[member] * (1 << al);
                if (value < -32768 || value > 32767) return false;
                coef = int16_t(value);
            } else if (bits.Get(1)) {
                // The bit at al is still zero from the first scan's scaling, so OR sets it for
                // negative values too: -10 with al 0 becomes -9.
                coef = int16_t(coef | (1 << al));
            }
            return true;
        };
        if (members.size() == 1) {
            const Component& c = components_[size_t(members[0])];
            DcPlane& p = out_.planes[size_t(members[0])];
            for (int by = 0; by < c.blocksHigh && ok; ++by)
                for (int bx = 0; bx < c.blocksWide && ok; ++bx) {
                    // Done before a block and not after, so no restart is expected behind the last
                    // one. In a single-component scan the interval counts blocks; in an
                    // interleaved one it counts MCUs.
                    if (restartInterval_ && restartsLeft == 0 && !restart()) return -1;
                    // Walks the component's own blocks but steps rows by the plane's width, which
                    // may include MCU padding.
                    ok = block(0, p.dc[size_t(by) * size_t(p.blocksWide) + size_t(bx)]);
                    --restartsLeft;
                }
        } else {
            for (int my = 0; my < mcusHigh_ && ok; ++my)
                for (int mx = 0; mx < mcusWide_ && ok; ++mx) {
                    if (restartInterval_ && restartsLeft == 0 && !restart()) return -1;
                    for (size_t k = 0; k < members.size() && ok; ++k) {
                        const Component& c = components_[size_t(members[k])];
                        DcPlane& p = out_.planes[size_t(members[k])];
                        for (int v = 0; v < c.v && ok; ++v)
                            for (int h = 0; h < c.h && ok; ++h) {
                                const size_t at = size_t(my * c.v + v) * size_t(p.blocksWide) + size_t(mx * c.h + h);
                                ok = block(k, p.dc[at]);
                            }
                    }
                    --restartsLeft;
                }
        }
        // Checked before dcBits moves on, so a scan that ran out of real data is never counted as
        // done.
        if (!ok || bits.Starved()) return -1;
        for (int m : members) components_[size_t(m)].dcBits = al;
        return bits.EndSegment();
    }

    bool Complete() const
    {
        for (const Component& c : components_)
            if (c.dcBits != 0) return false;
        return haveFrame_;
    }

    // A file cut short is broken, not a picture that stops early: the general decoder says
    // so. The rest of the file is not read; it must end with the end-of-image marker.
    bool EndsProperly() const
    {
        // pread leaves the descriptor's offset alone. The marker must be the last two bytes, so a
        // file with anything appended is refused too.
        struct stat st { };
        unsigned char tail[2] = {0, 0};
        return ::fstat(fd_, &st) == 0 && st.st_size >= 4 && ::pread(fd_, tail, 2, st.st_size - 2) == 2 &&
            tail[0] == 0xFF && tail[1] == 0xD9;
    }

    const int fd_;
    Input in_;
    DcPicture& out_;
    std::vector<Component> components_;
    HuffTable dcTables_[4];
    int quant0_[4] = {0, 0, 0, 0};
    int restartInterval_ = 0;
    int mcusWide_ = 0, mcusHigh_ = 0;
    bool haveFrame_ = false;
};

uint8_t Clamp(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// libjpeg's YCbCr to RGB, in its fixed point.
constexpr int kYccBits = 16;
// Red and blue depend on one chroma value each and are stored as finished integers. Green needs
// both, so its parts keep their 16 fraction bits until they are added.
struct YccTables {
    int crR[256], cbB[256];
    int32_t crG[256], cbG[256];
};
YccTables MakeYccTables()
{
    auto fix = [](double x) { return int32_t(x * (1 << kYccBits) + 0.5); };
    constexpr int32_t half = int32_t(1) << (kYccBits - 1);
    YccTables t{};
    for (int i = 0; i < 256; ++i) {
        const int x = i - 128;
        t.crR[i] = int((fix(1.40200) * x + half) >> kYccBits);
        t.cbB[i] = int((fix(1.77200) * x + half) >> kYccBits);
        t.crG[i] = -fix(0.71414) * x;
        // The rounding half is put in this table only, so the sum of the two green parts is
        // rounded once.
        t.cbG[i] = -fix(0.34414) * x + half;
    }
    return t;
}

}   // namespace

// `out` is cleared first and again on failure, so nothing of an earlier or a half-read picture
// remains. The descriptor stays open, with its offset moved.
bool ReadProgressiveDc(int fd, DcPicture& out)
{
    out = DcPicture();
    // The parser holds the 64 KB read buffer and the Huffman tables by value, so it is put on the
    // heap to spare the stack.
    auto parser = std::make_unique<Parser>(fd, out);
    const bool ok = parser->Run();
    if (!ok) out = DcPicture();
    return ok;
}

void DcToRgb(const DcPicture& dc, Bitmap& out)
{
    // One pixel per block, rounded up: a width of 100 gives 13. The padding blocks of the planes
    // are left out.
    const int w = (dc.width + 7) / 8, h = (dc.height + 7) / 8;
    out.Allocate(w, h);
    // Each block as libjpeg's 1x1 inverse DCT gives it: the dequantized DC over 8, rounded.
    auto sample = [](const DcPlane& p, int bx, int by) {
        // A coefficient of 10 with quantizer 16 gives 160, then (160 + 4) >> 3 = 20, and 148 after
        // the level shift. Even -32768 times a 16-bit quantizer still fits an int.
        const int value = int(p.dc[size_t(by) * size_t(p.blocksWide) + size_t(bx)]) * p.quant0;
        return Clamp(((value + 4) >> 3) + 128);
    };
    if (dc.planes.size() == 1) {
        const DcPlane& y = dc.planes[0];
        for (int row = 0; row < h; ++row) {
            uint8_t* line = out.ScanLine(row);
            for (int x = 0; x < w; ++x) line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = sample(y, x, row);
        }
        return;
    }
    static const YccTables tables = MakeYccTables();
    const DcPlane& py = dc.planes[0];
    const DcPlane& pcb = dc.planes[1];
    const DcPlane& pcr = dc.planes[2];
    // Frame has made sure these divide evenly. With a divisor of 2, two neighbouring pixels share
    // one chroma block, without interpolation.
    const int cbDivX = dc.maxH / pcb.h, cbDivY = dc.maxV / pcb.v;
    const int crDivX = dc.maxH / pcr.h, crDivY = dc.maxV / pcr.v;
    for (int row = 0; row < h; ++row) {
        uint8_t* line = out.ScanLine(row);
        for (int x = 0; x < w; ++x) {
            const int y = sample(py, x, row);
            const int cb = sample(pcb, x / cbDivX, row / cbDivY);
            const int cr = sample(pcr, x / crDivX, row / crDivY);
            line[3 * x] = Clamp(y + tables.crR[cr]);
            line[3 * x + 1] = Clamp(y + int((tables.cbG[cb] + tables.crG[cr]) >> kYccBits));
            line[3 * x + 2] = Clamp(y + tables.cbB[cb]);
        }
    }
}

}   // namespace qm
