#pragma once
// The cells' HEIC path. A phone's HEIC is a grid of 512 x 512 HEVC tiles; libheif 1.15 decodes
// only the whole grid (and turns it to RGB, and libvips copies it again), some 70-100 MB a
// photo. Here our own walk over the boxes (HeifBoxes.h) finds the tiles, libde265 decodes them
// a row of tiles at a time, and their rows are converted to RGB as libheif does and averaged
// into the fitted picture as they come (RowFit); a single HEVC picture is decoded whole by
// libde265 and read the same way. Turned last by the file's 'irot'/'imir', as libheif turns
// it (the general reader ignores the Exif orientation of a HEIF, and so does this path).
// Alpha, a crop, 10-bit or other chroma, data the plan does not know, a picture no larger than
// the box and any error are left to the general decoder.
#include "imaging/decode/CellDecode.h"

#include <QString>

namespace qm {

// False (and `out` unchanged) when the file is not a HEIC this path reads plainly.
bool DecodePlainHeic(const QString& path, int boxWidth, int boxHeight, CellPicture& out);

}   // namespace qm
