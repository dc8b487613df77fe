#pragma once
// The general decoder's answer for a file and a box, for tests that hold a fast path to it.
#include "imaging/PictureHelpers.h"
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

}   // namespace qmtest
