#pragma once
// The cells' WebP path: a still WebP decoded by libwebp straight to the fitted size (its own
// scaled decode), read a piece at a time, without the general decoder's pipeline and resize
// after it; turned last by its Exif orientation. Animations, a file whose Exif block cannot be
// read, a picture no larger than the box and any error are left to the general decoder.
#include "imaging/decode/CellDecode.h"

#include <QString>

namespace qm {

// False (and `out` unchanged) when the file is not a WebP this path reads plainly.
bool DecodePlainWebp(const QString& path, int boxWidth, int boxHeight, CellPicture& out);

}   // namespace qm
