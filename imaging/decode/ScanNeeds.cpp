#include "imaging/decode/ScanNeeds.h"

#include <utility>

namespace qm {

namespace {

// The position (row * 8 + column) of each coefficient in zigzag order.
constexpr int kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                              41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                              30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The rows (and columns, alike) an N x N inverse DCT reads, as bits 0-7.
unsigned RowsRead(int n)
{
    if (n <= 1) return 0x01;
    if (n == 2) return 0xAB;   // 0, 1, 3, 5, 7: the 8-to-2 step skips the even rows but 0
    if (n == 4) return 0xEF;   // all but 4: the 8-to-4 step never needs it
    if (n < 8) return (1u << n) - 1;
    return 0xFF;
}

}   // namespace

uint64_t CoefficientsRead(int scaledSize)
{
    const unsigned rows = RowsRead(scaledSize);
    if (scaledSize <= 1) return 1;   // the DC: 1 x 1 reads no AC term at all
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) {
        const int row = kNatural[k] / 8, column = kNatural[k] % 8;
        if ((rows >> row & 1) && (rows >> column & 1)) mask |= uint64_t(1) << k;
    }
    return mask;
}

uint64_t Band(int first, int last)
{
    if (first < 0) first = 0;
    if (last > 63) last = 63;
    if (first > last) return 0;
    const uint64_t upToLast = last == 63 ? ~uint64_t(0) : (uint64_t(1) << (last + 1)) - 1;
    return upToLast & ~((uint64_t(1) << first) - 1);
}

uint64_t InNaturalOrder(uint64_t zigzag)
{
    uint64_t natural = 0;
    for (int k = 0; k < 64; ++k)
        if (zigzag >> k & 1) natural |= uint64_t(1) << kNatural[k];
    return natural;
}

ScanProgress::ScanProgress(std::vector<uint64_t> needs) : needs_(std::move(needs)), final_(needs_.size(), 0) { }

void ScanProgress::ScanRead(std::span<const int> components, int ss, int se, int al)
{
    if (al != 0) return;
    const uint64_t band = Band(ss, se);
    for (const int c : components)
        if (c >= 0 && size_t(c) < final_.size()) final_[size_t(c)] |= band;
}

bool ScanProgress::Enough() const
{
    for (size_t c = 0; c < needs_.size(); ++c)
        if ((final_[c] & needs_[c]) != needs_[c]) return false;
    return true;
}

}   // namespace qm
