#include "imaging/decode/HeifCell.h"

#include "imaging/OrientationTurn.h"
#include "imaging/RowFit.h"
#include "imaging/decode/HeifBoxes.h"
#include "imaging/decode/PlainFile.h"
#include "platform/Cores.h"
#include "platform/DecodeBudget.h"
#include "platform/PictureSniff.h"
#include "platform/Shares.h"
#include "platform/Threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <libde265/de265.h>

namespace qm {

namespace {

// libde265's state beside its pictures, and the taps.
constexpr int64_t kFixedBytes = 4 << 20;
// A picture in libde265: its planes padded to whole coding blocks and the facts it keeps per
// 4 x 4 block; measured at 3.3 bytes a pixel for a 12 MP picture.
constexpr double kPictureBytesPerPixel = 3.4;
constexpr uint64_t kMaxMetaBytes = 4 << 20;
// Whole HEVC pictures (not tiles) hold their decoder's 3.4 bytes a pixel whatever the box:
// 15 photos of 12 MP at once would be 600 MB. They share this much (seven such photos), and
// each one decodes with libde265's threads on the cores the pictures waiting for the share
// leave idle.
constexpr int64_t kWholePictureShareBytes = int64_t(288) << 20;
constexpr int kMaxDecoderThreads = 8;
// A grid's row of tiles is decoded in this many shares at most.
constexpr size_t kTileShares = 4;

DecodeBudget& WholePictureShare()
{
    static DecodeBudget share(kWholePictureShareBytes);
    return share;
}
constexpr int kMaxTopBoxes = 64;

bool ReadAt(int fd, uint8_t* to, size_t n, uint64_t at)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t k = ::pread(fd, to + got, n - got, off_t(at + got));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        got += size_t(k);
    }
    return true;
}

// The payload of the file's top-level 'meta' box.
bool ReadMetaBox(int fd, uint64_t fileSize, std::vector<uint8_t>& meta)
{
    uint64_t at = 0;
    for (int boxes = 0; boxes < kMaxTopBoxes && at + 8 <= fileSize; ++boxes) {
        uint8_t h[16];
        if (!ReadAt(fd, h, 8, at)) return false;
        uint64_t size = uint64_t(h[0]) << 24 | uint64_t(h[1]) << 16 | uint64_t(h[2]) << 8 | h[3];
        uint64_t header = 8;
        if (size == 1) {
            if (at + 16 > fileSize || !ReadAt(fd, h + 8, 8, at + 8)) return false;
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | h[i];
            header = 16;
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < header || size > fileSize - at) return false;
        if (std::memcmp(h + 4, "meta", 4) == 0) {
            if (size - header > kMaxMetaBytes) return false;
            meta.resize(size_t(size - header));
            return ReadAt(fd, meta.data(), meta.size(), at + header);
        }
        at += size;
    }
    return false;
}

struct DecoderDeleter {
    void operator()(de265_decoder_context* d) const { de265_free_decoder(d); }
};
using Decoder = std::unique_ptr<de265_decoder_context, DecoderDeleter>;

// YCbCr to RGB as libheif 1.15 does it for 8-bit 4:2:0: the chroma of each 2 x 2 block taken as
// it is, full range with 8-bit fixed-point factors; studio range scaled first.
class ToRgb {
public:
    bool Set(int matrix, bool fullRange)
    {
        double kr = 0.299, kb = 0.114;
        switch (matrix) {
        case 1:
            kr = 0.2126, kb = 0.0722;
            break;
        case 2:
        case 5:
        case 6:
            break;
        case 4:
            kr = 0.30, kb = 0.11;
            break;
        case 7:
            kr = 0.212, kb = 0.087;
            break;
        case 9:
        case 10:
            kr = 0.2627, kb = 0.0593;
            break;
        default:
            return false;   // identity, YCgCo and the chromaticity-derived ones
        }
        const double kg = 1.0 - kr - kb;
        const double rcr = 2 * (1 - kr), bcb = 2 * (1 - kb), gcb = -2 * kb * (1 - kb) / kg,
                     gcr = -2 * kr * (1 - kr) / kg;
        const double ys = fullRange ? 1.0 : 255.0 / 219.0, cs = fullRange ? 1.0 : 255.0 / 224.0;
        full_ = fullRange;
        rCr_ = int(std::lround(256 * rcr * cs));
        bCb_ = int(std::lround(256 * bcb * cs));
        gCb_ = int(std::lround(256 * gcb * cs));
        gCr_ = int(std::lround(256 * gcr * cs));
        yScale_ = int(std::lround(256 * ys));
        return true;
    }

