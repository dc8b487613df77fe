#pragma once
// What captions and the date order need to know of a picture: the file's facts and what its
// header alone says.
#include "platform/FileFacts.h"
#include "tools/sheet/CameraFacts.h"

#include <QDateTime>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

namespace qm::sheet {

enum class Caption;

struct PictureFacts {
    FileFacts file;    // empty when the file cannot be stat'ed
    QSize size;        // upright (the camera's orientation applied); empty if unknown
    QDateTime taken;   // EXIF date taken; invalid when the file has none
    CameraFacts camera;
};

// The modification time in whole seconds, local time: what the date caption shows and the
// date orders compare (files written within one second keep their order).
QDateTime ModifiedTime(const PictureFacts& facts);

// Whether any of `captions` needs the picture's header (not only the file's facts).
bool NeedsHeader(const std::vector<Caption>& captions);

// Never throws; unknown facts stay empty.
PictureFacts ReadPictureFacts(const QString& path, bool wantHeader);

// "2019:05:01 12:34:56" and what libvips appends after it -> the date; invalid otherwise.
QDateTime ParseExifDateTime(const QString& text);

// The caption lines for a picture, in the order asked; a field the picture lacks is left out
// (the lines below it move up).
std::vector<QString> CaptionLines(const std::vector<Caption>& captions, const QString& path, const PictureFacts& facts);

}   // namespace qm::sheet
