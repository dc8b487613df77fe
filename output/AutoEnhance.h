#pragma once
// Automatic tone and colour correction of a picture.
#include "platform/Bitmap.h"

#include <array>
#include <cstdint>
#include <functional>

namespace qm {

// What one pass over the picture measures.
struct EnhanceStats {
    std::array<uint64_t, 256> luma{};   // histogram of Rec. 601 luma
    std::array<uint64_t, 256> low{};    // histogram of min(R,G,B)
    std::array<uint64_t, 256> high{};   // histogram of max(R,G,B)
    uint64_t pixels = 0;
    uint64_t sumChroma = 0;   // sum of max(R,G,B) - min(R,G,B)
    uint64_t sumMax = 0;      // sum of max(R,G,B)
};

// The correction decided from the stats, applied on luma: the tone curve maps old luma to
// new luma, and each pixel's colour difference from its luma is scaled by the curve's slope
// there times `saturation`, so hue and luma stay what the curve says; colours that would
// leave the gamut are pulled toward grey along the same hue instead of being clipped.
struct EnhancePlan {
    std::array<float, 256> tone{};    // new luma, 0..255
    std::array<float, 256> slope{};   // colour scale of the curve at each luma
    double levelsLow = 0, levelsHigh = 255, gamma = 1, saturation = 1;
    bool identity = true;
};

// Levels: a linear stretch that clips kClipFraction of the pixels at each end (the darkest
// by their lowest channel, the brightest by their highest, so a vivid colour is not taken
// for a highlight), at most kMaxStretch times wider, the room left shared in proportion to
// the old margins (a light, flat picture stays light).
constexpr double kClipFraction = 0.001;
constexpr double kMaxStretch = 3.0;
// Gamma: the mean brightness after levels moves toward the middle; a mean within kMidBand
// of it is left alone, a picture with less than half the tonal range gets proportionally
// less (a plain field has no exposure to correct), and the exponent stays within
// [1 / kMaxGamma, kMaxGamma].
constexpr double kMidBand = 0.05;
constexpr double kMaxGamma = 2.0;
// Saturation: a picture whose colourfulness (sum of chroma over sum of max channel) reaches
// kTargetColourfulness is not boosted; duller ones are boosted up to the full amount.
constexpr double kTargetColourfulness = 0.3;

// `gamma` (0..1; 0.35 in the program): how far one pass moves the mean brightness toward the
// middle: 0 leaves it, 1 moves it all the way (outside the band).
// `saturation` (percent, 0..100; 80 in the program): the colour boost a dull picture gets,
// as a share of the full boost of +25 % chroma (80 gives +20 %); it fades to none as the
// picture approaches the target colourfulness, so repeated passes settle instead of drifting.
EnhancePlan PlanEnhancement(const EnhanceStats& stats, double gamma, double saturation);

EnhanceStats MeasureForEnhancement(const Bitmap& picture, const std::function<void(int percent)>& progress = {});
void ApplyEnhancement(Bitmap& picture, const EnhancePlan& plan, const std::function<void(int percent)>& progress = {});

// Measure, plan and apply in place; the size and the alpha plane stay. `progress` (0..100)
// is called on the calling thread, only for pictures of a megapixel or more.
void AutoEnhance(Bitmap& picture, double gamma, double saturation,
                 const std::function<void(int percent)>& progress = {});

}   // namespace qm
