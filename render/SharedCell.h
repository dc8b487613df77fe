#pragma once
// A sheet cell taken from the desktop's shared thumbnail cache instead of decoding the photo,
// when an entry of this version of the file holds the resolution the cell's fit needs.
#include "imaging/decode/CellDecode.h"
#include "render/ThumbCache.h"

namespace qm {

bool SharedCellPicture(const QString& path, const FileStamp& stamp, int boxWidth, int boxHeight, CellPicture& out);

// The picture of a sheet cell: the shared thumbnail when it holds enough, else the file decoded
// for the box. Every sheet (the window's runs, quiltmere-sheet) takes its cells from here.
bool CellPictureFor(const QString& path, const FileStamp& stamp, int boxWidth, int boxHeight, CellPicture& out);

}   // namespace qm
