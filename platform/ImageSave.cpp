// libvips (through glib) first: glib names struct members "signals", which Qt defines away.
#include <vips/vips8>

#include "platform/ImageIO.h"
#include "platform/LibraryMessages.h"

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/FileNames.h"
#include "platform/PictureMetadata.h"
#include "platform/PictureOrigin.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <sys/stat.h>

using vips::VError;
using vips::VImage;
using vips::VOption;

namespace qm {

namespace {

std::once_flag g_initOnce;
bool g_initOk = false;

// vips_init records its install prefix with setenv("VIPSHOME") unless it is already set, and it
// may first run on a worker while another thread reads the environment (Qt does so all along):
// setenv beside getenv can crash. Guessing it here, while the program is still one thread,
// leaves vips_init nothing to write.
[[maybe_unused]] const char* const g_vipsHome = vips_guess_prefix("quiltmere", "VIPSHOME");

void InitOnce()
{
    if (VIPS_INIT("quiltmere") != 0) return;
    RouteLibraryMessages();
    // Many workers and the strip's pool decode at the same time, each its own picture: the
    // parallelism is across pictures, so libvips works each pipeline on the calling thread
    // only instead of starting threads of its own per picture.
    vips_concurrency_set(1);
    // Every decode is a different file, or the same file rewritten by Save: the operation
    // cache would only keep memory and hand back stale pixels (it does not look at mtimes).
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_cache_set_max_files(0);
    // Only the loaders the decode path chooses itself may run. SVG and PDF (which read
    // other files or render without limit) and the rest stay blocked.
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* name : {"VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadNsgif", "VipsForeignLoadTiff",
                             "VipsForeignLoadWebp", "VipsForeignLoadHeif", "VipsForeignLoadPpm", "VipsForeignLoadJp2k",
                             "VipsForeignLoadJxl", "VipsForeignLoadMagick"})
        vips_operation_block_set(name, FALSE);
    g_initOk = true;
}

}   // namespace

bool InitImaging()
{
    std::call_once(g_initOnce, InitOnce);
    return g_initOk;
}

