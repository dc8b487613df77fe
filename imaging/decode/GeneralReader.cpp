// libvips (through glib) first: glib names struct members "signals", which Qt defines away.
#include <vips/vips8>

#include "imaging/decode/GeneralReader.h"

#include "imaging/decode/CmykTransform.h"
#include "platform/DecodeBudget.h"
#include "platform/DecodeOrigin.h"
#include "platform/Error.h"
#include "platform/FileNames.h"
#include "platform/LibraryMessages.h"
#include "platform/PictureMetadata.h"
#include "platform/PictureSniff.h"
#include "platform/RawReader.h"
#include "platform/Srgb8.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using vips::VError;
using vips::VImage;
using vips::VOption;
using vips::VSource;

namespace qm {

namespace {

struct Refused : std::runtime_error {
    bool tooLarge;
    int64_t neededBytes = 0;   // a refusal of the decode budget
    int64_t allowedBytes = 0;
    Refused(const std::string& what, bool large) : std::runtime_error(what), tooLarge(large) { }
};

// An open picture file (or an in-memory copy): a descriptor of a regular file and its start.
class PictureInput {
public:
    ~PictureInput()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    bool OpenFile(const QString& path, QString* error)
    {
        const QByteArray name = EncodeFileName(path);   // the listed bytes, even when not UTF-8
        // Non-blocking so that a FIFO named like a picture cannot stall the caller.
        fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) {
            *error = QStringLiteral("Cannot open %1").arg(path);
            return false;
        }
        struct stat st { };
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            *error = QStringLiteral("Not a picture file: %1").arg(path);
            return false;
        }
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        return ReadHead(error);
    }
    bool OpenBuffer(const QByteArray& data, QString* error)
    {
        fd_ = ::memfd_create("quiltmere-decode", MFD_CLOEXEC);
        if (fd_ < 0) {
            *error = QStringLiteral("Cannot make a memory file");
            return false;
        }
        qint64 done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd_, data.constData() + done, size_t(data.size() - done));
            if (n <= 0) {
                *error = QStringLiteral("Cannot fill a memory file");
                return false;
            }
            done += n;
        }
        return ReadHead(error);
    }
    int fd() const { return fd_; }
    const uint8_t* head() const { return head_; }
    size_t headSize() const { return headSize_; }
    // Each loader gets a descriptor of its own: duplicates would share one file offset, and
    // a header read for one shrink would move the reads of another.
    VSource Source() const
    {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        const int own = ::open(self.constData(), O_RDONLY | O_CLOEXEC);
        if (own < 0) throw Refused("Cannot reopen the file", false);
        try {
            VSource source = VSource::new_from_descriptor(own);   // takes a duplicate
            ::close(own);
            return source;
        } catch (...) {
            ::close(own);
            throw;
        }
    }
    // A name ImageMagick reads with the given coder and nothing of the file name parsed.
    QByteArray MagickName(const char* coder) const
    {
        return QByteArray(coder) + ":/proc/self/fd/" + QByteArray::number(fd_);
    }

private:
    bool ReadHead(QString* error)
    {
        const ssize_t n = ::pread(fd_, head_, sizeof head_, 0);
        if (n < 0) {
            *error = QStringLiteral("Cannot read the file");
            return false;
        }
        headSize_ = size_t(n);
        return true;
    }
    int fd_ = -1;
    uint8_t head_[kSniffBytes] = {};
    size_t headSize_ = 0;
};

void CheckPixels(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0) throw Refused("The picture has no pixels", false);
    if (width > kMaxPixels || height > kMaxPixels || width * height > kMaxPixels)
        throw Refused(QStringLiteral("The picture is too large (%1 x %2)").arg(width).arg(height).toStdString(), true);
}

