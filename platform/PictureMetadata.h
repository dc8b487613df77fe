#pragma once
// The metadata of a picture file that a save of the same picture keeps: EXIF (without its
// thumbnail), XMP, IPTC, the ICC profile, resolution and text comments. Read from the
// reader's image, written onto the writer's (both libvips images, so this needs vips8).
#include <vips/vips8>

#include <QByteArray>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qm {

class PictureMetadata {
public:
    // `turned`: the decode turned the pixels upright, so a save records orientation 1.
    static std::shared_ptr<const PictureMetadata> From(const vips::VImage& opened, bool turned);
    ~PictureMetadata();
    PictureMetadata(const PictureMetadata&) = delete;
    PictureMetadata& operator=(const PictureMetadata&) = delete;

    // The metadata put on `image`, an 8-bit RGB or RGBA picture of the same content, for a
    // saver of `type` ("jpeg", "png", "tiff" ...). Colours stay as they look: an RGB profile goes
    // with the pixels it describes; a grey profile (the pixels came in as grey) is applied,
    // giving sRGB; any other profile is left behind, its pixels having been converted to
    // sRGB on reading.
    // libvips 8.14 writes and reads the TIFF IPTC tag with a wrong length, so a TIFF is
    // given none (and a TIFF's is not read).
    vips::VImage ApplyTo(vips::VImage image, const char* type) const;

    int Orientation() const { return orientation_; }
    QByteArray IccProfile() const;

private:
    PictureMetadata() = default;
    std::vector<std::pair<std::string, GValue>> fields_;
    QByteArray icc_;
    QByteArray exif_;   // without its thumbnail
    double xres_ = 0, yres_ = 0;
    int orientation_ = 1;
};

// The colour space an ICC profile describes ("RGB ", "GRAY", "CMYK" ...), or "" when the
// bytes are no profile header.
QByteArray IccColourSpace(const QByteArray& profile);

}   // namespace qm
