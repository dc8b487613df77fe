#include "imaging/OrientationTurn.h"

#include <cstring>

namespace qm {

Bitmap TurnByOrientation(const Bitmap& picture, int orientation)
{
    if (orientation < 2 || orientation > 8 || picture.IsEmpty()) return picture;
    const int w = picture.Width(), h = picture.Height();
    const bool swap = orientation >= 5;
    Bitmap out;
    out.Allocate(swap ? h : w, swap ? w : h);
    if (picture.HasAlpha()) out.AllocateAlpha(255);
    const int ow = out.Width(), oh = out.Height();
    // For each target pixel, the source pixel it shows: (sx, sy) = (x0 + dx * x + ex * y, ...).
    for (int y = 0; y < oh; ++y) {
        uint8_t* line = out.ScanLine(y);
        uint8_t* alpha = picture.HasAlpha() ? out.AlphaLine(y) : nullptr;
        for (int x = 0; x < ow; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
            case 2:
                sx = w - 1 - x;
                break;   // mirrored
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;   // half a turn
            case 4:
                sy = h - 1 - y;
                break;   // upside down mirrored
            case 5:
                sx = y;
                sy = x;
                break;   // transposed
            case 6:
                sx = y;
                sy = h - 1 - x;
                break;   // a quarter turn clockwise
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;   // transversed
            case 8:
                sx = w - 1 - y;
                sy = x;
                break;   // a quarter turn anticlockwise
            default:
                break;
            }
            std::memcpy(line + 3 * x, picture.ScanLine(sy) + 3 * sx, 3);
            if (alpha) alpha[x] = picture.AlphaLine(sy)[sx];
        }
    }
    return out;
}

}   // namespace qm
