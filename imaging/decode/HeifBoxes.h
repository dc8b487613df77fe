#pragma once
// What a HEIF file's 'meta' box says about its primary picture, read by our own walk over the
// boxes (libheif has no way to reach a grid's tiles one at a time): whether it is one HEVC
// picture or a grid of them, where each coded picture's bytes lie, its decoder set-up, the
// colour matrix and the turns to apply. Pure: bytes in, a plan or nothing out; anything it
// does not know for sure (alpha, a crop, another codec, data in another item) is nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

struct HeifExtent {
    uint64_t offset = 0;   // in the file
    uint64_t length = 0;
};

// One HEVC-coded picture: its configuration record's parameter sets and its data.
struct HeifCoded {
    std::vector<std::vector<uint8_t>> parameterSets;   // VPS, SPS, PPS (and SEI) NAL units
    int lengthBytes = 4;                               // of each NAL unit's length in the data
    std::vector<HeifExtent> extents;
    int width = 0;   // from its 'ispe'
    int height = 0;
};

struct HeifPlan {
    // A grid's tiles row by row (one entry for a single picture).
    std::vector<HeifCoded> tiles;
    int columns = 1;
    int rows = 1;
    // The picture as stored, before it is turned: a grid's output size (its tiles cropped at
    // the right and bottom), a single picture's 'ispe'.
    int width = 0;
    int height = 0;
    // Colour: the 'nclx' matrix (libheif's default without one: BT.601, full range).
    int matrix = 6;
    bool fullRange = true;
    bool hasNclx = false;
    // Turns in the order the file lists them, as Exif orientations (2, 3, 4, 6, 8).
    std::vector<int> turns;
};

// `meta`: the payload of the file's top-level 'meta' box (after its size and type). Returns
// nothing for what the plan above cannot say plainly.
std::optional<HeifPlan> ReadHeifPlan(const uint8_t* meta, size_t size);

}   // namespace qm
