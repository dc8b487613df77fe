#include "imaging/SoftShadow.h"

#include "platform/CheckedMath.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace qm {

namespace {

// The blur's standard deviation is half the radius; the shadow is cut 4 deviations (two
// radii) past its edge, where less than 1/30000 of it is left.
double Sigma(int blurRadius) { return blurRadius / 2.0; }

// Coverage along one axis of the shadow's span [from, from + length) blurred by a Gaussian,
// sampled at pixel centres: the Gaussian blur of a rectangle is the product of two of these,
// so the whole shadow costs two short vectors instead of a 2-D blur.
std::vector<float> Profile(int size, int from, int length, double sigma)
{
    std::vector<float> p(size_t(std::max(size, 0)));
    const double k = 1.0 / (sigma * std::sqrt(2.0));
    for (int i = 0; i < size; ++i) {
        const double c = i + 0.5;
        double v = 0.5 * (std::erf((c - from) * k) - std::erf((c - from - length) * k));
        if (v < 1.0 / 1024) v = 0;   // far from the shadow: exactly the background
        p[size_t(i)] = float(v);
    }
    return p;
}

}   // namespace

int ShadowGrowth(int blurRadius, int shadowOffset)
{
    if (blurRadius < 1) return 0;
    return CheckedAdd(std::abs(shadowOffset), CheckedMul(2, blurRadius));
}

void AddSoftShadow(Bitmap& bitmap, int blurRadius, int shadowOffset, QRgb shadowColor, QRgb background)
{
    if (blurRadius < 1 || bitmap.IsEmpty()) return;
    const int w = bitmap.Width(), h = bitmap.Height();
    const int grow = ShadowGrowth(blurRadius, shadowOffset);
    bitmap.Resize(CheckedAdd(w, grow), CheckedAdd(h, grow), background, 255, HAnchor::iehLeft, VAnchor::ievTop);
    bitmap.ConvertTo24Bit();
    PaintSoftShadow(bitmap, w, h, blurRadius, shadowOffset, shadowColor, background);
}

void PaintSoftShadow(Bitmap& bitmap, int pictureW, int pictureH, int blurRadius, int shadowOffset, QRgb shadowColor,
                     QRgb background)
{
    if (blurRadius < 1 || bitmap.IsEmpty()) return;
    const int w = pictureW, h = pictureH;
    const int offset = std::abs(shadowOffset);
    const int nw = bitmap.Width(), nh = bitmap.Height();

    const double sigma = Sigma(blurRadius);
    const std::vector<float> fx = Profile(nw, offset, w, sigma);
    const std::vector<float> fy = Profile(nh, offset, h, sigma);
    const int bg[3] = {qRed(background), qGreen(background), qBlue(background)};
    const int delta[3] = {qRed(shadowColor) - bg[0], qGreen(shadowColor) - bg[1], qBlue(shadowColor) - bg[2]};

    // Only the area the picture does not cover: the band at the right of its rows, then
    // the full rows below it.
    for (int y = 0; y < nh; ++y) {
        const float ay = fy[size_t(y)];
        if (ay == 0) continue;
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = (y < h ? w : 0); x < nw; ++x) {
            const float a = fx[size_t(x)] * ay;
            if (a == 0) continue;
            for (int c = 0; c < 3; ++c) row[3 * x + c] = uint8_t(std::lround(bg[c] + delta[c] * a));
        }
    }
}

}   // namespace qm
