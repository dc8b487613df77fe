// Feeds arbitrary bytes through the decode path as the strip and the workers use it: the
// loader choice by extension and content, the header pixel check, the decode for a box and
// the thumbnail made from it. The first byte picks the extension the bytes pretend to have
// and whether they come from memory or from a file on disk; camera raw names go through
// LibRaw (the preview, or the development of the sensor data).
#include <vips/vips.h>   // glib before Qt (glib names struct members "signals")
// vector.h needs vips.h first.
#include <vips/vector.h>

#include "fuzz/DecodeFuzzing.h"
#include "imaging/PictureHelpers.h"
#include "imaging/decode/Decode.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

const char* const kExtensions[] = {"jpg", "png", "gif", "tif", "webp", "heic", "ppm", "jp2",
                                   "bmp", "pcx", "tga", "psd", "ien",  "txt",  "",    "pdf"};
// With bit 6 of the first byte: the camera raw names (LibRaw) and the newer formats.
const char* const kMoreExtensions[] = {"dng", "cr2", "cr3",  "nef",  "arw", "orf", "rw2",  "raf",
                                       "pef", "jxl", "avif", "heif", "DNG", "NEF", "jpeg", "tiff"};

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // ImageMagick (PSD, PCX, TGA, BMP) would start its OpenMP threads, which spin between
    // inputs and take a worker's CPU from the fuzzer: one input at a time needs none.
    setenv("MAGICK_THREAD_LIMIT", "1", 0);
    qm::InitImaging();
    // libvips compiles its SIMD kernels (orc) afresh for every resize, which under the
    // sanitizers' allocator was a quarter of each input's time; the plain C kernels compute
    // the same and neither is our code.
    vips_vector_set_enabled(FALSE);
    UseFuzzDecodeBudget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const uint8_t select = data[0];
    const int box = 16 + data[1] * 4;   // 16 .. 1036: thumbnail to viewer sizes
    // A cell is small: even the small seeds are larger than it, and so reach the cells' own
    // readers and their shrink-on-load instead of the general decoder.
    const int cellBox = 1 + data[1] / 2;   // 1 .. 128
    const QString ext = QString::fromLatin1((select & 64 ? kMoreExtensions : kExtensions)[select & 15]);
    const bool fromFile = select & 16;
    const bool orient = select & 32;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    qm::Bitmap picture;
    qm::IOParams params;
    bool ok = false;
    if (fromFile) {
        const QString path =
            WriteFuzzInput(ext.isEmpty() ? QStringLiteral("input") : QStringLiteral("input.") + ext, bytes);
        if (path.isEmpty()) return 0;
        ok = qm::LoadImageForDisplay(picture, path, box, box, orient, &params);
        // The sheets' own JPEG path reads the same files: it may refuse, never crash, and a
        // cell it accepts holds a picture.
        const qm::DecodeResult cell =
            qm::Decode(qm::DecodeRequest::File(path, qm::DecodePurpose::Cell, QSize(cellBox, cellBox)));
        if (cell.Ok() == cell.picture.IsEmpty()) __builtin_trap();
    } else {
        qm::DecodeRequest request = qm::DecodeRequest::Bytes(bytes, ext, qm::DecodePurpose::Viewer, QSize(box, box));
        request.upright = orient;
        qm::DecodeResult decoded = qm::Decode(request);
        ok = decoded.Ok();
        picture = std::move(decoded.picture);
        params.Error = decoded.reason;
        params.OriginalWidth = decoded.fullSize.width();
        params.OriginalHeight = decoded.fullSize.height();
    }
    if (!ok) {
        // A refusal leaves no picture behind and always says why.
        if (!picture.IsEmpty() || params.Error.isEmpty()) __builtin_trap();
        return 0;
    }
    // A decode for a box is never larger than the picture it was decoded from.
    const int longest = std::max(params.OriginalWidth, params.OriginalHeight);
    if (picture.IsEmpty() || std::max(picture.Width(), picture.Height()) > longest) __builtin_trap();
    try {
        qm::MakeThumbnail(picture, 150, 100);
    } catch (const qm::Error&) {
        __builtin_trap();   // 150 x 100 always leaves room
    }
    if (picture.Width() < 1 || picture.Height() < 1 || picture.Width() > 150 || picture.Height() > 100)
        __builtin_trap();
    return 0;
}