namespace {

// How a picture is written: a libvips saver suffix, or an ImageMagick coder for the
// formats libvips has no saver of its own for.
struct Saver {
    const char* type;     // recorded in IOParams::FileType
    const char* suffix;   // for write_to_buffer, or nullptr
    const char* magick;   // ImageMagick coder, or nullptr
    bool alpha;           // the format keeps an alpha plane
    bool metadata;        // the saver writes EXIF, XMP and ICC profiles
};
// AVIF is written by the HEIF saver with the AV1 coder; the buffer saver knows no .avif.

const Saver* SaverFor(const QString& name)
{
    static const Saver savers[] = {
        {"jpeg", ".jpg", nullptr, false, true}, {"png", ".png", nullptr, true, true},
        {"tiff", ".tif", nullptr, true, true},  {"gif", ".gif", nullptr, true, false},
        {"webp", ".webp", nullptr, true, true}, {"heif", ".heif", nullptr, true, true},
        {"ppm", ".ppm", nullptr, false, false}, {"pgm", ".pgm", nullptr, false, false},
        {"pbm", ".pbm", nullptr, false, false}, {"jp2", ".jp2", nullptr, true, false},
        {"bmp", nullptr, "BMP", false, false},  {"pcx", nullptr, "PCX", false, false},
        {"tga", nullptr, "TGA", true, false},   {"psd", nullptr, "PSD", true, false},
        {"avif", ".heif", nullptr, true, true}, {"jxl", ".jxl", nullptr, true, false},
    };
    struct Alias {
        const char* ext;
        const char* type;
    };
    static const Alias aliases[] = {
        {"jpg", "jpeg"}, {"jpe", "jpeg"},  {"tif", "tiff"}, {"fax", "tiff"}, {"g3n", "tiff"},
        {"g3f", "tiff"}, {"heic", "heif"}, {"pxm", "ppm"},  {"pnm", "ppm"},  {"j2k", "jp2"},
        {"jpc", "jp2"},  {"j2c", "jp2"},   {"dib", "bmp"},  {"rle", "bmp"},  {"targa", "tga"},
        {"vda", "tga"},  {"icb", "tga"},   {"vst", "tga"},  {"pix", "tga"},
    };
    QString n = name.toLower();
    if (n.startsWith(QLatin1Char('.'))) n.remove(0, 1);
    for (const Alias& a : aliases)
        if (n == QLatin1String(a.ext)) n = QLatin1String(a.type);
    for (const Saver& s : savers)
        if (n == QLatin1String(s.type)) return &s;
    return nullptr;
}

const Saver* SaverForFormat(int format)
{
    switch (format) {
    case ioJPEG:
        return SaverFor(QStringLiteral("jpeg"));
    case ioPNG:
        return SaverFor(QStringLiteral("png"));
    case ioTIFF:
        return SaverFor(QStringLiteral("tiff"));
    case ioGIF:
        return SaverFor(QStringLiteral("gif"));
    case ioBMP:
        return SaverFor(QStringLiteral("bmp"));
    case ioWebP:
        return SaverFor(QStringLiteral("webp"));
    default:
        return nullptr;
    }
}

// The bitmap's pixels packed tightly, as libvips expects them.
std::vector<uint8_t> TightPixels(const Bitmap& bitmap, int bands)
{
    const int w = bitmap.Width(), h = bitmap.Height();
    std::vector<uint8_t> out(size_t(w) * size_t(h) * size_t(bands));
    for (int y = 0; y < h; ++y) {
        uint8_t* row = out.data() + size_t(y) * size_t(w) * size_t(bands);
        const uint8_t* src = bitmap.ScanLine(y);
        if (bands == 3) {
            std::memcpy(row, src, size_t(w) * 3);
            continue;
        }
        const uint8_t* alpha = bitmap.AlphaLine(y);
        for (int x = 0; x < w; ++x) {
            row[4 * x] = src[3 * x];
            row[4 * x + 1] = src[3 * x + 1];
            row[4 * x + 2] = src[3 * x + 2];
            row[4 * x + 3] = alpha[x];
        }
    }
    return out;
}

struct JpegChoice {
    int quality;
    VipsForeignSubsample subsample;
};

// A file's own picture is written at no lower a quality than its JPEG was, with its colour
// sampled as finely: re-saving then adds no visible loss. Everything else is written at a
// high quality, without colour subsampling. A quality set in the parameters wins.
JpegChoice JpegChoiceFor(const IOParams& params, const PictureOrigin* origin)
{
    JpegChoice choice{kDefaultJpegQuality, VIPS_FOREIGN_SUBSAMPLE_OFF};
    if (origin && origin->jpegQuality > 0) {
        choice.quality = origin->jpegQuality;
        choice.subsample = origin->jpegSubsampled ? VIPS_FOREIGN_SUBSAMPLE_ON : VIPS_FOREIGN_SUBSAMPLE_OFF;
    }
    if (params.JpegQuality > 0) choice.quality = params.JpegQuality;
    choice.quality = std::clamp(choice.quality, 1, 100);
    return choice;
}

QByteArray Encode(const Bitmap& bitmap, const Saver& saver, const IOParams& params)
{
    const int bands = (saver.alpha && bitmap.HasAlpha()) ? 4 : 3;
    std::vector<uint8_t> pixels = TightPixels(bitmap, bands);
    VImage image = VImage::new_from_memory(pixels.data(), pixels.size(), bitmap.Width(), bitmap.Height(), bands,
                                           VIPS_FORMAT_UCHAR);
    // The file's own picture keeps the file's metadata in the formats that hold it.
    const PictureOrigin* origin = bitmap.Origin().get();
    if (origin && origin->metadata && saver.metadata) image = origin->metadata->ApplyTo(image, saver.type);
    if (!params.Xmp.isEmpty())
        vips_image_set_blob_copy(image.get_image(), VIPS_META_XMP_NAME, params.Xmp.constData(),
                                 size_t(params.Xmp.size()));
    if (saver.magick) {
        VipsBlob* blob = image.magicksave_buffer(VImage::option()->set("format", saver.magick));
        size_t size = 0;
        const void* data = vips_blob_get(blob, &size);
        QByteArray bytes(static_cast<const char*>(data), qsizetype(size));
        vips_area_unref(reinterpret_cast<VipsArea*>(blob));
        return bytes;
    }
    VOption* options = VImage::option();
    if (QLatin1String(saver.type) == QLatin1String("jpeg")) {
        const JpegChoice jpeg = JpegChoiceFor(params, origin);
        options->set("Q", jpeg.quality)->set("optimize_coding", true)->set("subsample_mode", jpeg.subsample);
    }
    if (QLatin1String(saver.type) == QLatin1String("avif"))
        options->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1);
    void* data = nullptr;
    size_t size = 0;
    image.write_to_buffer(saver.suffix, &data, &size, options);
    QByteArray bytes(static_cast<const char*>(data), qsizetype(size));
    g_free(data);
    return bytes;
}

}   // namespace