// Which libvips loader reads which kind (the registered extensions map onto these kinds in
// PictureSniff): jpg jpeg jpe -> jpegload; png -> pngload; gif -> gifload (first frame);
// tif tiff fax g3n g3f -> tiffload (first page); pxm ppm pgm pbm -> ppmload;
// jp2 j2k jpc j2c -> jp2kload; webp -> webpload; heic heif avif -> heifload; jxl -> jxlload;
// dib rle (and bmp), pcx, tga targa vda icb vst pix, psd -> magickload with the coder named
// explicitly, after our own header check. ien has no reader: only its content can make it
// readable. pdf and svg are never read.
VImage OpenNative(PictureKind kind, const PictureInput& in, VOption* options)
{
    options->set("access", VIPS_ACCESS_SEQUENTIAL);
    // A truncated file is broken, not a picture with a grey end: the reader fails instead.
    options->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
    const VSource source = in.Source();
    switch (kind) {
    case PictureKind::Jpeg:
        return VImage::jpegload_source(source, options);
    case PictureKind::Png:
        return VImage::pngload_source(source, options);
    case PictureKind::Gif:
        return VImage::gifload_source(source, options);
    case PictureKind::Tiff:
        return VImage::tiffload_source(source, options);
    case PictureKind::WebP:
        return VImage::webpload_source(source, options);
    case PictureKind::Heif:
        return VImage::heifload_source(source, options);
    case PictureKind::Ppm:
        return VImage::ppmload_source(source, options);
    case PictureKind::Jp2:
        return VImage::jp2kload_source(source, options);
    case PictureKind::Jxl:
        return VImage::jxlload_source(source, options);
    default:
        break;
    }
    delete options;
    throw Refused("No reader for this kind of picture", false);
}

const char* MagickCoder(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Bmp:
        return "BMP";
    case PictureKind::Pcx:
        return "PCX";
    case PictureKind::Tga:
        return "TGA";
    case PictureKind::Psd:
        return "PSD";
    default:
        return nullptr;
    }
}

int Orientation(const VImage& image)
{
    if (image.get_typeof(VIPS_META_ORIENTATION) == 0) return 1;
    const int o = image.get_int(VIPS_META_ORIENTATION);
    return (o >= 1 && o <= 8) ? o : 1;
}

// Scale that fits w x h into the box; 1 when there is no box or the picture is smaller.
double CoverScale(int64_t w, int64_t h, const LoadRequest& request)
{
    if (request.boxWidth < 1 || request.boxHeight < 1) return 1.0;
    const double s = std::min(double(request.boxWidth) / double(w), double(request.boxHeight) / double(h));
    return std::min(1.0, s);
}

// Smallest size that still covers the fitted box, never below one pixel.
int CoverSide(int64_t side, double scale)
{
    return int(std::max<int64_t>(1, int64_t(std::ceil(double(side) * scale - 1e-6))));
}

VImage ResizeTo(VImage image, int width, int height)
{
    if (image.width() == width && image.height() == height) return image;
    const double hs = double(width) / image.width(), vs = double(height) / image.height();
    auto options = [&] { return VImage::option()->set("vscale", vs)->set("kernel", VIPS_KERNEL_LANCZOS3); };
    if (image.bands() == 4) {
        // Premultiplied so that transparent pixels do not bleed their colour.
        return image.premultiply().resize(hs, options()).unpremultiply().cast(VIPS_FORMAT_UCHAR);
    }
    return image.resize(hs, options());
}

// 8-bit CMYK through the colour transform kept for its profile (or libvips' own CMYK profile,
// as libvips uses): libvips' CMYK2XYZ makes a new transform for every picture, tens of
// milliseconds each. The same transform (to 16-bit XYZ, relative intent) and the same scaling
// to libvips' D65 XYZ, rows converted as the pipeline asks for them; libvips goes on from XYZ.
struct CmykPass {
    std::shared_ptr<void> transform;
};

