#pragma once
// A sheet cell's picture: taken from the desktop's shared thumbnail cache instead of decoding the
// photo when an entry of this version of the file holds the resolution the cell's fit needs,
// else read through the front door for the box. Every sheet (the window's runs,
// quiltmere-sheet) takes its cells from here.
#include "imaging/decode/CellDecode.h"
#include "imaging/decode/Decode.h"
#include "platform/FileFacts.h"

#include <QSize>

namespace qm {

bool SharedCellPicture(const QString& path, const FileFacts& facts, int boxWidth, int boxHeight, CellPicture& out);

DecodeResult DecodeCell(const QString& path, const FileFacts& facts, QSize box);

}   // namespace qm
