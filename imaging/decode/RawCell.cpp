#include "imaging/decode/RawCell.h"

#include "imaging/PictureHelpers.h"
#include "platform/FileNames.h"
#include "platform/PictureSniff.h"
#include "platform/RawReader.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// The size the general decoder gives a picture of w x h in the box (rounded up, never
// enlarged), as its cover rule has it.
void Covered(int w, int h, int boxW, int boxH, int* outW, int* outH)
{
    double scale = 1.0;
    if (boxW >= 1 && boxH >= 1) scale = std::min({1.0, double(boxW) / w, double(boxH) / h});
    *outW = std::max(1, int(std::ceil(w * scale - 1e-6)));
    *outH = std::max(1, int(std::ceil(h * scale - 1e-6)));
}

}   // namespace

bool DecodeRawPreviewForCell(const QString& path, int boxWidth, int boxHeight, CellPicture& out)
{
    if (KindForExtension(QFileInfo(path).suffix()) != PictureKind::Raw) return false;
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st { };
    RawPreview raw;
    QString error;
    // Where the preview lies; its bytes are read by the JPEG path itself, in pieces.
    bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadRawPreview(fd, raw, &error, nullptr, false);
    if (read && raw.jpegOffset < 0) read = ReadRawPreview(fd, raw, &error);   // stored otherwise: in memory
    if (!read || (raw.jpegOffset < 0 && raw.format != RawPreview::Format::Jpeg) || raw.pictureWidth <= 0 ||
        raw.pictureHeight <= 0) {
        ::close(fd);
        return false;
    }
    const bool swap = raw.orientation >= 5;
    const int uw = swap ? raw.pictureHeight : raw.pictureWidth, uh = swap ? raw.pictureWidth : raw.pictureHeight;
    int fw = 0, fh = 0;
    Covered(uw, uh, boxWidth, boxHeight, &fw, &fh);       // upright, what the general decoder gives
    const int sw = swap ? fh : fw, sh = swap ? fw : fh;   // as stored
    CellPicture decoded;
    // The preview is fitted into that size; a box needing more than the preview holds is
    // the general decoder's (it develops the sensor data).
    bool ok = !(raw.width > 0 && raw.height > 0 && (raw.width < sw || raw.height < sh));
    if (ok)
        ok = raw.jpegOffset >= 0 ? DecodeJpegAt(fd, raw.jpegOffset, raw.jpegLength, fw, fh, raw.orientation, decoded)
                                 : DecodeJpegBytes(raw.data, fw, fh, raw.orientation, decoded);
    ::close(fd);
    if (!ok || decoded.originalWidth < fw || decoded.originalHeight < fh) return false;
    if (decoded.picture.Width() != fw || decoded.picture.Height() != fh)
        decoded.picture = ResampleNone(decoded.picture, fw, fh);   // the preview's shape differs by a pixel
    decoded.originalWidth = uw;
    decoded.originalHeight = uh;
    out = std::move(decoded);
    return true;
}

}   // namespace qm
