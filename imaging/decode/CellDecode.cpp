#include "imaging/decode/CellDecode.h"

#include "imaging/OrientationTurn.h"
#include "imaging/PictureHelpers.h"
#include "imaging/RowResampler.h"
#include "imaging/decode/CmykFit.h"
#include "imaging/decode/CmykTransform.h"
#include "imaging/decode/CoefficientStore.h"
#include "imaging/decode/ProgressiveDc.h"
#include "imaging/decode/ScanNeeds.h"
#include "platform/DecodeBudget.h"
#include "platform/FileNames.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <jpeglib.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qm {

namespace {

// Read in pieces this large: the decoder's fast path wants a few kB at hand, and a sheet's
// threads should not each hold a whole photo.
constexpr size_t kChunk = 64 * 1024;

struct FdSource {
    jpeg_source_mgr manager;
    int fd = -1;
    // A JPEG already in memory (a raw file's preview) instead of the file: handed over whole.
    const unsigned char* memory = nullptr;
    size_t memorySize = 0;
    // A JPEG inside a larger file (a raw file's preview): this many bytes from where the file
    // stands; -1 reads to the end.
    qint64 remaining = -1;
    unsigned char buffer[kChunk];
};

void InitSource(j_decompress_ptr) { }
void TermSource(j_decompress_ptr) { }

boolean FillInput(j_decompress_ptr cinfo)
{
    FdSource* src = reinterpret_cast<FdSource*>(cinfo->src);
    if (src->memory) {
        src->manager.next_input_byte = src->memory;
        src->manager.bytes_in_buffer = src->memorySize;
        src->memory = nullptr;   // the next call is a premature end
        return TRUE;
    }
    ssize_t n = 0;
    const size_t want = src->remaining < 0 ? kChunk : size_t(std::min<qint64>(src->remaining, qint64(kChunk)));
    while (src->fd >= 0 && want > 0) {
        n = ::read(src->fd, src->buffer, want);
        if (n >= 0 || errno != EINTR) break;
    }
    if (n > 0 && src->remaining > 0) src->remaining -= n;
    if (n <= 0) {
        // A premature end: a warning, which ends the plain path (the general decoder decides).
        (*cinfo->err->emit_message)(reinterpret_cast<j_common_ptr>(cinfo), -1);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->manager.next_input_byte = src->buffer;
    src->manager.bytes_in_buffer = size_t(n);
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr* src = cinfo->src;
    while (count > long(src->bytes_in_buffer)) {
        count -= long(src->bytes_in_buffer);
        FillInput(cinfo);
    }
    if (count > 0) {
        src->next_input_byte += count;
        src->bytes_in_buffer -= size_t(count);
    }
}

// An open regular file that starts like a JPEG, or -1.
int OpenJpeg(const QString& path)
{
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st { };
    unsigned char head[3] = {0, 0, 0};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::pread(fd, head, 3, 0) == 3 && head[0] == 0xFF &&
        head[1] == 0xD8 && head[2] == 0xFF)
        return fd;
    ::close(fd);
    return -1;
}

// The orientation an Exif block asks for: 1 when there is none, 0 when it cannot be read.
int ExifOrientation(jpeg_saved_marker_ptr markers)
{
    for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14) continue;
        const unsigned char* d = m->data;
        const size_t n = m->data_length;
        if (std::memcmp(d, "Exif\0\0", 6) != 0) continue;
        const unsigned char* t = d + 6;
        const size_t tn = n - 6;
        const bool le = t[0] == 'I' && t[1] == 'I';
        if (!le && !(t[0] == 'M' && t[1] == 'M')) return 0;
        auto u16 = [&](size_t at) -> unsigned { return le ? t[at] | t[at + 1] << 8 : t[at] << 8 | t[at + 1]; };
        auto u32 = [&](size_t at) -> size_t {
            return le ? size_t(t[at]) | size_t(t[at + 1]) << 8 | size_t(t[at + 2]) << 16 | size_t(t[at + 3]) << 24
                      : size_t(t[at]) << 24 | size_t(t[at + 1]) << 16 | size_t(t[at + 2]) << 8 | size_t(t[at + 3]);
        };
        const size_t ifd = u32(4);
        if (ifd + 2 > tn) return 0;
        const unsigned entries = u16(ifd);
        for (unsigned e = 0; e < entries; ++e) {
            const size_t at = ifd + 2 + size_t(e) * 12;
            if (at + 12 > tn) return 0;
            if (u16(at) == 0x0112) return int(u16(at + 8));
        }
        return 1;
    }
    return 1;
}

struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void JumpOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1); }

// A warning (corrupt data, a premature end) means the file is not plain: the general decoder
// decides what it makes of it.
void JumpOnWarning(j_common_ptr cinfo, int level)
{
    if (level < 0) std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}

void Silent(j_common_ptr) { }

struct Fit {
    int width = 0, height = 0;   // what the general decoder gives for the box
    int shrink = 1;
};

// As the general decoder chooses: the fitted size rounded up, the largest JPEG shrink that
// still covers it.
Fit FitFor(int w, int h, int boxW, int boxH)
{
    double scale = 1.0;
    if (boxW >= 1 && boxH >= 1) scale = std::min({1.0, double(boxW) / w, double(boxH) / h});
    Fit f;
    f.width = std::max(1, int(std::ceil(w * scale - 1e-6)));
    f.height = std::max(1, int(std::ceil(h * scale - 1e-6)));
    if (scale < 1.0)
        for (int s : {8, 4, 2})
            if ((w + s - 1) / s >= f.width && (h + s - 1) / s >= f.height) {
                f.shrink = s;
                break;
            }
    return f;
}

// What decoding at this shrink costs (a multi-scan file keeps every coefficient).
DecodeFacts JpegFacts(const jpeg_decompress_struct& cinfo, int shrink)
{
    DecodeFacts f;
    f.kind = PictureKind::Jpeg;
    f.width = cinfo.image_width;
    f.height = cinfo.image_height;
    f.bands = cinfo.num_components;
    f.progressive = jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo)) != 0;
    int maxH = 1, maxV = 1;
    for (int c = 0; c < cinfo.num_components; ++c) {
        maxH = std::max(maxH, cinfo.comp_info[c].h_samp_factor);
        maxV = std::max(maxV, cinfo.comp_info[c].v_samp_factor);
    }
    for (int c = 0; c < cinfo.num_components; ++c)
        f.planeArea += double(cinfo.comp_info[c].h_samp_factor * cinfo.comp_info[c].v_samp_factor) / (maxH * maxV);
    f.shrink = shrink;
    f.outWidth = cinfo.output_width;
    f.outHeight = cinfo.output_height;
    return f;
}

// What libjpeg holds for a multi-scan file whatever the scale: every block's 64 coefficients,
// each component padded to whole MCUs, as its coefficient controller asks for them.
int64_t CoefficientBytes(const jpeg_decompress_struct& cinfo)
{
    int64_t bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& p = cinfo.comp_info[c];
        const int64_t h = std::max(1, p.h_samp_factor), v = std::max(1, p.v_samp_factor);
        bytes += (int64_t(p.width_in_blocks) + h - 1) / h * h * ((int64_t(p.height_in_blocks) + v - 1) / v * v) *
            int64_t(sizeof(JBLOCK));
    }
    return bytes;
}

// Which decode a header asks for.
enum class Colours { Rgb, Cmyk };

// What a decode keeps beside the decompressor, owned by the caller so that a jump out of
// libjpeg skips no destructor: a multi-scan file's coefficients and scan progress, a CMYK
// file's profile, transform and fit, and when an RGB picture is decoded larger than its fit,
// the rows on their way into the resampler.
struct DecodeState {
    CoefficientStore coefficients;
    std::optional<ScanProgress> scans;
    QByteArray profile;
    std::shared_ptr<void> transform;
    std::unique_ptr<CmykFit> cmykFit;
    std::vector<uint8_t> rows;
    std::optional<RowResampler> fit;
};

