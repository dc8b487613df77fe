#pragma once
// The general decoder's answer for a file and a box, for tests that hold a fast path to it, and
// a cell's answer through the front door.
#include "imaging/PictureHelpers.h"
#include "imaging/decode/CellDecode.h"
#include "imaging/decode/Decode.h"
#include "platform/Bitmap.h"

#include <QString>

namespace qmtest {

struct General {
    bool ok = false;
    qm::Bitmap picture;
};

inline General GeneralDecode(const QString& path, int w, int h)
{
    General g;
    g.ok = qm::LoadImageForDisplay(g.picture, path, w, h, true);
    return g;
}

// What a sheet cell gets for the file: false, and `out` empty, when it is not read.
inline bool CellThroughFrontDoor(const QString& path, int w, int h, qm::CellPicture& out)
{
    qm::DecodeResult r = qm::Decode(qm::DecodeRequest::File(path, qm::DecodePurpose::Cell, QSize(w, h)));
    out = qm::CellPicture();
    if (!r.Ok()) return false;
    out.picture = std::move(r.picture);
    out.originalWidth = r.fullSize.width();
    out.originalHeight = r.fullSize.height();
    return true;
}

}   // namespace qmtest
