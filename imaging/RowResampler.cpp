#include "imaging/RowResampler.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
// The same for up to four taps with SSSE3: a pixel's four source pixels gathered by channel,
// multiplied and summed in pairs (the weights fit 16 bits, the sums 32), then added across.
// Exact: the same integer sums. Reads 16 bytes from each pixel's first source pixel, so the
// caller leaves the pixels that would read past the row to the plain loop; writes 4 bytes a
// pixel (the fourth is overwritten by the next pixel), so the last pixel is left to it too.
// Returns how many pixels it made.
__attribute__((target("ssse3"))) int HorizontalFour(const uint8_t* src, int srcBytes, uint8_t* out, int dstW,
                                                    const int* start, const int16_t* weight)
{
    const __m128i byChannel = _mm_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(kHalf);
    int x = 0;
    for (; x < dstW - 1 && 3 * start[x] + 16 <= srcBytes; ++x) {
        const __m128i p =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * start[x])), byChannel);
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + 8 * x));
        const __m128i rg = _mm_madd_epi16(_mm_unpacklo_epi8(p, zero), w);   // R01 R23 G01 G23
        const __m128i b = _mm_madd_epi16(_mm_unpackhi_epi8(p, zero), w);    // B01 B23 0 0
        __m128i v = _mm_srli_epi32(_mm_add_epi32(_mm_hadd_epi32(rg, b), half), kShift);
        v = _mm_packus_epi16(_mm_packs_epi32(v, zero), zero);
        const int32_t rgb = _mm_cvtsi128_si32(v);
        std::memcpy(out + 3 * x, &rgb, 4);
    }
    return x;
}

// The same two pixels at a time with AVX2, one in each half of the registers. Returns how many
// pixels it made (an even count; the rest is HorizontalFour's).
__attribute__((target("avx2"))) int HorizontalFourPairs(const uint8_t* src, int srcBytes, uint8_t* out, int dstW,
                                                        const int* start, const int16_t* weight)
{
    const __m256i byChannel = _mm256_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1, 0, 3, 6, 9, 1, 4,
                                               7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(kHalf);
    int x = 0;
    // The starts only grow, so the second pixel's 16 bytes ending in the row covers the first's.
    for (; x + 2 < dstW && 3 * start[x + 1] + 16 <= srcBytes; x += 2) {
        const __m256i p =
            _mm256_shuffle_epi8(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + 3 * start[x + 1]),
                                                    reinterpret_cast<const __m128i*>(src + 3 * start[x])),
                                byChannel);
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + 8 * x));
        const __m256i rg = _mm256_madd_epi16(_mm256_unpacklo_epi8(p, zero), w);
        const __m256i b = _mm256_madd_epi16(_mm256_unpackhi_epi8(p, zero), w);
        __m256i v = _mm256_srli_epi32(_mm256_add_epi32(_mm256_hadd_epi32(rg, b), half), kShift);
        v = _mm256_packus_epi16(_mm256_packs_epi32(v, zero), zero);
        const int32_t first = _mm_cvtsi128_si32(_mm256_castsi256_si128(v));
        const int32_t second = _mm_cvtsi128_si32(_mm256_extracti128_si256(v, 1));
        std::memcpy(out + 3 * x, &first, 4);
        std::memcpy(out + 3 * x + 3, &second, 4);
    }
    return x;
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Weighted sums of two to four whole rows with SSE2: the rows' bytes paired as 16-bit values
// and multiplied by their pair of weights, summed in 32 bits. Exact. Returns the bytes made
// (whole 16-byte blocks; the rest is the plain loop's).
size_t VerticalPairs(const uint8_t* const* rows, int n, const int32_t* w, uint8_t* out, size_t bytes)
{
    const auto pair = [](int32_t a, int32_t b) { return _mm_set1_epi32(int32_t(uint32_t(b) << 16 | uint32_t(a))); };
    const __m128i w01 = pair(w[0], w[1]);
    const __m128i w23 = pair(n > 2 ? w[2] : 0, n > 3 ? w[3] : 0);
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(kHalf);
    const uint8_t* r2 = n > 2 ? rows[2] : rows[0];
    const uint8_t* r3 = n > 3 ? rows[3] : rows[0];
    // Four 32-bit sums of the bytes of a and b (int16, interleaved) with their weights.
    const auto madd = [](__m128i a, __m128i b, __m128i weights, __m128i* lo, __m128i* hi) {
        *lo = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights);
        *hi = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights);
    };
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[1] + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r3 + i));
        __m128i s[4];
        for (int part = 0; part < 2; ++part) {
            const __m128i a16 = part ? _mm_unpackhi_epi8(a, zero) : _mm_unpacklo_epi8(a, zero);
            const __m128i b16 = part ? _mm_unpackhi_epi8(b, zero) : _mm_unpacklo_epi8(b, zero);
            const __m128i c16 = part ? _mm_unpackhi_epi8(c, zero) : _mm_unpacklo_epi8(c, zero);
            const __m128i d16 = part ? _mm_unpackhi_epi8(d, zero) : _mm_unpacklo_epi8(d, zero);
            __m128i lo01, hi01, lo23, hi23;
            madd(a16, b16, w01, &lo01, &hi01);
            madd(c16, d16, w23, &lo23, &hi23);
            s[2 * part] = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(lo01, lo23), half), kShift);
            s[2 * part + 1] = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(hi01, hi23), half), kShift);
        }
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(s[0], s[1]), _mm_packs_epi32(s[2], s[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
    return i;
}

bool HasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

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
#if defined(__x86_64__)
    if (fixed_ >= 2 && HasSsse3()) {
        // Each pixel's taps as four 16-bit weights, twice (for the pairs of two channels).
        fourWeight_.assign(size_t(dstW_) * 8, 0);
        for (int x = 0; x < dstW_; ++x)
            for (int k = 0; k < fixed_; ++k) {
                const int16_t w = int16_t(fixedWeight_[size_t(x) * size_t(fixed_) + size_t(k)]);
                fourWeight_[size_t(x) * 8 + size_t(k)] = w;
                fourWeight_[size_t(x) * 8 + 4 + size_t(k)] = w;
            }
    }
#endif
    ring_.resize(size_t(ty_.widest) * size_t(dstW_) * 3);
    if (ty_.widest > 4) acc_.resize(size_t(dstW_) * 3);
}