namespace {

const Saver* SaverForSave(const QString& path, int ImageFormat, const IOParams& params)
{
    const Saver* saver = ImageFormat >= 1 ? SaverForFormat(ImageFormat) : nullptr;
    if (!saver) saver = SaverFor(QFileInfo(path).suffix());
    if (!saver) saver = SaverFor(params.FileType);
    if (!saver) saver = SaverFor(QStringLiteral("jpeg"));
    return saver;
}

}   // namespace

QByteArray ImageIO::EncodeFor(const QString& path, int ImageFormat)
{
    const bool started = InitImaging();
    if (!bitmap_ || bitmap_->IsEmpty()) throw Error(QStringLiteral("There is no picture to save."));
    if (!started) throw Error(QStringLiteral("The imaging library could not be started."));
    const Saver* saver = SaverForSave(path, ImageFormat, Params);
    QByteArray bytes;
    try {
        bytes = Encode(*bitmap_, *saver, Params);
    } catch (const VError& e) {
        const QString why = QString::fromUtf8(e.what()).trimmed();
        vips_error_clear();
        throw Error(
            QStringLiteral("Cannot write %1: the %2 encoder failed (%3)").arg(path, QLatin1String(saver->type), why));
    }
    if (bytes.isEmpty())
        throw Error(
            QStringLiteral("Cannot write %1: the %2 encoder produced nothing").arg(path, QLatin1String(saver->type)));
    return bytes;
}

void ImageIO::SaveToFile(const QString& path, int ImageFormat)
{
    // The rename into place would put a regular file where a FIFO, a device or a socket is
    // (links followed: a link to /dev/null too).
    struct stat st { };
    if (::stat(EncodeFileName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        throw Error(QStringLiteral("Cannot write %1: it is not a regular file").arg(path));
    const QByteArray bytes = EncodeFor(path, ImageFormat);
    const Saver* saver = SaverForSave(path, ImageFormat, Params);

    // Written beside the target, synced and renamed over it: a failure leaves the old file as
    // it was, and a power loss right after the save cannot leave an empty file.
    WriteFileAtomically(path, bytes);

    // The file now holds this picture: it is the file's own, and Save may write over it.
    auto written = std::make_shared<PictureOrigin>();
    if (const auto& before = bitmap_->Origin()) written->metadata = before->metadata;
    if (QLatin1String(saver->type) == QLatin1String("jpeg")) {
        const JpegChoice jpeg = JpegChoiceFor(Params, bitmap_->Origin().get());
        written->jpegQuality = jpeg.quality;
        written->jpegSubsampled = jpeg.subsample == VIPS_FOREIGN_SUBSAMPLE_ON;
    }
    written->path = path;
    written->width = bitmap_->Width();
    written->height = bitmap_->Height();
    written->complete = true;
    bitmap_->SetOrigin(std::move(written));

    Params.Filename = path;
    Params.FileType = QLatin1String(saver->type);
    if (OnProgress) OnProgress(100);
    if (OnFinishWork) OnFinishWork();
}

}   // namespace qm
