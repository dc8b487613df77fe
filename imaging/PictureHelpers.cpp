#include "imaging/PictureHelpers.h"
// SCAFFOLD: replaced by the real helpers.
namespace qm {
bool LoadImageForDisplay(Bitmap& target, const QString& fileName, int w, int h, bool o, IOParams* params)
{
    LoadRequest r; r.boxWidth = w; r.boxHeight = h; r.adjustOrientation = o;
    try { return DecodeFile(fileName, target, r, params); } catch (...) { return false; }
}
void MakeThumbnail(Bitmap&, int, int, const ThumbnailStyle&) {}
int ShadowRoom(int r, int o) { return std::max(1, 2 * std::abs(o) + 5 * r); }
Bitmap ResampleNone(const Bitmap& s, int, int) { return s; }
}
