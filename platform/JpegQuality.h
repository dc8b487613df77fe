#pragma once
// What a JPEG file's quantisation tables say about the quality it was written at.
#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>

namespace qm {

struct JpegTables {
    // Tables by slot (0-3), in natural (row by row) order; an absent slot is all zero.
    std::array<std::array<uint16_t, 64>, 4> quant{};
    std::array<bool, 4> present{};
    int components = 0;              // from the frame header; 0 when there is none
    int lumaTable = -1;              // slot the first component uses
    int chromaTable = -1;            // slot the second component uses, -1 for grey
    bool chromaSubsampled = false;   // the first component is sampled more finely than another
};

// Reads the tables and the frame header from a JPEG's bytes up to its first scan. Only the
// segments before the scan are needed, so the bytes may stop there. Nothing when the bytes
// are no JPEG or hold no luminance table.
std::optional<JpegTables> ReadJpegTables(const uint8_t* data, size_t size);

// The IJG quality (1-100) whose scaled standard tables these are. Files from libjpeg and
// the many tools on it match one quality exactly; other tables (cameras) get the quality
// whose tables are, summed, no coarser than theirs, so writing at it loses no more.
int EstimateJpegQuality(const JpegTables& tables);

// The segments of the JPEG file open on `fd` that ReadJpegTables needs (start marker, DQT,
// SOF), read without the rest; empty when it is no JPEG.
QByteArray ReadJpegHeaderSegments(int fd);

}   // namespace qm
