#pragma once
// Turning a decoded picture upright by its Exif orientation (1 to 8): done on the small
// decoded bitmap of a cell, not on the photo.
#include "platform/Bitmap.h"

namespace qm {

// The picture as orientation `orientation` asks it to be shown; 1 and values outside 2..8
// give it back as it is. Keeps an alpha plane turned with the colours.
Bitmap TurnByOrientation(const Bitmap& picture, int orientation);

}   // namespace qm
