/*
 * Corrects a picture's levels, exposure and dull colour in place. MeasureForEnhancement gathers
 * histograms and colour sums, PlanEnhancement turns them into two 256-entry tables indexed by a
 * pixel's old luma, and ApplyEnhancement rewrites the pixels through those tables. The planning
 * step touches no pixels. Both pixel passes share their rows among threads through ParallelRows,
 * and report 0 to 30 and 30 to 100 percent, so that AutoEnhance shows one continuous bar.
 */
#include "output/AutoEnhance.h"

#include "platform/Cores.h"
#include "platform/Threads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qm {

namespace {

constexpr int kRowsPerBlock = 32;
constexpr int64_t kProgressPixels = 1000000;

// The weights add up to 256, so the result stays within 0 to 255 and can index the tables. A grey
// pixel gives exactly its own value, which leaves it no colour difference to amplify.
inline int Luma(int r, int g, int b) { return (77 * r + 150 * g + 29 * b + 128) >> 8; }

// Runs body(y0, y1) over blocks of rows on a few threads; the calling thread takes part and
// alone reports progress, as a share of the rows done (by any thread) mapped into [from, to].
void ParallelRows(int height, int64_t pixels, const std::function<void(int, int)>& body,
                  const std::function<void(int)>& progress, int from, int to)
{
    // Rounded up: 100 rows make 4 blocks, the last of 4 rows.
    const int blocks = (height + kRowsPerBlock - 1) / kRowsPerBlock;
    std::atomic<int> nextBlock{0};
    std::mutex mutex;
    std::condition_variable blockDone;
    int rowsDone = 0;
    int last = -1;
    // Runs on the calling thread alone, so `last` needs no lock. Halfway through a pass from 30 to
    // 100 it reports 65, and a percentage equal to the last one is not sent again.
    const auto report = [&](int done) {
        const int percent = from + int(int64_t(to - from) * done / height);
        if (percent != last) progress(last = percent);
    };
    auto run = [&](bool reporter) {
        // The shared counter gives a block to one thread only, and a faster thread simply takes
        // more. A number past the end stops the loop.
        for (int b = nextBlock++; b < blocks; b = nextBlock++) {
            const int y0 = b * kRowsPerBlock, y1 = std::min(height, y0 + kRowsPerBlock);
            // Bodies run at the same time on different rows, so whatever else they write needs a
            // lock of its own.
            body(y0, y1);
            int done;
            {
                std::lock_guard lock(mutex);
                // The total is copied under the lock so that the callback can run outside it.
                done = rowsDone += y1 - y0;
            }
            blockDone.notify_one();
            if (reporter) report(done);
        }
    };
    // Small pictures are not worth the threads.
    const int wanted = pixels < 250000 ? 1 : std::min(8, UsableCores());
    const int threads = std::min(wanted, blocks);
    // Where no more threads are to be had, the ones running and this one share the rows.
    std::vector<std::thread> pool(size_t(std::max(0, threads - 1)));
    for (std::thread& t : pool)
        if (!TryStartThread(t, [&run] { run(false); })) break;
    run(bool(progress));
    if (progress) {
        // The other threads' last blocks still move the bar.
        std::unique_lock lock(mutex);
        // The count is tested under the mutex that guards it, so a block finished just before the
        // wait is not missed. The lock is dropped around the callback to let the workers go on.
        while (rowsDone < height) {
            blockDone.wait(lock);
            const int done = rowsDone;
            lock.unlock();
            report(done);
            lock.lock();
        }
    }
    // The workers use this function's locals by reference, so they must end before it returns.
    // Threads that were not started are not joinable and are passed over.
    for (std::thread& t : pool)
        if (t.joinable()) t.join();
    if (progress) progress(to);
}

std::function<void(int)> ProgressFor(const Bitmap& picture, const std::function<void(int)>& progress)
{
    // An empty function turns reporting off further on: a picture of 999 x 1000 is handled
    // silently, one of 1000 x 1000 is not.
    if (!progress || int64_t(picture.Width()) * picture.Height() < kProgressPixels) return {};
    return progress;
}

// The value below which `fraction` of the pixels lie, from the dark end.
int Percentile(const std::array<uint64_t, 256>& hist, uint64_t pixels, double fraction)
{
    // The count must exceed the limit: for 1000 pixels and a fraction of 0.01, the result is the
    // value at which the running count first reaches 11. A fraction of 0 gives the darkest value
    // present.
    const double limit = fraction * double(pixels);
    uint64_t sum = 0;
    for (int v = 0; v < 256; ++v) {
        sum += hist[size_t(v)];
        if (double(sum) > limit) return v;
    }
    return 255;
}

int PercentileFromTop(const std::array<uint64_t, 256>& hist, uint64_t pixels, double fraction)
{
    const double limit = fraction * double(pixels);
    uint64_t sum = 0;
    for (int v = 255; v >= 0; --v) {
        sum += hist[size_t(v)];
        if (double(sum) > limit) return v;
    }
    return 0;
}

}   // namespace

