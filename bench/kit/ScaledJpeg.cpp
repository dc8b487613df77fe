/*
 * Decodes a JPEG at a reduced size, from memory or an open file, into the caller's buffer. Both
 * public functions feed one Decode, which keeps to the order libjpeg needs. The scale is set after
 * the header is read, since that supplies the picture's size, and before decompression starts,
 * since that fixes the output size.
 */
#include "bench/kit/ScaledJpeg.h"

#include <algorithm>
#include <cstdio>
#include <jpeglib.h>

namespace benchkit {

namespace {

// Bytes in memory, or a file read through stdio.
struct Source {
    const unsigned char* data = nullptr;
    size_t size = 0;
    FILE* file = nullptr;
};

// `denominator` 0: chosen for the box.
size_t Decode(const Source& source, int denominator, int boxWidth, int boxHeight, std::vector<unsigned char>& pixels)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    // The library's standard handler exits the process on a fatal error, so a broken JPEG ends the
    // run and does not return here.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    if (source.file) jpeg_stdio_src(&cinfo, source.file);
    else jpeg_mem_src(&cinfo, source.data, (unsigned long)source.size);
    jpeg_read_header(&cinfo, TRUE);
    if (denominator == 0) {
        const double scale =
            std::min({1.0, double(boxWidth) / cinfo.image_width, double(boxHeight) / cinfo.image_height});
        denominator = 1;
        // A 4000 x 3000 photo for a 600 x 600 box has scale 0.15: 1/8 is too small and 1/4 covers
        // it, so 4 is taken. Above 1/2 the denominator stays 1.
        for (int s : {8, 4, 2})
            if (1.0 / s >= scale) {
                denominator = s;
                break;
            }
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(denominator);
    jpeg_start_decompress(&cinfo);
    const size_t row = size_t(cinfo.output_width) * size_t(cinfo.output_components);
    pixels.resize(row * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {pixels.data() + row * cinfo.output_scanline};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels.size();
}

}   // namespace

size_t DecodeScaledJpeg(const unsigned char* data, size_t size, int denominator, std::vector<unsigned char>& pixels)
{
    // The clamp lifts 0 to 1, so a caller here cannot set off the choice by box, which would
    // divide up a box of 0 x 0.
    return Decode({data, size, nullptr}, std::clamp(denominator, 1, 8), 0, 0, pixels);
}

size_t DecodeJpegFileForBox(const char* path, int boxWidth, int boxHeight, std::vector<unsigned char>& pixels)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    const size_t bytes = Decode({nullptr, 0, f}, 0, boxWidth, boxHeight, pixels);
    std::fclose(f);
    return bytes;
}

}   // namespace benchkit
