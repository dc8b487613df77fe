#pragma once
// What a decode remembers of its file (used by the image reader only; needs libvips).
#include <vips/vips8>

#include "platform/PictureOrigin.h"
#include "platform/PictureSniff.h"

namespace qm {

// The origin of a picture decoded at full size from `path`: `opened` is the reader's image
// before any conversion, `width` x `height` the size decoded, `turned` whether the decode
// turned the pixels upright; `fd` is the file, open for reading.
std::shared_ptr<const PictureOrigin> OriginOfDecode(const QString& path, PictureKind kind, const vips::VImage& opened,
                                                    int width, int height, bool turned, int fd);

}   // namespace qm
