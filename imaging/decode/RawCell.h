#pragma once
// A cell of a camera raw file: its embedded preview JPEG through the cells' JPEG path,
// fitted as the general decoder fits the raw picture and turned by the raw file's
// orientation.
#include "imaging/decode/CellDecode.h"

namespace qm {

// False when the file is not a raw file by its extension, or has no JPEG preview that covers
// the box (the caller then asks the general decoder, which develops the sensor data).
bool DecodeRawPreviewForCell(const QString& path, int boxWidth, int boxHeight, CellPicture& out);

}   // namespace qm
