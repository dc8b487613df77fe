#pragma once
// A file's shadowed thumbnail for a box, decoded no larger than the box needs.
#include "imaging/PictureHelpers.h"

namespace qm {

// Reads the first image of `fileName` decoded to cover boxWidth x boxHeight and turns it into
// its thumbnail (MakeThumbnail), fitted from the file's full size: the result has the size a
// full-size decode would give, at the cost of a box decode. False, and `out` empty, when the
// file cannot be read; MakeThumbnail's failures are raised.
bool LoadThumbnail(Bitmap& out, const QString& fileName, int boxWidth, int boxHeight, bool adjustOrientation,
                   ThumbnailStyle style = {});

}   // namespace qm