// A multi-scan file, in buffered-image mode: scans are read until every component holds at
// full precision the coefficients its scaled inverse DCT reads (ScanNeeds.h), then the one
// output pass starts and the rest of the file is never read. Block smoothing estimates only
// coefficients that are not final, but while a component has no AC yet it moves the DC too: it
// is off when reading stopped early (the pixels are then those of the whole file) and as
// libjpeg has it when the file was read to its end.
void StartOutputOnNeededScans(jpeg_decompress_struct& cinfo, DecodeState& state)
{
    std::vector<uint64_t> needs;
    for (int c = 0; c < cinfo.num_components; ++c)
#if JPEG_LIB_VERSION >= 70
        needs.push_back(
            CoefficientsRead(std::max(cinfo.comp_info[c].DCT_h_scaled_size, cinfo.comp_info[c].DCT_v_scaled_size)));
#else
        needs.push_back(CoefficientsRead(cinfo.comp_info[c].DCT_scaled_size));
#endif
    // Held by the state before libjpeg reads on: a broken scan jumps out of this function.
    ScanProgress& progress = state.scans.emplace(std::move(needs));
    bool enough = false;
    for (;;) {
        const int step = jpeg_consume_input(&cinfo);
        if (step == JPEG_REACHED_EOI || step == JPEG_SUSPENDED) break;
        if (step != JPEG_SCAN_COMPLETED) continue;
        int components[MAX_COMPS_IN_SCAN];
        const int count = std::clamp(cinfo.comps_in_scan, 0, MAX_COMPS_IN_SCAN);
        for (int k = 0; k < count; ++k) components[k] = cinfo.cur_comp_info[k]->component_index;
        progress.ScanRead({components, size_t(count)}, cinfo.Ss, cinfo.Se, cinfo.Al);
        if (progress.Enough()) {
            enough = true;
            break;
        }
    }
    if (enough) cinfo.do_block_smoothing = FALSE;
    jpeg_start_output(&cinfo, cinfo.input_scan_number);
}

// The picture decoded at fit.shrink as RGB into `picture`. RGB goes into the `picture` the
// caller allocated, at the decoded size or at the fit: then each batch of scanlines goes
// through the resampler as it comes, and the decoded picture is never held whole. CMYK is
// averaged to `fit` as it comes (see CmykFit) and converted by the cached transform of its
// profile into a `picture` of that size.
bool ReadScanlines(jpeg_decompress_struct& cinfo, Colours colours, DecodeState& state, const Fit& fit, Bitmap& picture)
{
    cinfo.buffered_image = jpeg_has_multiple_scans(&cinfo);
    jpeg_start_decompress(&cinfo);
    if (cinfo.buffered_image) StartOutputOnNeededScans(cinfo, state);
    if (colours == Colours::Rgb) {
        const size_t width = cinfo.output_width;
        const bool fitting = picture.Width() != int(width) || picture.Height() != int(cinfo.output_height);
        constexpr int kBatch = 8;
        if (fitting) {
            state.fit.emplace(int(width), int(cinfo.output_height), picture.Width(), picture.Height(),
                              picture.ScanLine(0), size_t(picture.RowStride()));
            state.rows.resize(width * 3 * kBatch);
        }
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW rows[kBatch];
            const int first = int(cinfo.output_scanline);
            const int n = std::min(kBatch, int(cinfo.output_height) - first);
            for (int k = 0; k < n; ++k)
                rows[k] = fitting ? state.rows.data() + width * 3 * size_t(k) : picture.ScanLine(first + k);
            const int got = int(jpeg_read_scanlines(&cinfo, rows, JDIMENSION(n)));
            if (fitting)
                for (int k = 0; k < got; ++k) state.fit->Push(rows[k]);
        }
        return true;
    }
    // Read as the general decoder (libvips) reads it: the ink inverted, the way Photoshop
    // writes its Adobe files, whether the marker is there or not.
    const bool inverted = true;
    state.transform = CmykTransformFor(state.profile);
    if (!state.transform) return false;
    const int width = int(cinfo.output_width), height = int(cinfo.output_height);
    // The size the RGB path fits to, or the decoded size.
    const bool fitted = width > fit.width || height > fit.height;
    try {
        state.cmykFit =
            std::make_unique<CmykFit>(width, height, fitted ? fit.width : width, fitted ? fit.height : height);
    } catch (...) {
        return false;
    }
    JSAMPARRAY row =
        (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, JDIMENSION(width * 4), 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = int(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, row, 1);
        state.cmykFit->AddRow(y, row[0]);
    }
    try {
        state.cmykFit->Finish(state.transform, inverted, picture);
    } catch (...) {
        return false;
    }
    return true;
}

// The embedded ICC profile, or empty.
QByteArray IccProfile(jpeg_decompress_struct& cinfo)
{
    JOCTET* data = nullptr;
    unsigned int size = 0;
    if (!jpeg_read_icc_profile(&cinfo, &data, &size) || !data) return {};
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::free(data);
    return bytes;
}

