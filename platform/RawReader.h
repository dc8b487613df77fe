#pragma once
// Camera raw files (CR2, CR3, NEF, ARW, DNG, ORF, RW2, RAF, PEF) through LibRaw. Thumbnails,
// sheets, flashing and printing use the largest preview the camera embedded (a JPEG almost
// always); a full decode of the sensor data is only for files without a preview that serves.
#include "platform/Bitmap.h"

#include <QByteArray>
#include <QString>

namespace qm {

struct RawPreview {
    enum class Format { None, Jpeg, Rgb };
    Format format = Format::None;
    QByteArray data;   // the JPEG file's bytes, or tightly packed 8-bit RGB rows
    int width = 0;     // of the preview as stored, before any turn
    int height = 0;
    int orientation = 1;    // the turn the raw file asks for, as an Exif orientation (1-8)
    int pictureWidth = 0;   // the developed picture's size as stored, before the turn
    int pictureHeight = 0;
    int sensorWidth = 0;   // the sensor data's size, margins included
    int sensorHeight = 0;
    // Where the preview's JPEG lies in the file as it is (most makes store it so), or -1;
    // known even when the bytes were not read.
    qint64 jpegOffset = -1;
    qint64 jpegLength = 0;
};

// Size of the preview's bytes that is still believed: a camera's full-size JPEG is a few MB.
constexpr qint64 kMaxRawPreviewBytes = qint64(64) << 20;

// Reads the largest embedded preview of the raw file behind `fd` (any readable descriptor of
// a regular file; it is not moved or closed). With `wantPreview` false only the sizes, the
// orientation and where a JPEG preview lies are read. False with `error` set when LibRaw does not take the file or its
// sizes pass the pixel limit (`tooLarge` then true); a file without a usable preview gives
// true with Format::None.
bool ReadRawPreview(int fd, RawPreview& out, QString* error, bool* tooLarge = nullptr, bool wantPreview = true);

// Develops the sensor data: camera white balance, sRGB, 8 bits, in stored orientation (the
// caller turns it by `orientation`). `half` develops at half the size on each side (four
// times cheaper), when that still covers what the caller needs. Refused past the pixel limit
// and past `kMaxRawDevelopBytes` of working memory. The result comes as Format::Rgb in `out`.
bool DevelopRaw(int fd, bool half, RawPreview& out, QString* error, bool* tooLarge = nullptr);

// Working memory a full development may take (LibRaw holds the sensor data and a four-channel
// 16-bit image of it at once).
constexpr qint64 kMaxRawDevelopBytes = qint64(1536) << 20;

// Working memory of DevelopRaw for the file `sizes` describes (ReadRawPreview's result).
int64_t RawDevelopBytes(const RawPreview& sizes, bool half);

// Exif orientation (1-8) from LibRaw's flip code.
int OrientationFromRawFlip(int flip);

}   // namespace qm