EnhanceStats MeasureForEnhancement(const Bitmap& picture, const std::function<void(int)>& progress)
{
    EnhanceStats total;
    if (picture.IsEmpty()) return total;
    std::mutex merge;
    const int w = picture.Width();
    ParallelRows(
        picture.Height(), int64_t(w) * picture.Height(),
        [&](int y0, int y1) {
            // Each block counts into its own stats and takes the lock once to add them, instead of
            // contending for it at every pixel.
            EnhanceStats local;
            for (int y = y0; y < y1; ++y) {
                const uint8_t* p = picture.ScanLine(y);
                uint64_t chroma = 0, maxima = 0;
                for (int x = 0; x < w; ++x, p += 3) {
                    const int r = p[0], g = p[1], b = p[2];
                    const int hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
                    ++local.luma[size_t(Luma(r, g, b))];
                    ++local.low[size_t(lo)];
                    ++local.high[size_t(hi)];
                    chroma += unsigned(hi - lo);
                    maxima += unsigned(hi);
                }
                local.sumChroma += chroma;
                local.sumMax += maxima;
            }
            std::lock_guard lock(merge);
            for (size_t i = 0; i < 256; ++i) {
                total.luma[i] += local.luma[i];
                total.low[i] += local.low[i];
                total.high[i] += local.high[i];
            }
            total.sumChroma += local.sumChroma;
            total.sumMax += local.sumMax;
        },
        ProgressFor(picture, progress), 0, 30);
    total.pixels = uint64_t(w) * uint64_t(picture.Height());
    return total;
}

EnhancePlan PlanEnhancement(const EnhanceStats& stats, double gammaStrength, double saturationPercent)
{
    EnhancePlan plan;
    // The tables start as the curve that changes nothing, so the early returns leave them filled.
    for (int v = 0; v < 256; ++v) {
        plan.tone[size_t(v)] = float(v);
        plan.slope[size_t(v)] = 1.0f;
    }
    if (stats.pixels == 0) return plan;
    gammaStrength = std::clamp(gammaStrength, 0.0, 1.0);
    saturationPercent = std::clamp(saturationPercent, 0.0, 100.0);

    // Levels.
    const int lo = Percentile(stats.low, stats.pixels, kClipFraction);
    const int hi = PercentileFromTop(stats.high, stats.pixels, kClipFraction);
    double gain = 1, outLo = lo;
    if (hi > lo) {
        const double range = hi - lo;
        // With lo 40 and hi 200 the gain wanted is 255 / 160, about 1.59; if the cap allows it, no
        // room is left and 40 goes to 0, 200 to 255. A capped gain leaves room, shared out in
        // proportion to the old margins: for lo 60, hi 120 and a gain of 2, the room is 135, outLo
        // is 135 * 60 / 195, about 41.5, and the top lands at about 161.5.
        gain = std::min(255.0 / range, kMaxStretch);
        const double room = 255.0 - gain * range;
        const double margins = 255.0 - range;
        outLo = margins > 0 ? room * lo / margins : 0;
    }
    auto levels = [&](int v) { return std::clamp(outLo + (v - lo) * gain, 0.0, 255.0); };
    const bool levelsIdentity = hi <= lo || (gain == 1.0 && outLo == lo);
    plan.levelsLow = levelsIdentity ? 0 : lo;
    plan.levelsHigh = levelsIdentity ? 255 : hi;

    // Gamma, from the mean the levels give.
    double sum = 0;
    // The mean after the levels comes from the histogram, with no second pass over the pixels.
    for (int v = 0; v < 256; ++v) sum += double(stats.luma[size_t(v)]) * (levelsIdentity ? v : levels(v));
    const double mean = sum / double(stats.pixels) / 255.0;
    double gamma = 1;
    // A picture with hardly any tones (a plain field, a blank page) has no exposure to correct:
    // the strength fades with the tonal range the levels leave.
    const int lumaLo = Percentile(stats.luma, stats.pixels, kClipFraction);
    const int lumaHi = PercentileFromTop(stats.luma, stats.pixels, kClipFraction);
    const double tonalRange = (levelsIdentity ? lumaHi - lumaLo : levels(lumaHi) - levels(lumaLo)) / 255.0;
    // A tonal range of half the scale or more keeps the full strength; a quarter of the scale
    // halves it.
    const double strength = gammaStrength * std::min(1.0, tonalRange / 0.5);
    // Keeps the logarithms below usable: a mean of 0 has none, and a mean of 1 would make the
    // divisor 0.
    if (mean > 0.5 / 255 && mean < 254.5 / 255) {
        const double off = 0.5 - mean;
        // A mean within kMidBand of the middle is left alone. Outside it, only the distance to the
        // band's nearer edge counts, so the target does not pass that edge.
        const double excess = off > 0 ? std::max(0.0, off - kMidBand) : std::min(0.0, off + kMidBand);
        const double target = mean + strength * excess;
        // Solves mean ^ gamma = target: a mean of 0.25 and a target of 0.5 give 0.5, which
        // brightens; a gamma above 1 darkens.
        if (excess != 0) gamma = std::clamp(std::log(target) / std::log(mean), 1.0 / kMaxGamma, kMaxGamma);
    }

    // Saturation.
    const double colourfulness = stats.sumMax ? double(stats.sumChroma) / double(stats.sumMax) : 0.0;
    // A picture at or above the target colourfulness gets no boost. At half the target and 100
    // percent, the saturation becomes 1 + 0.25 * 0.5 = 1.125.
    const double dullness = std::clamp(1.0 - colourfulness / kTargetColourfulness, 0.0, 1.0);
    const double saturation = 1.0 + 0.25 * (saturationPercent / 100.0) * dullness;

    plan.gamma = gamma;
    plan.saturation = saturation;
    plan.identity = levelsIdentity && gamma == 1.0 && saturation == 1.0;
    if (plan.identity) return plan;
    for (int v = 0; v < 256; ++v) {
        // Where the levels clip, the new luma is 0 or 255 and the gamut check leaves no colour.
        const double l = levelsIdentity ? v : levels(v);
        const double x = l / 255.0;
        plan.tone[size_t(v)] = float(gamma == 1.0 ? l : 255.0 * std::pow(x, gamma));
        // The slope of the tone curve at this luma, by which colour differences grow along with
        // the contrast. The floor on x avoids an infinite power at black when gamma is below 1,
        // and the limit of 3 applies before the saturation.
        const double slope =
            (levelsIdentity ? 1.0 : gain) * (gamma == 1.0 ? 1.0 : gamma * std::pow(std::max(x, 1e-6), gamma - 1));
        plan.slope[size_t(v)] = float(std::clamp(slope, 0.0, 3.0) * saturation);
    }
    return plan;
}

