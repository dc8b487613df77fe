#pragma once
// libjpeg-turbo's own scaled decode, the floor our JPEG paths are measured against: what
// `djpeg -scale 1/N` does short of writing its output.
#include <cstddef>
#include <vector>

namespace benchkit {

// Decodes the JPEG of `data` at 1/`denominator` (1, 2, 4 or 8) into `pixels` (the whole
// picture, resized as needed, so a caller that keeps it reuses the buffer); the bytes decoded.
size_t DecodeScaledJpeg(const unsigned char* data, size_t size, int denominator, std::vector<unsigned char>& pixels);
// The file read through stdio, as djpeg reads it, at the smallest of 1/8, 1/4, 1/2 that still
// covers the picture fitted into the box (never enlarged), as a decode for the box takes it;
// 0 when it cannot be opened.
size_t DecodeJpegFileForBox(const char* path, int boxWidth, int boxHeight, std::vector<unsigned char>& pixels);

}   // namespace benchkit
