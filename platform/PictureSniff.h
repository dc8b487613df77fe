#pragma once
// Which decoder a picture file needs, judged from its extension or from its first bytes,
// and the picture size read from the fixed headers of the formats that ImageMagick decodes
// (it decodes the whole file even when asked for the header, so we measure first).
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qm {

enum class PictureKind { Unknown, Jpeg, Png, Gif, Tiff, WebP, Heif, Ppm, Jp2, Bmp, Pcx, Tga, Psd, Jxl, Raw };

// Bytes to read from the start of a file for SniffPictureKind and SimpleHeaderSize.
constexpr size_t kSniffBytes = 64;

// The kind an extension (any case, no dot) names, among the ones the program decodes.
PictureKind KindForExtension(const QString& extension);
// The kind whose signature the data starts with. Targa has no signature and is never
// recognised by content, only by extension.
PictureKind SniffPictureKind(const uint8_t* data, size_t size);
// Whether an ImageMagick-decoded kind (BMP, PCX, Targa, PSD) has a plausible header.
bool PlausibleHeader(PictureKind kind, const uint8_t* data, size_t size);
// Width and height from the header of an ImageMagick-decoded kind (and of PNG, whose size
// sits at a fixed place too); nothing when the header is not plausible. Sides are 64-bit so that forged values cannot wrap.
struct PictureSize {
    int64_t width = 0;
    int64_t height = 0;
};
std::optional<PictureSize> SimpleHeaderSize(PictureKind kind, const uint8_t* data, size_t size);
// True for the kinds read through ImageMagick rather than a libvips loader of its own.
bool DecodedByMagick(PictureKind kind);
// Short lower-case name of the kind ("jpeg", "tga"), empty for Unknown.
QString KindName(PictureKind kind);
// The kind a file's first bytes show, read with one bounded read that never waits on a FIFO
// or a device; Unknown when the path is not a readable regular file.
PictureKind SniffFileKind(const QString& path);

}   // namespace qm
