#include "bench/kit/ScaledJpeg.h"

#include <algorithm>
#include <cstdio>
#include <jpeglib.h>

namespace benchkit {

namespace {

// `denominator` 0: chosen for the box.
size_t Decode(const unsigned char* data, size_t size, int denominator, int boxWidth, int boxHeight,
              std::vector<unsigned char>& pixels)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    jpeg_read_header(&cinfo, TRUE);
    if (denominator == 0) {
        const double scale =
            std::min({1.0, double(boxWidth) / cinfo.image_width, double(boxHeight) / cinfo.image_height});
        denominator = 1;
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
    return Decode(data, size, std::clamp(denominator, 1, 8), 0, 0, pixels);
}

size_t DecodeJpegForBox(const unsigned char* data, size_t size, int boxWidth, int boxHeight,
                        std::vector<unsigned char>& pixels)
{
    return Decode(data, size, 0, boxWidth, boxHeight, pixels);
}

}   // namespace benchkit
