#pragma once
// One cell of a grid or tile sheet: decode a file for a box and make its bordered, shadowed
// thumbnail. Runs on whichever thread calls it and touches nothing but `out`, so a pool can
// prepare cells ahead of the draw steps.
#include "platform/Bitmap.h"

#include <QString>

namespace qm {

inline const char* const kConvertError = "Error Converting The Bitmap To A Thumbnail.";
inline const char* const kInitBitmapError = "Error Initializing The Bitmap.";

class DecodedCache;

// Decodes `path` (upright, whatever the camera's orientation tag says) to cover
// boxWidth x boxHeight, or takes it from `cache`, and turns it into a thumbnail within that
// box. A file that cannot be read leaves `out` empty (its cell stays white); a failed
// conversion raises qm::Error with kConvertError.
void RenderThumbnailCell(DecodedCache& cache, Bitmap& out, const QString& path, int boxWidth, int boxHeight);

}   // namespace qm