int CmykRows(VipsRegion* out, void* seq, void*, void* b, gboolean*)
{
    auto* in = static_cast<VipsRegion*>(seq);
    const VipsRect* r = &out->valid;
    if (vips_region_prepare(in, r)) return -1;
    const auto* pass = static_cast<const CmykPass*>(b);
    // lcms' 1.15 fixed-point D50 XYZ to libvips' XYZ (0..100, D65 white).
    const double scale[3] = {VIPS_D65_X0 * 100 / (VIPS_D50_X0 * 32768), VIPS_D65_Y0 * 100 / (VIPS_D50_Y0 * 32768),
                             VIPS_D65_Z0 * 100 / (VIPS_D50_Z0 * 32768)};
    std::vector<uint16_t> fixed(size_t(r->width) * 3);
    for (int y = r->top; y < VIPS_RECT_BOTTOM(r); ++y) {
        CmykToXyz16(pass->transform, reinterpret_cast<const uint8_t*>(VIPS_REGION_ADDR(in, r->left, y)), fixed.data(),
                    size_t(r->width));
        auto* q = reinterpret_cast<float*>(VIPS_REGION_ADDR(out, r->left, y));
        for (size_t k = 0; k < fixed.size(); ++k) q[k] = float(double(fixed[k]) * scale[k % 3]);
    }
    return 0;
}

// Anything else (alpha, 16 bits, a profile that is not CMYK) is left to libvips.
VImage CmykToXyz(const VImage& image)
{
    if (image.interpretation() != VIPS_INTERPRETATION_CMYK || image.bands() != 4 || image.format() != VIPS_FORMAT_UCHAR)
        return image;
    QByteArray profile;
    if (image.get_typeof(VIPS_META_ICC_NAME)) {
        size_t size = 0;
        const void* data = image.get_blob(VIPS_META_ICC_NAME, &size);
        profile = QByteArray(static_cast<const char*>(data), qsizetype(size));
    }
    std::shared_ptr<void> transform = CmykTransformFor(profile, CmykTo::Xyz16);
    if (!transform) return image;
    VipsImage* in = image.get_image();
    VipsImage* out = vips_image_new();
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, in, nullptr) != 0) {
        g_object_unref(out);
        throw VError();
    }
    out->Bands = 3;
    out->BandFmt = VIPS_FORMAT_FLOAT;
    out->Type = VIPS_INTERPRETATION_XYZ;
    // The output holds its input and the transform until it is closed.
    g_object_ref(in);
    vips_object_local(out, in);
    auto* pass = new CmykPass{std::move(transform)};
    g_signal_connect(out, "close", G_CALLBACK(+[](VipsImage*, void* p) { delete static_cast<CmykPass*>(p); }), pass);
    if (vips_image_generate(out, vips_start_one, CmykRows, vips_stop_one, in, pass) != 0) {
        g_object_unref(out);
        throw VError();
    }
    return VImage(out);
}

// Pulls the pipeline's rows a strip at a time straight into the bitmap: no packed copy of
// the whole picture beside it.
void CopyToBitmap(const VImage& image, Bitmap& out)
{
    const int w = image.width(), h = image.height(), bands = image.bands();
    if (image.format() != VIPS_FORMAT_UCHAR || (bands != 3 && bands != 4))
        throw Refused("Unexpected pixel layout", false);
    Bitmap result;
    result.Allocate(w, h);
    if (bands == 4) result.AllocateAlpha(255);
    const vips::VRegion region = image.region();
    constexpr int kStripRows = 64;
    for (int top = 0; top < h; top += kStripRows) {
        const int rows = std::min(kStripRows, h - top);
        region.prepare(0, top, w, rows);
        for (int y = top; y < top + rows; ++y) {
            const uint8_t* row = region.addr(0, y);
            uint8_t* dst = result.ScanLine(y);
            if (bands == 3) {
                std::memcpy(dst, row, size_t(w) * 3);
                continue;
            }
            uint8_t* alpha = result.AlphaLine(y);
            for (int x = 0; x < w; ++x) {
                dst[3 * x] = row[4 * x];
                dst[3 * x + 1] = row[4 * x + 1];
                dst[3 * x + 2] = row[4 * x + 2];
                alpha[x] = row[4 * x + 3];
            }
        }
    }
    out = std::move(result);
}

