#pragma once
// The taps of plain pixel resampling along one axis, shared by every resampler of 8-bit rows
// (ResampleNone and the fits made from a decoder's rows), so that all give the same pixels.
#include <cstdint>
#include <vector>

namespace qm {

// Destination i reads `count[i]` source pixels from `start[i]`, with weights (at `offset[i]`)
// summing to 1 << kShift: the area each source pixel covers when shrinking, the source pixel
// under the destination pixel's centre when enlarging.
struct ResampleTaps {
    static constexpr int kShift = 14;
    static constexpr int32_t kOne = int32_t(1) << kShift;
    std::vector<int> start, count, offset;
    std::vector<int32_t> weight;
    int widest = 0;   // the largest count
};

// Pure; sizes must be positive.
ResampleTaps MakeResampleTaps(int src, int dst);

}   // namespace qm