// Decodes into `out` (left as it is on failure); no C++ object of this frame is changed
// between the setjmp and a jump back to it but the decompressor itself and what the caller
// owns: the decode state, and `admission`, which holds the decode's room in the budget (so that a
// jump cannot skip giving it back). A decode that does not fit even alone is left to the
// general decoder, which refuses it as too large.
// `orientation` 0 takes the file's own; another value overrides it (a raw file's preview
// is turned as the raw file says).
bool DecodeJpegData(FdSource* source, int boxW, int boxH, CellPicture* out, DecodeState* state,
                    DecodeAdmission* admission, int forcedOrientation = 0)
{
    jpeg_decompress_struct cinfo;
    ErrorJump error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpOnError;
    error.manager.emit_message = JumpOnWarning;
    error.manager.output_message = Silent;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    source->manager.init_source = InitSource;
    source->manager.fill_input_buffer = FillInput;
    source->manager.skip_input_data = SkipInput;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = TermSource;
    source->manager.bytes_in_buffer = 0;
    source->manager.next_input_byte = nullptr;
    cinfo.src = &source->manager;
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    const bool header = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
    const J_COLOR_SPACE space = cinfo.jpeg_color_space;
    const bool rgb = space == JCS_YCbCr || space == JCS_GRAYSCALE || space == JCS_RGB;
    const bool cmyk = (space == JCS_CMYK || space == JCS_YCCK) && cinfo.num_components == 4;
    const int orientation = !header ? 0 : forcedOrientation ? forcedOrientation : ExifOrientation(cinfo.marker_list);
    const bool plain = header && (rgb || cmyk) && cinfo.image_width > 0 && cinfo.image_height > 0 &&
        int64_t(cinfo.image_width) * cinfo.image_height <= kMaxPixels && orientation >= 1 && orientation <= 8;
    if (!plain) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const int w = int(cinfo.image_width), h = int(cinfo.image_height);
    // Fitted upright, decoded in the file's orientation, turned last (the small bitmap).
    const bool swap = orientation >= 5;
    const int uw = swap ? h : w, uh = swap ? w : h;
    Fit fit = FitFor(uw, uh, boxW, boxH);
    if (swap) std::swap(fit.width, fit.height);
    Bitmap& picture = out->picture;

    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(fit.shrink);
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_calc_output_dimensions(&cinfo);
    DecodeFacts facts = JpegFacts(cinfo, fit.shrink);

    // At 1/8 a progressive file needs its DC scans only: one value a block, no coefficients.
    if (cinfo.progressive_mode && fit.shrink == 8 && (space == JCS_YCbCr || space == JCS_GRAYSCALE) &&
        source->fd >= 0 && source->remaining < 0) {
        facts.progressive = false;
        facts.extraBytes = int64_t(2.0 * facts.planeArea * (double(w) / 8 + 2) * (double(h) / 8 + 2));
        *admission = DecodeBudget::Process().Admit(EstimateDecodeBytes(facts));
        jpeg_destroy_decompress(&cinfo);
        if (!admission->Admitted()) return false;
        DcPicture dc;
        if (::lseek(source->fd, 0, SEEK_SET) != 0 || !ReadProgressiveDc(source->fd, dc)) return false;
        try {
            DcToRgb(dc, picture);
        } catch (...) {
            return false;
        }
    } else {
        if (cmyk) {
            state->profile = IccProfile(cinfo);
            // The CMYK rows averaged across (CmykFit) beside the picture.
            facts.extraBytes = 4 * int64_t(std::min(int(cinfo.output_width), fit.width)) * cinfo.output_height;
        }
        // The picture is made at the fit when the decode is larger (see ReadScanlines).
        if (int(cinfo.output_width) > fit.width || int(cinfo.output_height) > fit.height) {
            facts.outWidth = fit.width;
            facts.outHeight = fit.height;
        }
        // A multi-scan file's coefficients, admitted as they are held rather than by the
        // general estimate: packed to what the scale reads (CoefficientStore.h) when even a
        // file whose kept coefficients are all nonzero takes less that way, else as libjpeg
        // holds them.
        int64_t packedBytes = 0;
        if (facts.progressive) {
            facts.progressive = false;
            const int64_t whole = CoefficientBytes(cinfo);
            packedBytes = state->coefficients.Prepare(cinfo);
            if (packedBytes <= 0 || packedBytes >= whole) packedBytes = 0;
            facts.extraBytes += packedBytes > 0 ? packedBytes : whole;
        }
        *admission = DecodeBudget::Process().Admit(EstimateDecodeBytes(facts));
        if (packedBytes > 0) state->coefficients.Install(cinfo, packedBytes);
        bool allocated = cinfo.output_components == (cmyk ? 4 : 3) && admission->Admitted();
        if (allocated && !cmyk) {
            try {
                // Larger than its fit: made at the fit from the scanlines.
                const bool fits = int(cinfo.output_width) <= fit.width && int(cinfo.output_height) <= fit.height;
                picture.Allocate(fits ? int(cinfo.output_width) : fit.width,
                                 fits ? int(cinfo.output_height) : fit.height);
            } catch (...) {
                allocated = false;
            }
        }
        if (!allocated || !ReadScanlines(cinfo, cmyk ? Colours::Cmyk : Colours::Rgb, *state, fit, picture)) {
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
        // A multi-scan file is left after its output pass: the scans after the needed ones
        // stay unread (a file cut there decodes as the whole one).
        if (!cinfo.buffered_image) jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
    }
    out->originalWidth = uw;
    out->originalHeight = uh;
    // What the general decoder would give: fitted to the box (it resamples from the same
    // shrunk decode); the box average keeps the detail a thumbnail shows. Scanlines were fitted
    // as they came; the DC picture is fitted here.
    if (picture.Width() > fit.width || picture.Height() > fit.height)
        picture = ResampleNone(picture, fit.width, fit.height);
    if (orientation != 1) picture = TurnByOrientation(picture, orientation);
    return true;
}

// Decodes from a prepared source (orientation 0: the file's own); `out` changes only when the
// decode succeeded. The admission is given back before the picture is handed over.
bool DecodeFromSource(FdSource* source, int boxWidth, int boxHeight, int orientation, CellPicture& out)
{
    CellPicture decoded;
    auto state = std::make_unique<DecodeState>();
    DecodeAdmission admission;
    bool ok = false;
    try {
        ok = DecodeJpegData(source, boxWidth, boxHeight, &decoded, state.get(), &admission, orientation);
    } catch (...) {
        ok = false;   // a bitmap that could not be made: the general decoder reports it
    }
    admission.Release();
    if (!ok) return false;
    out = std::move(decoded);
    return true;
}

}   // namespace

