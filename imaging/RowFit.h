#pragma once
// A picture fitted to a smaller size as its rows come from a decoder that cannot shrink
// while it reads (PNG, TIFF strips): each fitted pixel is the area average of the source
// pixels under it (ResampleNone's taps and rounding), with alpha premultiplied as the general
// decoder resamples it; at the source's own size the pixels are kept as they are. Only the
// fitted picture and its sums are held, never the source.
#include "imaging/ResampleTaps.h"
#include "platform/Bitmap.h"

#include <cstdint>
#include <vector>

namespace qm {

class RowFit {
public:
    // How a row's samples lie: 8-bit RGB or grey, 16-bit big-endian RGB or grey (taken by
    // their high byte), or 8-bit RGBA.
    enum class Layout { Rgb8, Rgb16, Grey8, Grey16, Rgba8 };

    // `scattered`: pixels come in any order (an interlaced picture's passes), each by itself.
    RowFit(int width, int height, int fitWidth, int fitHeight, bool alpha, bool scattered);

    // Whole rows, top to bottom, through AddRow (opaque, in order, shrinking); otherwise
    // pixels through AddPixels as 8-bit RGBA.
    bool TakesRows() const { return rows_; }
    void AddRow(const uint8_t* samples, int y, Layout layout);
    // `count` RGBA pixels of row y, from x0 every dx.
    void AddPixels(const uint8_t* rgba, uint32_t y, uint32_t x0, uint32_t dx, uint32_t count);

    // The fitted picture, once every pixel came in.
    Bitmap Finish();

    // Bytes the sums take beside the fitted picture; pure.
    static int64_t SumBytes(int fitWidth, int fitHeight, bool rows);

    using Taps = ResampleTaps;
    struct Spread {
        int to[2] = {0, 0};
        int32_t weight[2] = {0, 0};
        int n = 0;
    };

private:
    template <int Step, int Bps, int Channels> void Average(const uint8_t* src);
    void AddLine(int y);

    int width_, height_, fitW_, fitH_;
    bool alpha_, identity_ = false, rows_ = false;
    Bitmap picture_;
    Taps tx_;
    std::vector<Spread> down_, across_;
    std::vector<int> lastRow_;
    std::vector<uint8_t> line_;
    std::vector<int32_t> sums_;   // rows averaged across, added down
    std::vector<float> area_;     // every other case: premultiplied sums of every pixel
};

}   // namespace qm
