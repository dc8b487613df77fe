#include "platform/Srgb8.h"

namespace qm {

using vips::VError;
using vips::VImage;

VImage ToSrgb8(VImage image)
{
    const VipsInterpretation interp = image.interpretation();
    if (interp != VIPS_INTERPRETATION_sRGB) {
        try {
            image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        } catch (const VError&) {
            vips_error_clear();   // unusual band layouts: taken band by band below
        }
    }
    if (image.format() == VIPS_FORMAT_USHORT) image = (image / 257.0).cast(VIPS_FORMAT_UCHAR);
    else if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
    // VImage::bandjoin of a list is static: the list is the whole result, `image` not in it.
    const int bands = image.bands();
    if (bands == 1) image = VImage::bandjoin({image, image, image});
    else if (bands == 2) image = VImage::bandjoin({image[0], image[0], image[0], image[1]});
    else if (bands > 4) image = image.extract_band(0, VImage::option()->set("n", 4));
    return image;
}

}   // namespace qm
