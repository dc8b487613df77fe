#include "widgets/ViewPixels.h"

#include <algorithm>
#include <cstdint>

namespace qm {

void FillRgb32(QImage& target, const QRect& area, QRgb colour)
{
    const QRect r = area.intersected(target.rect());
    if (r.isEmpty() || target.format() != QImage::Format_RGB32) return;
    const uint32_t value = 0xff000000u | colour;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(target.scanLine(y)) + r.left();
        std::fill(line, line + r.width(), value);
    }
}

void CopyRgb888ToRgb32(const QImage& picture, const QRect& source, QImage& target, QPoint at)
{
    if (picture.format() != QImage::Format_RGB888 || target.format() != QImage::Format_RGB32) return;
    // Clip the source to the picture, then the place it goes to the target, moving both alike.
    QRect from = source.intersected(picture.rect());
    QRect to(at + (from.topLeft() - source.topLeft()), from.size());
    const QRect shown = to.intersected(target.rect());
    if (shown.isEmpty()) return;
    from.translate(shown.topLeft() - to.topLeft());
    from.setSize(shown.size());
    for (int y = 0; y < shown.height(); ++y) {
        const uchar* in = picture.constScanLine(from.top() + y) + 3 * from.left();
        auto* out = reinterpret_cast<uint32_t*>(target.scanLine(shown.top() + y)) + shown.left();
        for (int x = 0; x < shown.width(); ++x, in += 3)
            out[x] = 0xff000000u | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | uint32_t(in[2]);
    }
}

}   // namespace qm
