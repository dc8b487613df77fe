// vips first: glib names struct members "signals", which Qt defines away.
#include "platform/DecodeOrigin.h"

#include "platform/JpegQuality.h"
#include "platform/PictureMetadata.h"

namespace qm {

namespace {

// Whether the 8-bit RGB(A) picture the reader makes of `opened` holds all of the file.
bool DecodedCompletely(PictureKind kind, const vips::VImage& opened)
{
    // Layers are flattened into one picture.
    if (kind == PictureKind::Psd) return false;
    // A camera raw file gives its preview or an 8-bit development of deeper sensor data.
    if (kind == PictureKind::Raw) return false;
    // Only the first page or frame is read.
    if (opened.get_typeof("n-pages") != 0 && opened.get_int("n-pages") > 1) return false;
    // Deeper samples are cut to 8 bits.
    if (opened.format() != VIPS_FORMAT_UCHAR) return false;
    // Colours outside RGB and grey are converted on the way in; extra bands are dropped.
    switch (opened.interpretation()) {
    case VIPS_INTERPRETATION_sRGB:
    case VIPS_INTERPRETATION_RGB:
    case VIPS_INTERPRETATION_B_W:
    case VIPS_INTERPRETATION_MULTIBAND:
        break;
    default:
        return false;
    }
    return opened.bands() <= 4;
}

}   // namespace

std::shared_ptr<const PictureOrigin> OriginOfDecode(const QString& path, PictureKind kind, const vips::VImage& opened,
                                                    int width, int height, bool turned, int fd)
{
    auto origin = std::make_shared<PictureOrigin>();
    origin->path = path;
    origin->width = width;
    origin->height = height;
    origin->complete = DecodedCompletely(kind, opened);
    origin->metadata = PictureMetadata::From(opened, turned);
    if (kind == PictureKind::Jpeg) {
        const QByteArray header = ReadJpegHeaderSegments(fd);
        if (const auto tables =
                ReadJpegTables(reinterpret_cast<const uint8_t*>(header.constData()), size_t(header.size()))) {
            origin->jpegQuality = EstimateJpegQuality(*tables);
            origin->jpegSubsampled = tables->chromaSubsampled;
        }
    }
    return origin;
}

}   // namespace qm
