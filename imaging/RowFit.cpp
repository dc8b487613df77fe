/*
 * Spreads each source pixel over the fitted pixels it overlaps as soon as it arrives. The
 * constructor picks one of three paths: a straight copy at equal size, integer sums for opaque
 * rows in order, or float sums weighted by alpha for the rest. Both summing paths look up in down_
 * which fitted rows a source row feeds. The integer path writes a fitted row out when its last
 * source row arrives, while the float path converts its sums only in Finish.
 */
#include "imaging/RowFit.h"

#include <algorithm>
#include <cstring>

namespace qm {

namespace {

constexpr int kShift = 14;
constexpr int kOne = 1 << kShift;

// The other way round: the (at most two) destinations each source pixel adds to.
std::vector<RowFit::Spread> SpreadOf(const RowFit::Taps& t, int src)
{
    std::vector<RowFit::Spread> s(static_cast<size_t>(src));
    for (size_t i = 0; i < t.start.size(); ++i)
        for (int k = 0; k < t.count[i]; ++k) {
            RowFit::Spread& e = s[size_t(t.start[i] + k)];
            // When shrinking, a source pixel is no wider than a fitted one, so it crosses at most
            // one boundary: from 5 to 2, source 2 gives 3277 to both destinations. The test keeps
            // writes inside the two slots.
            if (e.n < 2) {
                e.to[e.n] = int(i);
                e.weight[e.n] = t.weight[size_t(t.offset[i] + k)];
                ++e.n;
            }
        }
    return s;
}

}   // namespace

RowFit::RowFit(int width, int height, int fitWidth, int fitHeight, bool alpha, bool scattered)
    : width_(width), height_(height), fitW_(fitWidth), fitH_(fitHeight), alpha_(alpha)
{
    identity_ = fitWidth == width && fitHeight == height;
    // Integer rows need their order because AddLine takes the arrival of a last row as the sign
    // that a sum is complete.
    rows_ = !identity_ && !scattered && !alpha;
    picture_.Allocate(fitWidth, fitHeight);
    if (alpha) picture_.AllocateAlpha(255);
    // At equal size no taps or sums exist; AddPixels writes straight into picture_.
    if (identity_) return;
    const Taps tx = MakeResampleTaps(width, fitWidth), ty = MakeResampleTaps(height, fitHeight);
    down_ = SpreadOf(ty, height);
    if (rows_) {
        lastRow_.resize(size_t(fitHeight));
        for (int j = 0; j < fitHeight; ++j) lastRow_[size_t(j)] = ty.start[size_t(j)] + ty.count[size_t(j)] - 1;
        tx_ = tx;
        line_.resize(size_t(fitWidth) * 3);
        // Starting from one half makes the final shift round to nearest. A full sum is at most 255
        // * kOne plus that half, well within 32 bits.
        sums_.assign(size_t(fitWidth) * 3 * size_t(fitHeight), kOne / 2);
    } else {
        across_ = SpreadOf(tx, width);
        area_.assign(size_t(fitWidth) * 4 * size_t(fitHeight), 0.0f);
    }
}

int64_t RowFit::SumBytes(int fitWidth, int fitHeight, bool rows)
{
    const int64_t fitted = int64_t(fitWidth) * fitHeight;
    // Three 4-byte sums a pixel plus one 8-bit line, or four floats a pixel: 100 x 50 takes 60300
    // or 80000 bytes.
    return rows ? fitted * 12 + int64_t(fitWidth) * 3 : fitted * 16;
}

void RowFit::AddRow(const uint8_t* samples, int y, Layout layout)
{
    if (!rows_ || y < 0 || y >= height_) return;
    switch (layout) {
    case Layout::Rgb8:
        Average<3, 1, 3>(samples);
        break;
    case Layout::Rgb16:
        Average<6, 2, 3>(samples);
        break;
    case Layout::Grey8:
        Average<1, 1, 1>(samples);
        break;
    case Layout::Grey16:
        Average<2, 2, 1>(samples);
        break;
    case Layout::Rgba8:
        Average<4, 1, 3>(samples);
        break;
    }
    AddLine(y);
}

void RowFit::AddPixels(const uint8_t* rgba, uint32_t y, uint32_t x0, uint32_t dx, uint32_t count)
{
    // The run's last column is computed in 64 bits so that it cannot wrap; a run that would leave
    // the row is dropped whole.
    if (y >= uint32_t(height_) || x0 + uint64_t(dx) * (count ? count - 1 : 0) >= uint64_t(width_)) return;
    const uint8_t* p = rgba;
    if (identity_) {
        uint8_t* rgb = picture_.ScanLine(int(y));
        uint8_t* a = alpha_ ? picture_.AlphaLine(int(y)) : nullptr;
        for (uint32_t i = 0, x = x0; i < count; ++i, x += dx, p += 4) {
            std::memcpy(rgb + 3 * size_t(x), p, 3);
            if (a) a[x] = p[3];
        }
        return;
    }
    const Spread& r = down_[y];
    for (uint32_t i = 0, x = x0; i < count; ++i, x += dx, p += 4) {
        const Spread& c = across_[x];
        // Weighting colours by alpha keeps transparent pixels from tinting their neighbours:
        // opaque red averaged equally with transparent blue stays pure red, at alpha 128.
        const float a = p[3];
        const float ar = a * p[0], ag = a * p[1], ab = a * p[2];
        for (int m = 0; m < r.n; ++m)
            for (int n = 0; n < c.n; ++n) {
                const float w = float(r.weight[m]) * float(c.weight[n]);
                float* s = area_.data() + (size_t(r.to[m]) * size_t(fitW_) + size_t(c.to[n])) * 4;
                s[0] += w * ar;
                s[1] += w * ag;
                s[2] += w * ab;
                s[3] += w * a;
            }
    }
}

// The source row (Step bytes a pixel, Bps a sample; its first byte is the high one)
// averaged across into line_.
template <int Step, int Bps, int Channels> void RowFit::Average(const uint8_t* src)
{
    uint8_t* d = line_.data();
    const int* start = tx_.start.data();
    const int* count = tx_.count.data();
    const int* offset = tx_.offset.data();
    const int32_t* weights = tx_.weight.data();
    for (int x = 0; x < fitW_; ++x, d += 3) {
        const uint8_t* p = src + size_t(start[x]) * Step;
        const int32_t* w = weights + offset[x];
        const int n = count[x];
        int32_t r = kOne / 2, g = kOne / 2, b = kOne / 2;
        for (int k = 0; k < n; ++k, p += Step) {
            // For 16-bit samples p[0] is the high byte; the low byte is never read.
            r += w[k] * p[0];
            if constexpr (Channels == 3) {
                g += w[k] * p[Bps];
                b += w[k] * p[2 * Bps];
            }
        }
        d[0] = uint8_t(r >> kShift);
        d[1] = Channels == 3 ? uint8_t(g >> kShift) : d[0];
        d[2] = Channels == 3 ? uint8_t(b >> kShift) : d[0];
    }
}

// line_ (source row y averaged across) added down; a finished row is written out.
void RowFit::AddLine(int y)
{
    const Spread& r = down_[size_t(y)];
    const size_t n = line_.size();
    for (int m = 0; m < r.n; ++m) {
        int32_t* s = sums_.data() + size_t(r.to[m]) * n;
        const int32_t w = r.weight[m];
        for (size_t i = 0; i < n; ++i) s[i] += w * line_[i];
        // A source row on a boundary can complete one fitted row and also start the next, so each
        // target is tested by itself.
        if (lastRow_[size_t(r.to[m])] == y) {
            uint8_t* d = picture_.ScanLine(r.to[m]);
            for (size_t i = 0; i < n; ++i) d[i] = uint8_t(s[i] >> kShift);
        }
    }
}

// The fitted picture, once every row came in.
Bitmap RowFit::Finish()
{
    // area_ is filled only on the float path; on the others picture_ already holds the result.
    if (!area_.empty()) {
        // Colours weighted by their alpha, as the general decoder resamples with alpha.
        const float full = float(kOne) * float(kOne);
        for (int j = 0; j < fitH_; ++j) {
            uint8_t* rgb = picture_.ScanLine(j);
            uint8_t* alpha = alpha_ ? picture_.AlphaLine(j) : nullptr;
            const float* s = area_.data() + size_t(j) * size_t(fitW_) * 4;
            for (int i = 0; i < fitW_; ++i, s += 4) {
                const float a = s[3];
                // Dividing by the summed alpha undoes the weighting; where nothing but transparent
                // pixels fell, the colour becomes black instead of a division by zero.
                for (int c = 0; c < 3; ++c)
                    rgb[3 * i + c] = a > 0 ? uint8_t(std::clamp(s[c] / a + 0.5f, 0.0f, 255.0f)) : 0;
                if (alpha) alpha[i] = uint8_t(std::clamp(a / full + 0.5f, 0.0f, 255.0f));
            }
        }
    }
    // Moves the picture out of the object, so Finish is meant to be called once, as the last step.
    return std::move(picture_);
}

}   // namespace qm
