/*
 * Shrinks CMYK rows in two passes of fixed-point weighted averages. AddRow narrows each source row
 * as it arrives and keeps it in mid_ at its own row index; Finish averages those rows vertically,
 * one output row at a time, and converts the result to RGB. Add the source rows before calling
 * Finish: mid_ starts as zeros, and a row not added is averaged in as zeros.
 */
#include "imaging/decode/CmykFit.h"

#include "imaging/decode/CmykTransform.h"

#include <algorithm>
#include <cstring>

namespace qm {

namespace {

constexpr int kShift = 14;
constexpr int kOne = 1 << kShift;
constexpr int kBands = 4;

}   // namespace

CmykFit::CmykFit(int sourceWidth, int sourceHeight, int width, int height)
    : sourceWidth_(sourceWidth), sourceHeight_(sourceHeight), width_(width), height_(height),
      x_(MakeResampleTaps(sourceWidth, width)), y_(MakeResampleTaps(sourceHeight, height)),
      mid_(size_t(width) * kBands * size_t(sourceHeight))
{ }

void CmykFit::AddRow(int y, const uint8_t* cmyk)
{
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
        // Starting at half a unit makes the shift round to nearest: a weighted sum of 2.5 * 16384
        // gives 3, not 2.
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
        // A single tap is copied whole, its weight unread.
        if (n == 1) {
            std::memcpy(row.data(), first, rowBytes);
        } else {
            // Sums build up a source row at a time, so mid_ is read in memory order.
            std::fill(acc.begin(), acc.end(), kOne / 2);
            for (int j = 0; j < n; ++j) {
                const uint8_t* s = first + rowBytes * size_t(j);
                const int32_t wj = w[j];
                for (size_t i = 0; i < rowBytes; ++i) acc[i] += wj * s[i];
            }
            for (size_t i = 0; i < rowBytes; ++i) row[i] = uint8_t(acc[i] >> kShift);
        }
        // The transform takes 0 as no ink, so inverted samples are flipped first: 255 becomes 0.
        if (inverted)
            for (uint8_t& v : row) v = uint8_t(255 - v);
        CmykToRgb(transform, row.data(), out.ScanLine(y), size_t(width_));
    }
}

}   // namespace qm