    void Row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, uint8_t* rgb) const
    {
        for (int x = 0; x < width; ++x) {
            const int c = x >> 1;
            const int u = cb[c] - 128, v = cr[c] - 128;
            const int l = full_ ? y[x] << 8 : (y[x] - 16) * yScale_;
            rgb[0] = Clip((l + rCr_ * v + 128) >> 8);
            rgb[1] = Clip((l + gCb_ * u + gCr_ * v + 128) >> 8);
            rgb[2] = Clip((l + bCb_ * u + 128) >> 8);
            rgb += 3;
        }
    }

private:
    static uint8_t Clip(int v) { return uint8_t(std::clamp(v, 0, 255)); }
    bool full_ = true;
    int rCr_ = 0, bCb_ = 0, gCb_ = 0, gCr_ = 0, yScale_ = 256;
};

// Pushes one coded picture and hands its planes to `use`; false on any error or on planes
// other than the 8-bit 4:2:0 of its stated size.
template <typename Use>
bool DecodeCoded(int fd, uint64_t fileSize, de265_decoder_context* d, const HeifCoded& c, std::vector<uint8_t>& data,
                 Use&& use)
{
    uint64_t total = 0;
    for (const HeifExtent& e : c.extents) {
        if (e.offset > fileSize || e.length > fileSize - e.offset) return false;
        total += e.length;
    }
    if (total > fileSize) return false;
    data.resize(size_t(total));
    size_t at = 0;
    for (const HeifExtent& e : c.extents) {
        if (!ReadAt(fd, data.data() + at, size_t(e.length), e.offset)) return false;
        at += size_t(e.length);
    }
    for (const std::vector<uint8_t>& unit : c.parameterSets)
        if (de265_push_NAL(d, unit.data(), int(unit.size()), 0, nullptr) != DE265_OK) return false;
    for (size_t p = 0; p < data.size();) {
        if (data.size() - p < size_t(c.lengthBytes)) return false;
        size_t length = 0;
        for (int i = 0; i < c.lengthBytes; ++i) length = length << 8 | data[p + size_t(i)];
        p += size_t(c.lengthBytes);
        if (length > data.size() - p || length > size_t(INT32_MAX)) return false;
        if (length > 0 && de265_push_NAL(d, data.data() + p, int(length), 0, nullptr) != DE265_OK) return false;
        p += length;
    }
    if (de265_flush_data(d) != DE265_OK) return false;
    const de265_image* picture = nullptr;
    for (int more = 1; more && !picture;) {
        const de265_error e = de265_decode(d, &more);
        if (e != DE265_OK && e != DE265_ERROR_WAITING_FOR_INPUT_DATA) return false;
        picture = de265_peek_next_picture(d);
        if (e == DE265_ERROR_WAITING_FOR_INPUT_DATA) break;
    }
    if (!picture) return false;
    // A damaged stream still gives a picture; the general reader decides what such a file is.
    for (de265_error w; (w = de265_get_warning(d)) != DE265_OK;)
        if (w != DE265_WARNING_NO_WPP_CANNOT_USE_MULTITHREADING &&
            w != DE265_WARNING_NUMBER_OF_THREADS_LIMITED_TO_MAXIMUM)
            return false;
    struct Release {
        de265_decoder_context* d;
        ~Release() { de265_release_next_picture(d); }
    } release{d};
    if (de265_get_chroma_format(picture) != de265_chroma_420 || de265_get_image_width(picture, 0) != c.width ||
        de265_get_image_height(picture, 0) != c.height)
        return false;
    for (int channel = 0; channel < 3; ++channel)
        if (de265_get_bits_per_pixel(picture, channel) != 8) return false;
    int strides[3] = {0, 0, 0};
    const uint8_t* planes[3];
    for (int channel = 0; channel < 3; ++channel) {
        planes[channel] = de265_get_image_plane(picture, channel, &strides[channel]);
        if (!planes[channel]) return false;
    }
    use(planes, strides);
    return true;
}