struct Decoded {
    int64_t originalWidth = 0;
    int64_t originalHeight = 0;
    QByteArray held;   // bytes an image reads from memory (a raw file's preview); outlives it
};

// The size the decode hands back: fitted to the box, or the picture's own.
void OutputSize(int64_t w, int64_t h, const LoadRequest& request, DecodeFacts* facts)
{
    const double scale = CoverScale(w, h, request);
    facts->outWidth = scale < 1.0 ? CoverSide(w, scale) : w;
    facts->outHeight = scale < 1.0 ? CoverSide(h, scale) : h;
}

// Waits for room in the process's decode budget; a decode that cannot fit even alone is
// refused as too large, before any pixel is read.
void AdmitDecode(const DecodeFacts& facts, DecodeAdmission* admission)
{
    DecodeBudget& budget = DecodeBudget::Process();
    const int64_t bytes = EstimateDecodeBytes(facts);
    *admission = budget.Admit(bytes);
    if (!admission->Admitted()) {
        Refused refused(TooLargeForMemoryText(facts.width, facts.height, bytes, budget.Capacity()).toStdString(), true);
        refused.neededBytes = bytes;
        refused.allowedBytes = budget.Capacity();
        throw refused;
    }
}

// Header facts of an opened native loader; `full` is the loader at its own size.
DecodeFacts NativeFacts(PictureKind kind, const VImage& full, const VImage& opened)
{
    DecodeFacts f;
    f.kind = kind;
    f.bands = full.bands();
    f.bytesPerSample = std::max<int>(1, int(vips_format_sizeof(full.format())));
    f.outAlpha = f.bands == 2 || f.bands >= 4;
    auto flag = [&](const char* name) { return full.get_typeof(name) != 0 && full.get_int(name) != 0; };
    if (kind == PictureKind::Jpeg) {
        // The coefficients a multi-scan file keeps are those of the whole picture.
        f.width = full.width();
        f.height = full.height();
        f.progressive = flag("interlaced") || flag("jpeg-multiscan");
        f.shrink = std::max(1, int(std::lround(double(full.width()) / std::max(1, opened.width()))));
        const bool subsampled = full.get_typeof("jpeg-chroma-subsample") != 0 &&
            QByteArray(full.get_string("jpeg-chroma-subsample")) == "4:2:0";
        f.planeArea = f.bands == 1 ? 1.0 : subsampled ? double(f.bands) - 1.5 : double(f.bands);
    } else {
        // A pyramid level, a scaled WebP or an embedded preview costs what it is.
        f.width = opened.width();
        f.height = opened.height();
        f.progressive = kind == PictureKind::Png && flag("interlaced");
    }
    return f;
}

// Shrink-on-load of a JPEG that still covers tw x th (1 when none does). libvips makes the
// shrunk picture w / s by h / s, rounded down, and aborts the process when a side is 0.
int JpegShrink(int64_t w, int64_t h, int tw, int th)
{
    for (int s : {8, 4, 2})
        if (w / s >= std::max(tw, 1) && h / s >= std::max(th, 1)) return s;
    return 1;
}

