#pragma once
// A picture read through the front door as the viewer reads a file: the whole picture, or one
// that covers `box`, turned upright only when asked (otherwise as the file stores it).
#include "imaging/decode/Decode.h"

#include <QByteArray>
#include <QSize>
#include <QString>

namespace qmtest {

inline qm::DecodeResult ReadPicture(const QString& path, QSize box = {}, bool upright = false)
{
    qm::DecodeRequest request = qm::DecodeRequest::File(path, qm::DecodePurpose::Viewer, box);
    request.upright = upright;
    return qm::Decode(request);
}

// The same for a file's bytes in memory; `extension` stands for the file name's.
inline qm::DecodeResult ReadPictureBytes(const QByteArray& bytes, const QString& extension, QSize box = {},
                                         bool upright = false)
{
    qm::DecodeRequest request = qm::DecodeRequest::Bytes(bytes, extension, qm::DecodePurpose::Viewer, box);
    request.upright = upright;
    return qm::Decode(request);
}

}   // namespace qmtest
