#pragma once
// A sheet cell's picture: taken from the desktop's shared thumbnail cache instead of decoding the
// photo when an entry of this version of the file holds the resolution the cell's fit needs,
// else read through the front door for the box. Every sheet (the window's runs,
// quiltmere-sheet) takes its cells from here.
#include "imaging/decode/CellDecode.h"
#include "imaging/decode/Decode.h"
#include "platform/FileFacts.h"

#include <QSize>
#include <chrono>

namespace qm {

bool SharedCellPicture(const QString& path, const FileFacts& facts, int boxWidth, int boxHeight, CellPicture& out);

// With `writeShared`, a picture decoded because no entry served is written back as the entry
// of the largest size folder its decode covers, so that the next visit (the window's, the
// file manager's) finds it; from the decoded picture, no decode more, written by a thread of
// the lowest priority after the run's own work.
// A tile's box is then decoded for the 256-pixel entry: the picture may be a little larger
// than the box.
DecodeResult DecodeCell(const QString& path, const FileFacts& facts, QSize box, bool writeShared = false);

// The size folder a cell's decoded picture can fill, -1 for none: the largest whose side the
// picture's longer side reaches, or the smallest when the picture is the whole file.
int SharedFolderForDecoded(QSize decoded, QSize fullSize);

// Waits until the entries handed over so far are written (a program about to end, a test);
// past `limit` those still waiting are left out.
void FlushSharedCellEntries(std::chrono::milliseconds limit = std::chrono::minutes(1));

}   // namespace qm
