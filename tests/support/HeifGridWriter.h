#pragma once
// Writes a HEIF file as phones do: a 'grid' item whose hidden tiles are HEVC pictures of one
// size, each encoded by libheif on its own; the tiles at the right and bottom are padded with
// their edge pixels and the grid's output size crops them. libheif 1.15 encodes no grid.
// One tile after another: libheif's x265 encoders side by side in one process crashed once.
#include <cstdint>
#include <string>
#include <vector>

namespace qmtest {

struct HeifGridOptions {
    int tileWidth = 512;
    int tileHeight = 512;
    int quality = 50;
    int rotation = 0;     // 'irot': counter-clockwise quarter turns, 0 for none
    int mirror = -1;      // 'imir': its axis (0 or 1), -1 for none; written after the rotation
    bool colour = true;   // the tiles' 'nclx' box also on the grid
    // Every place of the grid refers to one tile item, the picture's top left: a large grid
    // written in the time of one tile; `rgb` then needs only that tile's pixels.
    bool oneTile = false;
};

// `rgb`: `width` x `height` 8-bit RGB, `stride` bytes a row. Empty on failure, with `error` said.
std::vector<uint8_t> WriteGridHeif(const uint8_t* rgb, int width, int height, int stride,
                                   const HeifGridOptions& options, std::string* error = nullptr);

// One HEVC picture of the whole of `rgb` (8-bit 4:2:0), as libheif writes it, encoded fast.
std::vector<uint8_t> WriteSingleHeif(const uint8_t* rgb, int width, int height, int stride, int quality = 50,
                                     std::string* error = nullptr);

}   // namespace qmtest
