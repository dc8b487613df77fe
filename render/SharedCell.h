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

// With `writeShared`, a picture decoded because no entry served is written back as the entry
// of the largest size folder its decode covers, so that the next visit (the window's, the
// file manager's) finds it; on the calling thread, from the decoded picture, no decode more.
// A tile's box is then decoded for the 256-pixel entry: the picture may be a little larger
// than the box.
DecodeResult DecodeCell(const QString& path, const FileFacts& facts, QSize box, bool writeShared = false);

// The size folder a cell's decoded picture can fill, -1 for none: the largest whose side the
// picture's longer side reaches, or the smallest when the picture is the whole file.
int SharedFolderForDecoded(QSize decoded, QSize fullSize);

}   // namespace qm