void RowResampler::Horizontal(const uint8_t* src, uint8_t* out) const
{
#if defined(__x86_64__)
    if (!fourWeight_.empty()) {
        // The pixels the wide loop leaves (at the row's end) by the plain one.
        int done =
            HasAvx2() ? HorizontalFourPairs(src, srcW_ * 3, out, dstW_, fixedStart_.data(), fourWeight_.data()) : 0;
        done += HorizontalFour(src, srcW_ * 3, out + 3 * done, dstW_ - done, fixedStart_.data() + done,
                               fourWeight_.data() + 8 * size_t(done));
        const size_t skip = size_t(done) * size_t(fixed_);
        switch (fixed_) {
        case 2:
            return HorizontalFixed<2>(src, out + 3 * done, dstW_ - done, fixedStart_.data() + done,
                                      fixedWeight_.data() + skip);
        case 3:
            return HorizontalFixed<3>(src, out + 3 * done, dstW_ - done, fixedStart_.data() + done,
                                      fixedWeight_.data() + skip);
        default:
            return HorizontalFixed<4>(src, out + 3 * done, dstW_ - done, fixedStart_.data() + done,
                                      fixedWeight_.data() + skip);
        }
    }
#endif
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
    const uint8_t* rows[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int k = 0; k < std::min(n, 4); ++k) rows[k] = ring_.data() + size_t((first + k) % ty_.widest) * bytes;
    if (n == 1) {
        std::memcpy(out, rows[0], bytes);
        return;
    }
    size_t done = 0;
#if defined(__x86_64__)
    if (n <= 4) done = VerticalPairs(rows, n, w, out, bytes);
    for (int k = 0; k < std::min(n, 4); ++k) rows[k] += done;
#endif
    switch (n) {
    case 2:
        return VerticalFixed<2>(rows, w, out + done, bytes - done);
    case 3:
        return VerticalFixed<3>(rows, w, out + done, bytes - done);
    case 4:
        return VerticalFixed<4>(rows, w, out + done, bytes - done);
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
