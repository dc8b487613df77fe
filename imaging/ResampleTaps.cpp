/*
 * Works out, for one axis, which source pixels each destination pixel reads and with what
 * fixed-point weights; a picture needs one call for its columns and one for its rows.
 */
#include "imaging/ResampleTaps.h"

#include <algorithm>

namespace qm {

ResampleTaps MakeResampleTaps(int src, int dst)
{
    constexpr int32_t kOne = ResampleTaps::kOne;
    ResampleTaps t;
    t.start.resize(size_t(dst));
    t.count.resize(size_t(dst));
    t.offset.resize(size_t(dst));
    if (dst >= src) {
        t.weight.assign(size_t(dst), kOne);
        for (int i = 0; i < dst; ++i) {
            // The centre of destination i scaled to the source and rounded down: from 2 to 4 the
            // starts are 0, 0, 1, 1.
            t.start[size_t(i)] = int((int64_t(2 * i + 1) * src) / (int64_t(2) * dst));
            t.count[size_t(i)] = 1;
            t.offset[size_t(i)] = i;
        }
        t.widest = 1;
        return t;
    }
    // In units of 1 / (src * dst): destination i spans [i * src, (i + 1) * src) and source j
    // spans [j * dst, (j + 1) * dst).
    for (int i = 0; i < dst; ++i) {
        const int64_t lo = int64_t(i) * src, hi = int64_t(i + 1) * src;
        // Spans are half open, hence hi - 1. From 5 to 2, destination 0 spans 0 to 5, so it reads
        // sources 0 to 2 with weights 6554, 6553 and 3277.
        const int first = int(lo / dst), last = int((hi - 1) / dst);
        t.start[size_t(i)] = first;
        t.count[size_t(i)] = last - first + 1;
        t.offset[size_t(i)] = int(t.weight.size());
        t.widest = std::max(t.widest, last - first + 1);
        int64_t covered = 0;
        int32_t given = 0;
        for (int j = first; j <= last; ++j) {
            const int64_t a = std::max<int64_t>(lo, int64_t(j) * dst);
            const int64_t b = std::min<int64_t>(hi, int64_t(j + 1) * dst);
            covered += b - a;
            // Cumulative rounding keeps the sum exactly kOne.
            const int32_t upto = int32_t((covered * kOne + src / 2) / src);
            t.weight.push_back(upto - given);
            given = upto;
        }
    }
    return t;
}

}   // namespace qm
