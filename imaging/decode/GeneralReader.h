#pragma once
// The general reader, behind Decode (Decode.h) and nowhere else: every format libvips reads for
// us (and a camera raw file's preview or its developed sensor data), decoded with shrink-on-load
// for the box asked, falling back to content sniffing when the extension misleads. Every decode
// is admitted against the process's decode budget and the pixel limit before a pixel is read.
// Internal to imaging/decode/: outside it only the tests that hold the other readers' answers
// against this one's (FrontDoorAgreesTest, HeifCellTest) include it; everything else asks Decode.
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
bool DecodeGeneral(const QString& path, Bitmap& out, const LoadRequest& request, IOParams* params = nullptr);
// The same for a file's bytes in memory; `extension` stands for the file name's.
bool DecodeGeneralBytes(const QByteArray& data, const QString& extension, Bitmap& out, const LoadRequest& request,
                        IOParams* params = nullptr);

}   // namespace qm
