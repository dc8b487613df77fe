#pragma once
// Plain pixel resampling of 24-bit rows fed one at a time (the arithmetic of ResampleNone):
// each source row gets its horizontal pass as it comes, and each destination row is written as
// soon as the source rows under it are in, so a decoder can hand its scanlines straight over
// and no full-size intermediate is ever made. Holds a few rows of the destination's width.
#include "imaging/ResampleTaps.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm {

class RowResampler {
public:
    // Destination row y (0 to dstH - 1) is written at dest + y * destStride, dstW * 3 bytes.
    // Sizes must be positive.
    RowResampler(int srcW, int srcH, int dstW, int dstH, uint8_t* dest, size_t destStride);

    // Source row `y` (srcW * 3 bytes), in order from 0; rows past the last are ignored.
    void Push(const uint8_t* row);
    // Whether every destination row has been written.
    bool Done() const { return nextOut_ >= dstH_; }

    static constexpr int kShift = ResampleTaps::kShift;
    using Taps = ResampleTaps;
    static Taps MakeTaps(int src, int dst) { return MakeResampleTaps(src, dst); }

private:
    void Horizontal(const uint8_t* src, uint8_t* out) const;
    void Vertical(int y);

    const int srcW_, srcH_, dstW_, dstH_;
    uint8_t* const dest_;
    const size_t destStride_;
    Taps tx_, ty_;
    // The horizontal taps again, each padded to `fixed_` pixels with zero weights (the start
    // moved left where the row would end), for a loop without a variable count.
    int fixed_ = 0;
    std::vector<int> fixedStart_;
    std::vector<int32_t> fixedWeight_;
    std::vector<int16_t> fourWeight_;   // the same as four 16-bit weights twice, for the wide loop
    std::vector<uint8_t> ring_;         // the last ty_.widest rows of the horizontal pass
    std::vector<int32_t> acc_;
    int pushed_ = 0;
    int nextOut_ = 0;
};

}   // namespace qm
