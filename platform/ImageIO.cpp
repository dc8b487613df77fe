/*
 * Placeholder imaging: DecodeFile refuses every request, so LoadFromFile returns false with or
 * without a bitmap, and SaveToFile writes nothing.
 */
#include "platform/ImageIO.h"
// SCAFFOLD: replaced by the libvips implementation.
namespace qm {
void InitImaging() {}
bool ImageIO::LoadFromFile(const QString& path, const LoadRequest& request)
{
    return bitmap_ && DecodeFile(path, *bitmap_, request, &Params);
}
void ImageIO::SaveToFile(const QString&, int) {}
bool DecodeFile(const QString&, Bitmap&, const LoadRequest&, IOParams*) { return false; }
}
