#pragma once
// The cells' GIF path: the first frame, as the general decoder shows it, fitted to the box
// while giflib hands over its rows. The canvas a GIF claims (its screen, grown to wherever its
// first frame sits) is never made: a 54-byte file whose six-pixel frame sits at 19795 x 10922
// costs the fitted picture and its sums, not gigabytes. Pixels the frame does not cover are
// transparent when the frame has a transparent colour, black otherwise, as the general
// decoder gives them. Anything giflib complains about, a frame without a colour table, or a
// canvas no larger than the box is left to the general decoder.
#include "imaging/decode/CellDecode.h"

#include <QString>

namespace qm {

// False (and `out` unchanged) when the file is not a GIF this path reads plainly.
bool DecodePlainGif(const QString& path, int boxWidth, int boxHeight, CellPicture& out);

}   // namespace qm