// A camera raw file: its largest embedded preview when that covers the box (any preview for
// a full-size request), else the developed sensor data, at half size when that covers. The
// picture carries the raw file's orientation, whatever the preview's own header says.
VImage OpenRawForBox(const PictureInput& in, const LoadRequest& request, Decoded* info, DecodeAdmission* admission)
{
    RawPreview raw;
    QString error;
    bool tooLarge = false;
    if (!ReadRawPreview(in.fd(), raw, &error, &tooLarge)) throw Refused(error.toStdString(), tooLarge);
    const bool swap = request.adjustOrientation && raw.orientation >= 5;
    info->originalWidth = swap ? raw.pictureHeight : raw.pictureWidth;
    info->originalHeight = swap ? raw.pictureWidth : raw.pictureHeight;
    const double scale = CoverScale(info->originalWidth, info->originalHeight, request);
    const bool boxed = request.boxWidth >= 1 && request.boxHeight >= 1;
    const int tw = CoverSide(raw.pictureWidth, scale), th = CoverSide(raw.pictureHeight, scale);   // as stored

    VImage image;
    if (raw.format == RawPreview::Format::Jpeg) {
        info->held = std::move(raw.data);
        VipsBlob* blob = vips_blob_new(nullptr, info->held.constData(), size_t(info->held.size()));
        auto open = [&](VOption* options) {
            options->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
            return VImage::jpegload_buffer(blob, options);
        };
        try {
            const VImage full = open(VImage::option());
            CheckPixels(full.width(), full.height());
            if (!boxed || (full.width() >= tw && full.height() >= th)) {   // else develop instead
                const int shrink = boxed ? JpegShrink(full.width(), full.height(), tw, th) : 1;
                image = shrink > 1 ? open(VImage::option()->set("shrink", shrink)) : full;
                DecodeFacts facts = NativeFacts(PictureKind::Jpeg, full, image);
                OutputSize(info->originalWidth, info->originalHeight, request, &facts);
                facts.extraBytes = info->held.size();
                AdmitDecode(facts, admission);
            }
        } catch (...) {
            vips_area_unref(VIPS_AREA(blob));
            throw;
        }
        vips_area_unref(VIPS_AREA(blob));
    } else if (raw.format == RawPreview::Format::Rgb && (!boxed || (raw.width >= tw && raw.height >= th))) {
        info->held = std::move(raw.data);
        DecodeFacts facts;
        facts.kind = PictureKind::Raw;
        facts.width = raw.width;
        facts.height = raw.height;
        facts.extraBytes = info->held.size();
        OutputSize(info->originalWidth, info->originalHeight, request, &facts);
        AdmitDecode(facts, admission);
        image = VImage::new_from_memory(info->held.data(), size_t(info->held.size()), raw.width, raw.height, 3,
                                        VIPS_FORMAT_UCHAR);
    }
    if (image.is_null()) {
        const bool half = boxed && raw.pictureWidth / 2 >= tw && raw.pictureHeight / 2 >= th;
        // LibRaw holds the sensor data, a four-channel 16-bit image of it and the 8-bit result.
        DecodeFacts facts;
        facts.kind = PictureKind::Raw;
        facts.width = raw.pictureWidth;
        facts.height = raw.pictureHeight;
        facts.extraBytes = RawDevelopBytes(raw, half);
        OutputSize(info->originalWidth, info->originalHeight, request, &facts);
        AdmitDecode(facts, admission);
        RawPreview developed;
        if (!DevelopRaw(in.fd(), half, developed, &error, &tooLarge)) throw Refused(error.toStdString(), tooLarge);
        info->held = std::move(developed.data);
        image = VImage::new_from_memory(info->held.data(), size_t(info->held.size()), developed.width, developed.height,
                                        3, VIPS_FORMAT_UCHAR);
    }
    image = image.copy();
    image.set(VIPS_META_ORIENTATION, raw.orientation);
    return image;
}

