#pragma once
// The cells' TIFF path for the plain kind cameras and editors write: one page of 8- or 16-bit
// RGB or grey in strips, any compression libtiff decodes. Each strip is decoded by libtiff and
// its rows averaged into the fitted picture as they come (RowFit; 16-bit samples by their high
// byte), without the general decoder's pipeline around them, which keeps a 16-bit picture's
// converted rows in flight. Everything else (tiles, pyramids and other pages, alpha, planes,
// an orientation, a picture no larger than the box, any error) is left to the general decoder.
#include "imaging/decode/CellDecode.h"

#include <QString>

namespace qm {

// False (and `out` unchanged) when the file is not a TIFF this path reads plainly.
bool DecodePlainTiff(const QString& path, int boxWidth, int boxHeight, CellPicture& out);

}   // namespace qm
