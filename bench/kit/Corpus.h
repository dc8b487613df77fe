#pragma once
// The pictures a benchmark runs on: a folder's files in name order, read once so that the
// timed runs start from a warm page cache, and a photo-like picture for those that make
// their own.
#include "platform/Bitmap.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace benchkit {

// The files of `dir` (no sub-folders), full paths, sorted by name.
QStringList FilesIn(const QString& dir);
// Those of them named .jpg or .jpeg in any case.
QStringList JpegsIn(const QString& dir);
// The whole file, or nothing when it cannot be read.
QByteArray ReadBytes(const QString& path);
// Reads every file once (and forgets it).
void WarmFiles(const QStringList& files);
void WarmFolder(const QString& dir);
// A dull, slightly dark photo-like field: smooth light and colour with grain, so that
// encoders and corrections have real work to do. The same size gives the same pixels.
qm::Bitmap PhotoLikePicture(int width, int height);

}   // namespace benchkit
