#pragma once
// The DC coefficients of a progressive JPEG, read without the rest. At a 1/8 scale a block
// becomes one pixel, its DC value; a progressive file carries the DC coefficients in its own
// scans (a first scan and its refinements), so only those are Huffman-decoded: the AC scans
// between them are passed over by looking for their end marker, and reading stops once every
// component's DC is complete. No coefficient buffer is kept, one 16-bit value a block.
#include "platform/Bitmap.h"

#include <cstdint>
#include <vector>

namespace qm {

struct DcPlane {
    int h = 1, v = 1;                     // sampling factors
    int blocksWide = 0, blocksHigh = 0;   // of the stored plane (MCU-padded)
    int quant0 = 0;                       // the DC quantizer the component's first scan used
    std::vector<int16_t> dc;              // blocksWide x blocksHigh, quantized
};

struct DcPicture {
    int width = 0, height = 0;   // of the file
    int maxH = 1, maxV = 1;
    std::vector<DcPlane> planes;   // 1 (grey) or 3 (YCbCr)
};

// Reads from the start of `fd` (a regular file). False for anything but an 8-bit progressive
// Huffman JPEG of 1 or 3 components with ordinary sampling whose DC scans are complete and
// well formed, and whose file ends with the end-of-image marker (a cut file is left to the
// general decoder, which calls it broken). Bounded by the pixel limit.
bool ReadProgressiveDc(int fd, DcPicture& out);

// The picture at 1/8 (ceil(width / 8) x ceil(height / 8)): luma as libjpeg's 1x1 inverse DCT
// gives it, chroma one value a block replicated over the pixels it covers, converted as
// libjpeg converts YCbCr. Raises qm::Error when the bitmap cannot be allocated.
void DcToRgb(const DcPicture& dc, Bitmap& out);

}   // namespace qm
