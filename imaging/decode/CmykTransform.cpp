#include <vips/vips.h>   // glib before Qt (glib names struct members "signals")

#include "imaging/decode/CmykTransform.h"

#include "platform/ImageIO.h"

#include <QHash>
#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

namespace qm {

namespace {

// A few profiles at most in any folder: the fallback and the profiles of the cameras or
// separations used. Bounded all the same.
constexpr size_t kKept = 8;

using Transform = std::shared_ptr<void>;   // a cmsHTRANSFORM; a converting thread holds it

struct Entry {
    size_t hash;          // of the profile, compared first
    QByteArray profile;   // as found in the file (empty: the fallback)
    CmykTo to;
    Transform transform;   // null when the profile is no CMYK profile
};

std::mutex g_mutex;
std::list<Entry> g_entries;   // most recently used first
std::atomic<int> g_made{0};

QByteArray FallbackProfile()
{
    // A cell may come before anyone else started libvips (the sheet tool starts it aside).
    if (!InitImaging()) return {};
    VipsBlob* blob = nullptr;
    if (vips_profile_load("cmyk", &blob, nullptr) != 0 || !blob) {
        vips_error_clear();
        return {};
    }
    size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    QByteArray bytes(static_cast<const char*>(data), qsizetype(size));
    vips_area_unref(reinterpret_cast<VipsArea*>(blob));
    return bytes;
}

Transform Make(const QByteArray& profileBytes, CmykTo to)
{
    const QByteArray bytes = profileBytes.isEmpty() ? FallbackProfile() : profileBytes;
    if (bytes.isEmpty()) return nullptr;
    cmsHPROFILE in = cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
    if (!in) return nullptr;
    cmsHTRANSFORM t = nullptr;
    if (cmsGetColorSpace(in) == cmsSigCmykData) {
        const bool rgb = to == CmykTo::Rgb8;
        cmsHPROFILE out = rgb ? cmsCreate_sRGBProfile() : cmsCreateXYZProfile();
        // No one-pixel cache: the transform is shared by threads that convert at once.
        t = cmsCreateTransform(in, TYPE_CMYK_8, out, rgb ? TYPE_RGB_8 : TYPE_XYZ_16, INTENT_RELATIVE_COLORIMETRIC,
                               cmsFLAGS_NOCACHE);
        cmsCloseProfile(out);
    }
    cmsCloseProfile(in);
    ++g_made;
    if (!t) return nullptr;
    return Transform(t, [](void* p) { cmsDeleteTransform(p); });
}

}   // namespace

std::shared_ptr<void> CmykTransformFor(const QByteArray& profile, CmykTo to)
{
    const size_t hash = qHash(profile);
    std::lock_guard lock(g_mutex);
    for (auto it = g_entries.begin(); it != g_entries.end(); ++it)
        if (it->hash == hash && it->to == to && it->profile == profile) {
            g_entries.splice(g_entries.begin(), g_entries, it);
            return it->transform;
        }
    // Made under the lock: threads that meet a new profile together wait for one transform
    // instead of each making its own.
    g_entries.push_front(Entry{hash, profile, to, Make(profile, to)});
    if (g_entries.size() > kKept) g_entries.pop_back();
    return g_entries.front().transform;
}

void CmykToRgb(const std::shared_ptr<void>& transform, const uint8_t* cmyk, uint8_t* rgb, size_t count)
{
    constexpr size_t kStep = 1 << 20;
    for (size_t done = 0; done < count; done += kStep)
        cmsDoTransform(transform.get(), cmyk + 4 * done, rgb + 3 * done,
                       cmsUInt32Number(std::min(kStep, count - done)));
}

void CmykToXyz16(const std::shared_ptr<void>& transform, const uint8_t* cmyk, uint16_t* xyz, size_t count)
{
    constexpr size_t kStep = 1 << 20;
    for (size_t done = 0; done < count; done += kStep)
        cmsDoTransform(transform.get(), cmyk + 4 * done, xyz + 3 * done,
                       cmsUInt32Number(std::min(kStep, count - done)));
}

int CmykTransformsMade() { return g_made.load(); }

}   // namespace qm
