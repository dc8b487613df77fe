#pragma once
// The cells' PNG path. PNG has no shrink-on-load, and its cost is the inflating: the general
// decoder inflates through libpng into a full-size pipeline (16-bit pictures converted to
// 8-bit at full size) and resamples afterwards. Here the file is read in pieces, inflated a
// few hundred kilobytes at a time, each row unfiltered in place and box-averaged into the
// fitted picture as it comes: no full-size picture exists, interlaced (Adam7) files included.
// Any file this path does not read plainly (a checksum that does not match, a cut or
// otherwise broken file, an Exif block, a size past the limits) is left to the general
// decoder, which decides what it is.
#include "imaging/decode/CellDecode.h"

#include <QString>

namespace qm {

// False (and `out` unchanged) when the file is not a PNG this path reads plainly.
bool DecodePlainPng(const QString& path, int boxWidth, int boxHeight, CellPicture& out);

// Peak bytes a decode of a width x height PNG (`bytesPerRow` filtered bytes a row, filter
// byte included) fitted to fitWidth x fitHeight takes here; pure.
int64_t PngCellBytes(int64_t bytesPerRow, int fitWidth, int fitHeight, bool slowPath);

}   // namespace qm
