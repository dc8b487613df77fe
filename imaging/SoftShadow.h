#pragma once
// The soft drop shadow of a thumbnail: a Gaussian-blurred copy of the picture's rectangle,
// moved toward the bottom right and merged onto the background.
#include "platform/Bitmap.h"

namespace qm {

// How far the shadow enlarges a picture to the right and downward.
int ShadowGrowth(int blurRadius, int shadowOffset);

// Enlarges `bitmap` by ShadowGrowth on the right and bottom, keeping the picture at the top
// left, and paints the shadow there in `shadowColor` at full intensity over `background`.
// The result is opaque. blurRadius below 1 adds nothing.
void AddSoftShadow(Bitmap& bitmap, int blurRadius, int shadowOffset, QRgb shadowColor, QRgb background);
// The painting alone, on a 24-bit `bitmap` already enlarged: the picture of pictureW x
// pictureH at its top left, the rest the background.
void PaintSoftShadow(Bitmap& bitmap, int pictureW, int pictureH, int blurRadius, int shadowOffset, QRgb shadowColor,
                     QRgb background);

}   // namespace qm