void ApplyEnhancement(Bitmap& picture, const EnhancePlan& plan, const std::function<void(int)>& progress)
{
    if (picture.IsEmpty() || plan.identity) {
        // Nothing is rewritten, but a caller that follows progress still sees the bar reach its
        // end.
        if (const auto report = ProgressFor(picture, progress)) report(100);
        return;
    }
    const int w = picture.Width();
    ParallelRows(
        picture.Height(), int64_t(w) * picture.Height(),
        [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                uint8_t* p = picture.ScanLine(y);
                for (int x = 0; x < w; ++x, p += 3) {
                    const int r = p[0], g = p[1], b = p[2];
                    const int yl = Luma(r, g, b);
                    const int dr = r - yl, dg = g - yl, db = b - yl;
                    const float ny = plan.tone[size_t(yl)];
                    float f = plan.slope[size_t(yl)];
                    // Keep the colour inside the gamut by moving it toward grey, not by clipping
                    // a channel (which would turn the hue).
                    const int dmax = std::max(dr, std::max(dg, db)), dmin = std::min(dr, std::min(dg, db));
                    // With a new luma of 240, a dmax of 50 and a factor of 1, the channel would
                    // reach 290, so the factor drops to 15 / 50 = 0.3 for the three channels
                    // together. The next test can only lower it further, so this bound still holds
                    // after it.
                    if (dmax > 0 && ny + f * float(dmax) > 255.0f) f = (255.0f - ny) / float(dmax);
                    if (dmin < 0 && ny + f * float(dmin) < 0.0f) f = ny / float(-dmin);
                    p[0] = uint8_t(std::clamp(std::lrint(ny + f * float(dr)), 0L, 255L));
                    p[1] = uint8_t(std::clamp(std::lrint(ny + f * float(dg)), 0L, 255L));
                    p[2] = uint8_t(std::clamp(std::lrint(ny + f * float(db)), 0L, 255L));
                }
            }
        },
        ProgressFor(picture, progress), 30, 100);
}

void AutoEnhance(Bitmap& picture, double gamma, double saturation, const std::function<void(int)>& progress)
{
    const EnhanceStats stats = MeasureForEnhancement(picture, progress);
    ApplyEnhancement(picture, PlanEnhancement(stats, gamma, saturation), progress);
}

}   // namespace qm
