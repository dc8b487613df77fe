#pragma once
// A CMYK cell picture made at its fitted size: the decoded CMYK rows are box-averaged (the
// same taps and rounding as ResampleNone) and only the fitted pixels go through the colour
// transform, a fifth to a seventh of the decoded ones for a tile. The transform is the
// costly step of a CMYK cell. Averaging the ink before it instead of the RGB after it
// differs on photos by under half a level on average and 10 at most (bench_cmyk_fit); a
// JPEG's 1/8 pixels are averages of the ink already.
#include "imaging/ResampleTaps.h"
#include "platform/Bitmap.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qm {

class CmykFit {
public:
    // Rows of sourceWidth x sourceHeight CMYK come in; width x height RGB goes out. Either
    // side may be as large as the source's (it is then kept).
    CmykFit(int sourceWidth, int sourceHeight, int width, int height);

    // Source row `y` (4 bytes a pixel, as the decoder gives them); rows come in order.
    void AddRow(int y, const uint8_t* cmyk);

    // Converts the averaged rows through `transform` (see CmykTransform.h), the ink taken
    // inverted when `inverted`, into `out` (allocated width x height).
    void Finish(const std::shared_ptr<void>& transform, bool inverted, Bitmap& out) const;

private:
    using Taps = ResampleTaps;

    int sourceWidth_, sourceHeight_, width_, height_;
    Taps x_, y_;
    std::vector<uint8_t> mid_;   // each needed source row averaged to `width_` pixels
};

}   // namespace qm
