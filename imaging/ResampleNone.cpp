// Plain pixel resampling: each destination pixel is the area-weighted average of the source
// pixels under it when shrinking, and a repeated source pixel when enlarging. Separable, in
// fixed point, with no state shared between calls.
#include "imaging/PictureHelpers.h"

#include "platform/Error.h"

#include <cstring>
#include <vector>

namespace qm {

namespace {

constexpr int kShift = 14;
constexpr int kOne = 1 << kShift;

// Taps of one axis: destination i reads `count[i]` source pixels from `start[i]` with
// weights summing to kOne.
struct Taps {
    std::vector<int> start, count, offset;
    std::vector<int32_t> weight;
};

Taps MakeTaps(int src, int dst)
{
    Taps t;
    t.start.resize(size_t(dst));
    t.count.resize(size_t(dst));
    t.offset.resize(size_t(dst));
    if (dst >= src) {
        // Enlarging (or equal): the source pixel under the destination pixel's centre.
        t.weight.assign(size_t(dst), kOne);
        for (int i = 0; i < dst; ++i) {
            t.start[size_t(i)] = int((int64_t(2 * i + 1) * src) / (int64_t(2) * dst));
            t.count[size_t(i)] = 1;
            t.offset[size_t(i)] = i;
        }
        return t;
    }
    // Shrinking: in units of 1 / (src * dst), destination i spans [i * src, (i + 1) * src)
    // and source j spans [j * dst, (j + 1) * dst).
    for (int i = 0; i < dst; ++i) {
        const int64_t lo = int64_t(i) * src, hi = int64_t(i + 1) * src;
        const int first = int(lo / dst), last = int((hi - 1) / dst);
        t.start[size_t(i)] = first;
        t.count[size_t(i)] = last - first + 1;
        t.offset[size_t(i)] = int(t.weight.size());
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

}   // namespace

Bitmap ResampleNone(const Bitmap& source, int width, int height)
{
    if (width < 0 || height < 0) throw Error(QStringLiteral("Invalid resample size %1 x %2").arg(width).arg(height));
    Bitmap out;
    out.Allocate(width, height);
    if (source.IsEmpty() || width == 0 || height == 0) return out;
    const int sw = source.Width(), sh = source.Height();
    const Taps tx = MakeTaps(sw, width), ty = MakeTaps(sh, height);

    // Horizontal pass into rows of `width` pixels, only for the source rows the vertical
    // pass reads.
    const size_t rowBytes = size_t(width) * 3;
    std::vector<uint8_t> mid(rowBytes * size_t(sh));
    std::vector<char> needed(size_t(sh), 0);
    for (int i = 0; i < height; ++i)
        for (int k = 0; k < ty.count[size_t(i)]; ++k) needed[size_t(ty.start[size_t(i)] + k)] = 1;
    for (int y = 0; y < sh; ++y) {
        if (!needed[size_t(y)]) continue;
        const uint8_t* s = source.ScanLine(y);
        uint8_t* d = mid.data() + rowBytes * size_t(y);
        if (width == sw) {
            std::memcpy(d, s, rowBytes);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const int n = tx.count[size_t(x)];
            const uint8_t* p = s + 3 * tx.start[size_t(x)];
            const int32_t* w = tx.weight.data() + tx.offset[size_t(x)];
            int32_t r = kOne / 2, g = kOne / 2, b = kOne / 2;
            for (int k = 0; k < n; ++k) {
                r += w[k] * p[3 * k];
                g += w[k] * p[3 * k + 1];
                b += w[k] * p[3 * k + 2];
            }
            d[3 * x] = uint8_t(r >> kShift);
            d[3 * x + 1] = uint8_t(g >> kShift);
            d[3 * x + 2] = uint8_t(b >> kShift);
        }
    }

    // Vertical pass: weighted sums of whole rows.
    std::vector<int32_t> acc(rowBytes);
    for (int y = 0; y < height; ++y) {
        const int n = ty.count[size_t(y)];
        const int32_t* w = ty.weight.data() + ty.offset[size_t(y)];
        uint8_t* d = out.ScanLine(y);
        const int first = ty.start[size_t(y)];
        if (n == 1) {
            std::memcpy(d, mid.data() + rowBytes * size_t(first), rowBytes);
            continue;
        }
        std::fill(acc.begin(), acc.end(), kOne / 2);
        for (int k = 0; k < n; ++k) {
            const uint8_t* s = mid.data() + rowBytes * size_t(first + k);
            const int32_t wk = w[k];
            for (size_t i = 0; i < rowBytes; ++i) acc[i] += wk * s[i];
        }
        for (size_t i = 0; i < rowBytes; ++i) d[i] = uint8_t(acc[i] >> kShift);
    }
    return out;
}

}   // namespace qm