bool DecodePlainJpeg(const QString& path, int boxWidth, int boxHeight, CellPicture& out)
{
    const int fd = OpenJpeg(path);
    if (fd < 0) return false;
    auto source = std::make_unique<FdSource>();
    source->fd = fd;
    // 0: the file's own orientation.
    const bool ok = DecodeFromSource(source.get(), boxWidth, boxHeight, 0, out);
    ::close(fd);
    return ok;
}

bool DecodeJpegBytes(const QByteArray& jpeg, int boxWidth, int boxHeight, int orientation, CellPicture& out)
{
    if (jpeg.size() < 3 || uint8_t(jpeg[0]) != 0xFF || uint8_t(jpeg[1]) != 0xD8 || orientation < 0 || orientation > 8)
        return false;
    auto source = std::make_unique<FdSource>();
    source->memory = reinterpret_cast<const unsigned char*>(jpeg.constData());
    source->memorySize = size_t(jpeg.size());
    return DecodeFromSource(source.get(), boxWidth, boxHeight, orientation, out);
}

bool DecodeJpegAt(int fd, qint64 offset, qint64 length, int boxWidth, int boxHeight, int orientation, CellPicture& out)
{
    if (fd < 0 || offset < 0 || length < 3 || orientation < 0 || orientation > 8) return false;
    unsigned char head[3] = {0, 0, 0};
    if (::pread(fd, head, 3, offset) != 3 || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF) return false;
    if (::lseek(fd, offset, SEEK_SET) != offset) return false;
    auto source = std::make_unique<FdSource>();
    source->fd = fd;
    source->remaining = length;
    return DecodeFromSource(source.get(), boxWidth, boxHeight, orientation, out);
}

}   // namespace qm