// libde265 says its worker threads started even when the system refused them, and a decode then
// waits for them forever. They are asked for only when that many threads can be had just now
// (a limit reached in the moment between still hangs: no way to see it from here).
bool ThreadsGranted(int count)
{
    std::vector<std::thread> probes(size_t(std::max(count, 0)));
    bool all = true;
    for (std::thread& t : probes) all = all && TryStartThread(t, [] {});
    for (std::thread& t : probes)
        if (t.joinable()) t.join();
    return all;
}

Decoder NewDecoder()
{
    Decoder d(de265_new_decoder());
    if (d) de265_set_parameter_bool(d.get(), DE265_DECODER_PARAM_SUPPRESS_FAULTY_PICTURES, 1);
    return d;
}

int FitSide(int side, double scale) { return std::max(1, int(std::ceil(double(side) * scale - 1e-6))); }

bool Decode(int fd, int boxW, int boxH, CellPicture& out)
{
    if (boxW < 1 || boxH < 1) return false;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) return false;
    const uint64_t fileSize = uint64_t(st.st_size);
    std::vector<uint8_t> meta;
    if (!ReadMetaBox(fd, fileSize, meta)) return false;
    const std::optional<HeifPlan> plan = ReadHeifPlan(meta.data(), meta.size());
    meta = {};
    if (!plan || int64_t(plan->width) * plan->height > kMaxPixels) return false;
    ToRgb convert;
    if (!convert.Set(plan->matrix, plan->fullRange)) return false;

    bool swap = false;
    for (int turn : plan->turns) swap ^= turn >= 5;
    const int w = plan->width, h = plan->height;
    const int uw = swap ? h : w, uh = swap ? w : h;
    const double scale = std::min({1.0, double(boxW) / uw, double(boxH) / uh});
    const int fitUW = FitSide(uw, scale), fitUH = FitSide(uh, scale);
    if (fitUW == uw && fitUH == uh) return false;   // its own size: nothing to gain
    const int fitW = swap ? fitUH : fitUW, fitH = swap ? fitUW : fitUH;

    // A row of tiles' planes (a single picture's are libde265's own), one tile's picture in
    // libde265 and its data, the fitted picture and its sums.
    const HeifCoded& first = plan->tiles.front();
    const bool grid = plan->tiles.size() > 1 || plan->columns > 1;
    const int64_t bandW = int64_t(first.width) * plan->columns;
    const int64_t band = grid ? bandW * first.height * 3 / 2 + int64_t(w) * 3 : int64_t(w) * 3;
    const int64_t coded = int64_t(std::ceil(double(first.width) * first.height * kPictureBytesPerPixel));
    const size_t shares = grid ? std::min<size_t>(size_t(plan->columns), kTileShares) : 1;
    const int64_t bytes =
        kFixedBytes + band + coded * int64_t(shares) + int64_t(fitW) * fitH * 3 + RowFit::SumBytes(fitW, fitH, true);
    DecodeAdmission shared;
    int threads = 0;
    if (!grid) {
        shared = WholePictureShare().Admit(std::min(coded, kWholePictureShareBytes));
        if (!shared.Admitted()) return false;
        const int64_t atOnce = std::max<int64_t>(1, kWholePictureShareBytes / std::max<int64_t>(1, coded));
        threads = int(std::clamp<int64_t>(UsableCores() / atOnce, 0, kMaxDecoderThreads));
        if (threads == 1) threads = 0;   // one thread of its own is no faster than the caller's
    }
    DecodeAdmission admission = DecodeBudget::Process().Admit(bytes);
    if (!admission.Admitted()) return false;

    RowFit fit(w, h, fitW, fitH, false, false);
    if (!fit.TakesRows()) return false;
    Decoder decoder = grid ? Decoder() : NewDecoder();
    if (!grid && !decoder) return false;
    // Where its threads cannot all be started the picture is decoded on this one, by a decoder
    // that never asked for them.
    if (threads > 0 && (!ThreadsGranted(threads) || de265_start_worker_threads(decoder.get(), threads) != DE265_OK)) {
        decoder = NewDecoder();
        if (!decoder) return false;
    }
    std::vector<uint8_t> rgb(size_t(w) * 3);

    if (!grid) {
        std::vector<uint8_t> data;
        const bool ok =
            DecodeCoded(fd, fileSize, decoder.get(), first, data, [&](const uint8_t* const* p, const int* s) {
                for (int y = 0; y < h; ++y) {
                    convert.Row(p[0] + size_t(y) * size_t(s[0]), p[1] + size_t(y / 2) * size_t(s[1]),
                                p[2] + size_t(y / 2) * size_t(s[2]), w, rgb.data());
                    fit.AddRow(rgb.data(), y, RowFit::Layout::Rgb8);
                }
            });
        if (!ok) return false;
    } else {
        const int tw = first.width, th = first.height, cw = tw / 2, ch = th / 2;
        if (tw % 2 != 0 || th % 2 != 0) return false;   // a row's chroma would not line up
        std::vector<Decoder> decoders(shares);
        std::vector<std::vector<uint8_t>> data(shares);
        for (Decoder& d : decoders)
            if (!(d = NewDecoder())) return false;
        const size_t lumaStride = size_t(bandW), chromaStride = size_t(plan->columns) * size_t(cw);
        std::vector<uint8_t> luma(lumaStride * size_t(th)), cb(chromaStride * size_t(ch)), cr(cb.size());
        for (int r = 0; r < plan->rows; ++r) {
            // The row's tiles in shares, each with its decoder: a photo's tail is not left to
            // one core while the others are done.
            std::atomic<bool> failed{false};
            RunShares(shares, [&](size_t share, size_t step) {
                for (size_t c = share; c < size_t(plan->columns) && !failed; c += step) {
                    const HeifCoded& tile = plan->tiles[size_t(r) * size_t(plan->columns) + c];
                    try {
                        const bool ok =
                            DecodeCoded(fd, fileSize, decoders[share].get(), tile, data[share],
                                        [&](const uint8_t* const* p, const int* s) {
                                            for (int y = 0; y < th; ++y)
                                                std::memcpy(luma.data() + size_t(y) * lumaStride + c * size_t(tw),
                                                            p[0] + size_t(y) * size_t(s[0]), size_t(tw));
                                            for (int y = 0; y < ch; ++y) {
                                                std::memcpy(cb.data() + size_t(y) * chromaStride + c * size_t(cw),
                                                            p[1] + size_t(y) * size_t(s[1]), size_t(cw));
                                                std::memcpy(cr.data() + size_t(y) * chromaStride + c * size_t(cw),
                                                            p[2] + size_t(y) * size_t(s[2]), size_t(cw));
                                            }
                                        });
                        if (!ok) failed = true;
                    } catch (...) {
                        failed = true;   // no memory for the data: the general reader decides
                    }
                }
            });
            if (failed) return false;
            // The grid's output crops the last row and column of tiles.
            const int y0 = r * th, rows = std::min(th, h - y0);
            for (int y = 0; y < rows; ++y) {
                convert.Row(luma.data() + size_t(y) * lumaStride, cb.data() + size_t(y / 2) * chromaStride,
                            cr.data() + size_t(y / 2) * chromaStride, w, rgb.data());
                fit.AddRow(rgb.data(), y0 + y, RowFit::Layout::Rgb8);
            }
        }
    }
    decoder.reset();
    // The pool's threads each keep what their decoder freed in an arena of their own: a whole
    // picture's 40 MB on every thread that decoded one, far more than the share lets decode at
    // once. Given back here, at a few milliseconds a picture.
    if (!grid) ::malloc_trim(0);
    Bitmap picture = fit.Finish();
    for (int turn : plan->turns) picture = TurnByOrientation(picture, turn);
    out.picture = std::move(picture);
    out.originalWidth = uw;
    out.originalHeight = uh;
    return true;
}

}   // namespace

bool DecodePlainHeic(const QString& path, int boxWidth, int boxHeight, CellPicture& out)
{
    const auto heif = [](const uint8_t* head) { return SniffPictureKind(head, 12) == PictureKind::Heif; };
    return DecodeRegularFile(
        path, 12, heif, [&](int fd, CellPicture& decoded) { return Decode(fd, boxWidth, boxHeight, decoded); }, out);
}

}   // namespace qm