// Opens the kind's loader at the largest shrink-on-load that still covers the box, once the
// decode has its room in the budget (`admission` holds it).
VImage OpenForBox(PictureKind kind, const PictureInput& in, const LoadRequest& request, Decoded* info,
                  DecodeAdmission* admission)
{
    if (kind == PictureKind::Raw) return OpenRawForBox(in, request, info, admission);
    if (DecodedByMagick(kind)) {
        const auto size = SimpleHeaderSize(kind, in.head(), in.headSize());
        if (!size) throw Refused("Not a valid picture header", false);
        CheckPixels(size->width, size->height);
        info->originalWidth = size->width;
        info->originalHeight = size->height;
        DecodeFacts facts;
        facts.kind = kind;
        facts.width = size->width;
        facts.height = size->height;
        facts.bands = 4;
        facts.outAlpha = true;
        OutputSize(size->width, size->height, request, &facts);
        AdmitDecode(facts, admission);
        const QByteArray name = in.MagickName(MagickCoder(kind));
        return VImage::magickload(name.constData(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    }

    // Where the size sits at a fixed place, refuse before the reader sees the file: libpng
    // rejects widths past its own limit as invalid, which would make a bomb look broken.
    if (const auto size = SimpleHeaderSize(kind, in.head(), in.headSize())) CheckPixels(size->width, size->height);
    VImage image = OpenNative(kind, in, VImage::option());
    int64_t w = image.width(), h = image.height();
    CheckPixels(w, h);
    const bool swap = request.adjustOrientation && Orientation(image) >= 5;
    info->originalWidth = swap ? h : w;
    info->originalHeight = swap ? w : h;
    const double scale = CoverScale(info->originalWidth, info->originalHeight, request);
    if (scale >= 1.0) {
        DecodeFacts facts = NativeFacts(kind, image, image);
        OutputSize(info->originalWidth, info->originalHeight, request, &facts);
        AdmitDecode(facts, admission);
        return image;
    }
    const int tw = CoverSide(w, scale), th = CoverSide(h, scale);   // in file orientation
    const VImage full = image;

    switch (kind) {
    case PictureKind::Jpeg: {
        const int shrink = JpegShrink(w, h, tw, th);
        if (shrink > 1) {
            image = VImage();
            image = OpenNative(kind, in, VImage::option()->set("shrink", shrink));
        }
        break;
    }
    case PictureKind::WebP: {
        const double s = std::max(double(tw) / double(w), double(th) / double(h));
        image = VImage();
        image = OpenNative(kind, in, VImage::option()->set("scale", s));
        if (image.width() < tw || image.height() < th) {
            image = VImage();
            image = OpenNative(kind, in, VImage::option());
        }
        break;
    }
    case PictureKind::Heif: {
        // An embedded preview serves when it is large enough.
        try {
            VImage thumb = OpenNative(kind, in, VImage::option()->set("thumbnail", true));
            if (thumb.width() >= tw && thumb.height() >= th && thumb.width() < w) image = thumb;
        } catch (const VError&) {
            vips_error_clear();
        }
        break;
    }
    case PictureKind::Tiff: {
        // A pyramid stores each level at half the size of the one before: take the smallest
        // level that still covers the box.
        const int pages = image.get_typeof("n-pages") ? image.get_int("n-pages") : 1;
        int best = 0;
        int64_t lw = w, lh = h;
        for (int page = 1; page < std::min(pages, 32); ++page) {
            VImage level = OpenNative(kind, in, VImage::option()->set("page", page));
            const int64_t pw = level.width(), ph = level.height();
            if (std::llabs(pw - lw / 2) > 1 || std::llabs(ph - lh / 2) > 1) break;
            if (pw < tw || ph < th) break;
            best = page;
            lw = pw;
            lh = ph;
        }
        if (best > 0) {
            image = VImage();
            image = OpenNative(kind, in, VImage::option()->set("page", best));
        }
        break;
    }
    default:
        break;
    }
    DecodeFacts facts = NativeFacts(kind, full, image);
    OutputSize(info->originalWidth, info->originalHeight, request, &facts);
    AdmitDecode(facts, admission);
    return image;
}

// `path` names the file read (empty for bytes in memory, which have no file to be all of).
bool DecodeInput(const PictureInput& in, const QString& path, PictureKind byExtension, Bitmap& out,
                 const LoadRequest& request, IOParams* params)
{
    const bool started = InitImaging();
    IOParams local;
    IOParams& p = params ? *params : local;
    p.TooLarge = false;
    p.Error.clear();
    p.NeededBytes = p.AllowedBytes = 0;
    if (!started) {
        p.Error = QStringLiteral("The imaging library could not be started");
        return false;
    }

    // libvips' GIF reader maps its input and aborts the process on an empty one.
    if (in.headSize() == 0) {
        p.Error = QStringLiteral("The file is empty");
        return false;
    }
    std::vector<PictureKind> kinds;
    if (byExtension != PictureKind::Unknown) kinds.push_back(byExtension);
    if (request.checkUnknown) {
        const PictureKind sniffed = SniffPictureKind(in.head(), in.headSize());
        if (sniffed != PictureKind::Unknown && sniffed != byExtension) kinds.push_back(sniffed);
    }
    if (kinds.empty()) {
        p.Error = QStringLiteral("Unknown picture format");
        return false;
    }

    for (PictureKind kind : kinds) {
        try {
            Decoded info;
            DecodeAdmission admission;   // outlives the pipeline below, which it pays for
            VImage image = OpenForBox(kind, in, request, &info, &admission);
            const VImage opened = image;
            const bool swap = request.adjustOrientation && Orientation(image) >= 5;
            const double scale = CoverScale(info.originalWidth, info.originalHeight, request);
            image = ToSrgb8(CmykToXyz(image));
            if (scale < 1.0) {
                const int tw = CoverSide(info.originalWidth, scale), th = CoverSide(info.originalHeight, scale);
                const int fw = swap ? th : tw, fh = swap ? tw : th;
                if (image.width() > fw || image.height() > fh) image = ResizeTo(image, fw, fh);
            }
            // A turn reads its input out of order, which a sequential reader cannot serve:
            // the picture (already at its fitted size) is made in memory first.
            if (request.adjustOrientation && Orientation(image) != 1) image = image.copy_memory().autorot();
            CopyToBitmap(image, out);
            if (scale >= 1.0 && !path.isEmpty())
                out.SetOrigin(
                    OriginOfDecode(path, kind, opened, out.Width(), out.Height(), request.adjustOrientation, in.fd()));
            p.OriginalWidth = int(info.originalWidth);
            p.OriginalHeight = int(info.originalHeight);
            p.FileType = KindName(kind);
            p.Error.clear();
            return true;
        } catch (const Refused& refused) {
            p.Error = QString::fromStdString(refused.what());
            if (refused.tooLarge) {
                p.TooLarge = true;
                p.NeededBytes = refused.neededBytes;
                p.AllowedBytes = refused.allowedBytes;
                return false;   // another reader would be refused the same picture
            }
        } catch (const VError& e) {
            p.Error = QString::fromUtf8(e.what()).trimmed();
            if (p.Error.isEmpty())
                p.Error = QStringLiteral("The %1 reader could not read the file").arg(KindName(kind));
            vips_error_clear();
        } catch (const Error& e) {
            p.Error = e.message();
        } catch (const std::bad_alloc&) {
            p.Error = QStringLiteral("Out of memory");
        }
    }
    return false;
}

}   // namespace

bool DecodeGeneral(const QString& path, Bitmap& out, const LoadRequest& request, IOParams* params)
{
    LibraryMessageScope messages(path);
    PictureInput in;
    QString error;
    if (!in.OpenFile(path, &error)) {
        if (params) {
            params->Error = error;
            params->TooLarge = false;
            params->NeededBytes = params->AllowedBytes = 0;
        }
        return false;
    }
    const bool ok = DecodeInput(in, path, KindForExtension(QFileInfo(path).suffix()), out, request, params);
    if (ok && params) params->Filename = path;
    return ok;
}

bool DecodeGeneralBytes(const QByteArray& data, const QString& extension, Bitmap& out, const LoadRequest& request,
                        IOParams* params)
{
    PictureInput in;
    QString error;
    if (!in.OpenBuffer(data, &error)) {
        if (params) params->Error = error;
        return false;
    }
    return DecodeInput(in, QString(), KindForExtension(extension), out, request, params);
}

}   // namespace qm
