/*
 * Shrinks a CMYK image by area averaging in two passes and converts it to RGB only at the final
 * size. The constructor works out the weights for both axes, AddRow narrows each source row into
 * mid_, and Finish averages those rows downwards and runs each result through the transform.
 * Finish reads whatever mid_ holds, so the source rows must be added first.
 */
#include "imaging/CmykFit.h"

#include "imaging/CmykTransform.h"

#include <algorithm>
#include <cstring>

namespace qm {

namespace {

constexpr int kShift = 14;
constexpr int kOne = 1 << kShift;
constexpr int kBands = 4;

}   // namespace

// As ResampleNone's: destination i reads count[i] source pixels from start[i], weights
// summing to kOne; the source pixel under the centre when not shrinking.
CmykFit::Taps CmykFit::MakeTaps(int source, int size)
{
    Taps t;
    t.start.resize(size_t(size));
    t.count.resize(size_t(size));
    t.offset.resize(size_t(size));
    if (size >= source) {
        t.weight.assign(size_t(size), kOne);
        for (int i = 0; i < size; ++i) {
            // Integer form of the pixel under the centre (i + 0.5) * source / size: 2 pixels
            // enlarged to 4 read 0, 0, 1, 1.
            t.start[size_t(i)] = int((int64_t(2 * i + 1) * source) / (int64_t(2) * size));
            t.count[size_t(i)] = 1;
            t.offset[size_t(i)] = i;
        }
        return t;
    }
    // In units of 1 / (source * size): destination i spans [i * source, (i + 1) * source),
    // source j spans [j * size, (j + 1) * size).
    for (int i = 0; i < size; ++i) {
        const int64_t lo = int64_t(i) * source, hi = int64_t(i + 1) * source;
        // hi is exclusive, so hi - 1 keeps out a source pixel that only begins where the span
        // ends.
        const int first = int(lo / size), last = int((hi - 1) / size);
        t.start[size_t(i)] = first;
        t.count[size_t(i)] = last - first + 1;
        t.offset[size_t(i)] = int(t.weight.size());
        int64_t covered = 0;
        int32_t given = 0;
        for (int j = first; j <= last; ++j) {
            const int64_t a = std::max<int64_t>(lo, int64_t(j) * size);
            const int64_t b = std::min<int64_t>(hi, int64_t(j + 1) * size);
            covered += b - a;
            // Rounding the running total instead of each weight stops errors adding up: 3 pixels
            // to 2 gives destination 0 the weights 10923 and 5461, exactly 16384.
            const int32_t upto = int32_t((covered * kOne + source / 2) / source);   // the sum stays kOne
            t.weight.push_back(upto - given);
            given = upto;
        }
    }
    return t;
}

// mid_ has the final width but the full source height, as the vertical pass waits for Finish.
CmykFit::CmykFit(int sourceWidth, int sourceHeight, int width, int height)
    : sourceWidth_(sourceWidth), sourceHeight_(sourceHeight), width_(width), height_(height),
      x_(MakeTaps(sourceWidth, width)), y_(MakeTaps(sourceHeight, height)),
      mid_(size_t(width) * kBands * size_t(sourceHeight))
{ }

void CmykFit::AddRow(int y, const uint8_t* cmyk)
{
    // Each row has its own place in mid_, so rows may come in any order; those outside the image
    // are ignored.
    if (y < 0 || y >= sourceHeight_) return;
    uint8_t* d = mid_.data() + size_t(width_) * kBands * size_t(y);
    if (width_ == sourceWidth_) {
        std::memcpy(d, cmyk, size_t(width_) * kBands);
        return;
    }
    for (int x = 0; x < width_; ++x) {
        const int n = x_.count[size_t(x)];
        const uint8_t* p = cmyk + kBands * x_.start[size_t(x)];
        const int32_t* w = x_.weight.data() + x_.offset[size_t(x)];
        // Starting at half a unit makes the shift round to nearest; with weights summing to kOne
        // the result cannot pass 255.
        int32_t c = kOne / 2, m = kOne / 2, yy = kOne / 2, k = kOne / 2;
        for (int j = 0; j < n; ++j) {
            c += w[j] * p[kBands * j];
            m += w[j] * p[kBands * j + 1];
            yy += w[j] * p[kBands * j + 2];
            k += w[j] * p[kBands * j + 3];
        }
        d[kBands * x] = uint8_t(c >> kShift);
        d[kBands * x + 1] = uint8_t(m >> kShift);
        d[kBands * x + 2] = uint8_t(yy >> kShift);
        d[kBands * x + 3] = uint8_t(k >> kShift);
    }
}

void CmykFit::Finish(const std::shared_ptr<void>& transform, bool inverted, Bitmap& out) const
{
    out.Allocate(width_, height_);
    const size_t rowBytes = size_t(width_) * kBands;
    std::vector<int32_t> acc(rowBytes);
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < height_; ++y) {
        const int n = y_.count[size_t(y)];
        const int32_t* w = y_.weight.data() + y_.offset[size_t(y)];
        const uint8_t* first = mid_.data() + rowBytes * size_t(y_.start[size_t(y)]);
        // A single tap carries the whole weight kOne, so a copy gives the same bytes as the sum.
        if (n == 1) {
            std::memcpy(row.data(), first, rowBytes);
        } else {
            std::fill(acc.begin(), acc.end(), kOne / 2);
            for (int j = 0; j < n; ++j) {
                const uint8_t* s = first + rowBytes * size_t(j);
                const int32_t wj = w[j];
                for (size_t i = 0; i < rowBytes; ++i) acc[i] += wj * s[i];
            }
            for (size_t i = 0; i < rowBytes; ++i) row[i] = uint8_t(acc[i] >> kShift);
        }
        // Inverted after the averaging, on the few final rows, but before the transform sees the
        // values.
        if (inverted)
            for (uint8_t& v : row) v = uint8_t(255 - v);
        CmykToRgb(transform, row.data(), out.ScanLine(y), size_t(width_));
    }
}

}   // namespace qm
