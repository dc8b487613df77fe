#include "imaging/RowResampler.h"

#include <algorithm>
#include <cstring>

namespace qm {

namespace {

constexpr int kShift = RowResampler::kShift;
constexpr int32_t kOne = int32_t(1) << kShift;
constexpr int32_t kHalf = kOne / 2;

// The horizontal pass with every pixel reading N source pixels (some weights zero).
template <int N>
void HorizontalFixed(const uint8_t* src, uint8_t* out, int dstW, const int* start, const int32_t* weight)
{
    for (int x = 0; x < dstW; ++x) {
        const uint8_t* p = src + 3 * start[x];
        const int32_t* w = weight + N * x;
        int32_t r = kHalf, g = kHalf, b = kHalf;
        for (int k = 0; k < N; ++k) {
            r += w[k] * p[3 * k];
            g += w[k] * p[3 * k + 1];
            b += w[k] * p[3 * k + 2];
        }
        out[3 * x] = uint8_t(r >> kShift);
        out[3 * x + 1] = uint8_t(g >> kShift);
        out[3 * x + 2] = uint8_t(b >> kShift);
    }
}

// Weighted sums of N whole rows.
template <int N> void VerticalFixed(const uint8_t* const* rows, const int32_t* w, uint8_t* out, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i) {
        int32_t v = kHalf;
        for (int k = 0; k < N; ++k) v += w[k] * rows[k][i];
        out[i] = uint8_t(v >> kShift);
    }
}

}   // namespace

RowResampler::Taps RowResampler::MakeTaps(int src, int dst)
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
        t.widest = 1;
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

RowResampler::RowResampler(int srcW, int srcH, int dstW, int dstH, uint8_t* dest, size_t destStride)
    : srcW_(srcW), srcH_(srcH), dstW_(dstW), dstH_(dstH), dest_(dest), destStride_(destStride),
      tx_(MakeTaps(srcW, dstW)), ty_(MakeTaps(srcH, dstH))
{
    if (dstW_ != srcW_ && tx_.widest <= 4) {
        fixed_ = tx_.widest;
        fixedStart_.resize(size_t(dstW_));
        fixedWeight_.assign(size_t(dstW_) * size_t(fixed_), 0);
        for (int x = 0; x < dstW_; ++x) {
            const int start = std::min(tx_.start[size_t(x)], srcW_ - fixed_);
            fixedStart_[size_t(x)] = start;
            const int shift = tx_.start[size_t(x)] - start;
            for (int k = 0; k < tx_.count[size_t(x)]; ++k)
                fixedWeight_[size_t(x) * size_t(fixed_) + size_t(shift + k)] =
                    tx_.weight[size_t(tx_.offset[size_t(x)] + k)];
        }
    }
    ring_.resize(size_t(ty_.widest) * size_t(dstW_) * 3);
    if (ty_.widest > 4) acc_.resize(size_t(dstW_) * 3);
}

void RowResampler::Horizontal(const uint8_t* src, uint8_t* out) const
{
    switch (fixed_) {
    case 1:
        return HorizontalFixed<1>(src, out, dstW_, fixedStart_.data(), fixedWeight_.data());
    case 2:
        return HorizontalFixed<2>(src, out, dstW_, fixedStart_.data(), fixedWeight_.data());
    case 3:
        return HorizontalFixed<3>(src, out, dstW_, fixedStart_.data(), fixedWeight_.data());
    case 4:
        return HorizontalFixed<4>(src, out, dstW_, fixedStart_.data(), fixedWeight_.data());
    default:
        break;
    }
    if (dstW_ == srcW_) {
        std::memcpy(out, src, size_t(dstW_) * 3);
        return;
    }
    for (int x = 0; x < dstW_; ++x) {
        const int n = tx_.count[size_t(x)];
        const uint8_t* p = src + 3 * tx_.start[size_t(x)];
        const int32_t* w = tx_.weight.data() + tx_.offset[size_t(x)];
        int32_t r = kHalf, g = kHalf, b = kHalf;
        for (int k = 0; k < n; ++k) {
            r += w[k] * p[3 * k];
            g += w[k] * p[3 * k + 1];
            b += w[k] * p[3 * k + 2];
        }
        out[3 * x] = uint8_t(r >> kShift);
        out[3 * x + 1] = uint8_t(g >> kShift);
        out[3 * x + 2] = uint8_t(b >> kShift);
    }
}

void RowResampler::Vertical(int y)
{
    const size_t bytes = size_t(dstW_) * 3;
    const int n = ty_.count[size_t(y)];
    const int first = ty_.start[size_t(y)];
    const int32_t* w = ty_.weight.data() + ty_.offset[size_t(y)];
    uint8_t* out = dest_ + size_t(y) * destStride_;
    const uint8_t* rows[4];
    for (int k = 0; k < std::min(n, 4); ++k) rows[k] = ring_.data() + size_t((first + k) % ty_.widest) * bytes;
    switch (n) {
    case 1:
        std::memcpy(out, rows[0], bytes);
        return;
    case 2:
        return VerticalFixed<2>(rows, w, out, bytes);
    case 3:
        return VerticalFixed<3>(rows, w, out, bytes);
    case 4:
        return VerticalFixed<4>(rows, w, out, bytes);
    default:
        break;
    }
    std::fill(acc_.begin(), acc_.end(), kHalf);
    for (int k = 0; k < n; ++k) {
        const uint8_t* s = ring_.data() + size_t((first + k) % ty_.widest) * bytes;
        const int32_t wk = w[k];
        for (size_t i = 0; i < bytes; ++i) acc_[i] += wk * s[i];
    }
    for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(acc_[i] >> kShift);
}

void RowResampler::Push(const uint8_t* row)
{
    if (pushed_ >= srcH_) return;
    const int y = pushed_++;
    // Rows no destination row reads (an enlargement passes some by) are not worked on.
    const bool read = nextOut_ < dstH_ && ty_.start[size_t(nextOut_)] <= y;
    if (read) Horizontal(row, ring_.data() + size_t(y % ty_.widest) * size_t(dstW_) * 3);
    while (nextOut_ < dstH_ && ty_.start[size_t(nextOut_)] + ty_.count[size_t(nextOut_)] - 1 <= y) Vertical(nextOut_++);
}

}   // namespace qm
