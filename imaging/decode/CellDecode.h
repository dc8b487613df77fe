#pragma once
// Decoding a file for one grid or tile cell. JPEGs (the photos a sheet is made of) are
// decoded by libjpeg-turbo straight into the bitmap at the shrink-on-load that covers the box,
// then box-averaged to the size the general decoder gives and turned by their Exif
// orientation: about a third cheaper than going through libvips (bench_decode_parallel).
// CMYK is averaged to the fitted size first, then converted through a transform kept per
// profile (CmykFit.h); a progressive file at 1/8 is read for its DC coefficients only, at
// other scales for the scans its scale needs (ScanNeeds.h), its coefficients packed to what
// that scale reads (CoefficientStore.h).
// Everything else, and every JPEG that is not plain (a warning such as
// a truncated file, an unreadable orientation, a size past the pixel limit), goes to the
// general decoder, which decides what it is.
#include "platform/Bitmap.h"

#include <QByteArray>
#include <QString>

namespace qm {

struct CellPicture {
    Bitmap picture;          // upright, fitted to cover the box (or at its own size when smaller)
    int originalWidth = 0;   // of the file, upright
    int originalHeight = 0;
};

// The JPEG path alone: false when the file is not a plain JPEG or cannot be read so
// (the caller then asks the general decoder). For tests and benchmarks.
bool DecodePlainJpeg(const QString& path, int boxWidth, int boxHeight, CellPicture& out);
// The same for a JPEG in memory, turned by `orientation` (1-8) instead of its own, or by its
// own when `orientation` is 0.
bool DecodeJpegBytes(const QByteArray& jpeg, int boxWidth, int boxHeight, int orientation, CellPicture& out);
// The same for a JPEG of `length` bytes at `offset` of the open file `fd` (read in pieces,
// never past its end; the file's offset moves).
bool DecodeJpegAt(int fd, qint64 offset, qint64 length, int boxWidth, int boxHeight, int orientation, CellPicture& out);

}   // namespace qm
