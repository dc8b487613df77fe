#pragma once
// The mark on every sheet this tool writes: an XMP packet naming quiltmere-sheet as the
// creator tool. PNG, JPEG, TIFF, WebP and PDF all carry XMP, and the window keeps a picture's
// XMP when it saves it, so the mark lasts as long as the file is a sheet. A later run into the
// same folder uses it to tell an earlier sheet (which it may replace) from a photo (never).
#include <QByteArray>
#include <QString>

namespace qm::sheet {

QByteArray SheetXmp();

// Whether the file at `path` is a regular file carrying the mark. Reads at most the first and
// the last 256 kB (where each format's writer puts its XMP), never blocks on a FIFO or device.
bool IsOwnSheet(const QString& path);

}   // namespace qm::sheet
