#pragma once
// The general reader: every format libvips reads for us (and a camera raw file's preview or its
// developed sensor data), decoded with shrink-on-load for the box asked, falling back to content
// sniffing when the extension misleads. Every decode is admitted against the process's decode
// budget and the pixel limit before a pixel is read.
#include "platform/Bitmap.h"
#include "platform/ImageIO.h"

#include <QByteArray>
#include <QString>

namespace qm {

struct LoadRequest {
    int boxWidth = -1;   // a side below 1: decode at full size
    int boxHeight = -1;
    bool adjustOrientation = false;
    bool checkUnknown = true;   // when the extension's format fails, sniff the content
};

// Never throws; on failure `params` says why (TooLarge when refused by the pixel limit or the
// budget, with the bytes asked and allowed for the budget).
bool DecodeFile(const QString& path, Bitmap& out, const LoadRequest& request, IOParams* params = nullptr);
// The same for a file's bytes in memory; `extension` stands for the file name's.
bool DecodeBuffer(const QByteArray& data, const QString& extension, Bitmap& out, const LoadRequest& request,
                  IOParams* params = nullptr);

}   // namespace qm
