#pragma once
// Any decoded picture as 8-bit sRGB of three bands, or four with alpha: what the bitmap takes.
#include <vips/vips8>

namespace qm {

// Converted to sRGB where libvips knows the way; a picture it has no way for (or one already
// called sRGB) keeps its samples: one band becomes grey RGB, grey and alpha grey RGB and
// alpha, more than four bands their first four.
vips::VImage ToSrgb8(vips::VImage image);

}   // namespace qm
