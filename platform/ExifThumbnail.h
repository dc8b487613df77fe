#pragma once
// Taking the embedded thumbnail out of an EXIF block.
#include <QByteArray>

namespace qm {

// The EXIF block (as JPEG files carry it, "Exif\0\0" and a TIFF header) without its
// thumbnail image and the directory that describes it; every other tag stays as it was.
// A block that does not parse comes back unchanged; one without a thumbnail too.
QByteArray ExifWithoutThumbnail(const QByteArray& exif);

}   // namespace qm
