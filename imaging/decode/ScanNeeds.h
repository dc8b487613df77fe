#pragma once
// Which scans of a progressive JPEG a scaled decode needs. libjpeg-turbo's inverse DCT for an
// N x N output block reads only some of a block's 64 coefficients; once every component holds
// those at full precision, the scans still to come cannot change a pixel, and a reader in
// buffered-image mode may stop there. Pure: no libjpeg here.
#include <cstdint>
#include <span>
#include <vector>

namespace qm {

// The coefficients the inverse DCT making an N x N block from one 8 x 8 block reads, as bits
// over the zigzag order (bit k: the k-th coefficient a scan's Ss..Se counts). 1: the DC
// alone; 2 and 4 (jidctred.c): the rows and columns 0, 1, 3, 5, 7 and all but 4; 3, 5, 6, 7
// (jidctint.c): the N x N of the lowest frequencies; 8 and more: all 64.
uint64_t CoefficientsRead(int scaledSize);

// The coefficients of the zigzag band first..last (a scan's Ss..Se), as above.
uint64_t Band(int first, int last);

// Bits over the zigzag order as bits over a block's own layout (bit row * 8 + column).
uint64_t InNaturalOrder(uint64_t zigzag);

// What the scans read so far have made final, against what each component needs.
class ScanProgress {
public:
    explicit ScanProgress(std::vector<uint64_t> needs);
    // A scan has been read whole: its components (indices into `needs`), its band and its
    // successive-approximation low bit. Only a scan with Al 0 makes its band final.
    void ScanRead(std::span<const int> components, int ss, int se, int al);
    // Every component holds what it needs at full precision.
    bool Enough() const;

private:
    std::vector<uint64_t> needs_;
    std::vector<uint64_t> final_;
};

}   // namespace qm
