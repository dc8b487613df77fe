// vips first: glib names struct members "signals", which Qt defines away.
#include "platform/PictureMetadata.h"

#include "platform/ExifThumbnail.h"

#include <cstring>

using vips::VImage;

namespace qm {

namespace {

bool StartsWith(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

// Which of the reader's fields describe the picture for whoever reads the saved file. The
// EXIF thumbnail (IFD 1 and its data) would show the picture before any enhancement, so it
// is left out and the writer drops it; orientation is written from the picture itself.
bool Carried(const char* name)
{
    if (std::strcmp(name, "exif-ifd0-Orientation") == 0) return false;
    if (StartsWith(name, "exif-ifd1-")) return false;
    // The writer removes every EXIF tag that has no field of its own, so the tags go too.
    if (StartsWith(name, "exif-ifd")) return true;
    return std::strcmp(name, VIPS_META_XMP_NAME) == 0 || std::strcmp(name, VIPS_META_IPTC_NAME) == 0 ||
        std::strcmp(name, VIPS_META_RESOLUTION_UNIT) == 0 || StartsWith(name, "png-comment-");
}

}   // namespace

QByteArray IccColourSpace(const QByteArray& profile)
{
    // The header is 128 bytes with the signature "acsp" at 36 and the data colour space at 16.
    if (profile.size() < 128 || profile.mid(36, 4) != "acsp") return QByteArray();
    return profile.mid(16, 4);
}

std::shared_ptr<const PictureMetadata> PictureMetadata::From(const VImage& opened, bool turned)
{
    std::shared_ptr<PictureMetadata> meta(new PictureMetadata);
    VipsImage* image = opened.get_image();
    const char* loader = nullptr;
    const bool tiff = vips_image_get_typeof(image, VIPS_META_LOADER) != 0 &&
        vips_image_get_string(image, VIPS_META_LOADER, &loader) == 0 && StartsWith(loader, "tiffload");
    if (gchar** names = vips_image_get_fields(image)) {
        for (gchar** name = names; *name; ++name) {
            const bool icc = std::strcmp(*name, VIPS_META_ICC_NAME) == 0;
            if (icc || std::strcmp(*name, VIPS_META_EXIF_NAME) == 0) {
                const void* data = nullptr;
                size_t size = 0;
                if (vips_image_get_blob(image, *name, &data, &size) == 0) {
                    const QByteArray bytes(static_cast<const char*>(data), qsizetype(size));
                    if (icc) meta->icc_ = bytes;
                    else meta->exif_ = ExifWithoutThumbnail(bytes);
                }
                continue;
            }
            if (!Carried(*name) || (tiff && std::strcmp(*name, VIPS_META_IPTC_NAME) == 0)) continue;
            GValue value = G_VALUE_INIT;
            if (vips_image_get(image, *name, &value) == 0) meta->fields_.emplace_back(*name, value);
        }
        g_strfreev(names);
    }
    meta->xres_ = opened.xres();
    meta->yres_ = opened.yres();
    if (!turned && opened.get_typeof(VIPS_META_ORIENTATION) != 0) {
        const int o = opened.get_int(VIPS_META_ORIENTATION);
        meta->orientation_ = (o >= 1 && o <= 8) ? o : 1;
    }
    vips_error_clear();
    return meta;
}

PictureMetadata::~PictureMetadata()
{
    for (auto& field : fields_) g_value_unset(&field.second);
}

VImage PictureMetadata::ApplyTo(VImage image, const char* type) const
{
    const QByteArray space = IccColourSpace(icc_);
    if (space == "GRAY" && image.bands() >= 3) {
        // A grey picture repeated in three bands: its grey profile gives the sRGB it looks as.
        VImage grey = image.extract_band(0).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
        vips_image_set_blob_copy(grey.get_image(), VIPS_META_ICC_NAME, icc_.constData(), size_t(icc_.size()));
        VImage srgb = grey.icc_transform(
            "srgb", VImage::option()->set("embedded", true)->set("intent", VIPS_INTENT_RELATIVE)->set("depth", 8));
        image = image.bands() == 4 ? srgb.bandjoin(image.extract_band(3)) : srgb;
    }
    image = image.copy(
        VImage::option()->set("xres", xres_ > 0 ? xres_ : image.xres())->set("yres", yres_ > 0 ? yres_ : image.yres()));
    if (!exif_.isEmpty())
        vips_image_set_blob_copy(image.get_image(), VIPS_META_EXIF_NAME, exif_.constData(), size_t(exif_.size()));
    for (const auto& [name, value] : fields_)
        vips_image_set(image.get_image(), name.c_str(), const_cast<GValue*>(&value));
    if (std::strcmp(type, "tiff") == 0) vips_image_remove(image.get_image(), VIPS_META_IPTC_NAME);
    if (space == "RGB ")
        vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, icc_.constData(), size_t(icc_.size()));
    else if (space != "GRAY") vips_image_remove(image.get_image(), VIPS_META_ICC_NAME);
    image.set(VIPS_META_ORIENTATION, orientation_);
    return image;
}

QByteArray PictureMetadata::IccProfile() const { return icc_; }

}   // namespace qm
