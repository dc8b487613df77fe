/*
 * Fills, copies and compares image rows through direct pointers to their pixels. Each function
 * checks formats or depth and settles its bounds before touching a row, because the loops
 * themselves check nothing. Row addresses come from the scan line calls, so padding between rows
 * does not matter.
 */
#include "widgets/ViewPixels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qm {

void FillRgb32(QImage& target, const QRect& area, QRgb colour)
{
    const QRect r = area.intersected(target.rect());
    if (r.isEmpty() || target.format() != QImage::Format_RGB32) return;
    // Format_RGB32 expects its top byte to be 0xff, whatever alpha the colour carries.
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
    // If source starts 5 pixels left of the picture, clipping moves its left edge by 5, and the
    // destination moves by 5 too, so the pixels keep their places.
    QRect to(at + (from.topLeft() - source.topLeft()), from.size());
    const QRect shown = to.intersected(target.rect());
    if (shown.isEmpty()) return;
    // What the target cut off at the left or top is skipped in the picture as well.
    from.translate(shown.topLeft() - to.topLeft());
    from.setSize(shown.size());
    for (int y = 0; y < shown.height(); ++y) {
        const uchar* in = picture.constScanLine(from.top() + y) + 3 * from.left();
        auto* out = reinterpret_cast<uint32_t*>(target.scanLine(shown.top() + y)) + shown.left();
        for (int x = 0; x < shown.width(); ++x, in += 3)
            out[x] = 0xff000000u | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | uint32_t(in[2]);
    }
}

QRect ChangedBox(const QImage& before, const QImage& now, const QRect& area)
{
    if (area.isEmpty()) return {};
    // Matching sizes and containment keep the row pointers below in bounds; anything else is
    // reported as changed whole.
    if (!now.rect().contains(area) || before.size() != area.size() || before.depth() != 32 || now.depth() != 32)
        return area;
    const auto row = [&](const QImage& img, int x0, int y) {
        return reinterpret_cast<const uint32_t*>(img.constScanLine(y)) + x0;
    };
    const size_t bytes = size_t(area.width()) * 4;
    // These starting values make the first differing row get scanned from both ends without a
    // limit.
    int top = -1, bottom = -1, left = area.width(), right = -1;
    for (int y = 0; y < area.height(); ++y) {
        const uint32_t* a = row(before, 0, y);
        const uint32_t* b = row(now, area.left(), area.top() + y);
        if (std::memcmp(a, b, bytes) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
        // Only the columns not yet known to differ need looking at, from either end.
        int x = 0;
        while (x < left && a[x] == b[x]) ++x;
        // With width 10 and a first difference in columns 4 to 6, left becomes 4 and right 6;
        // later rows are then searched only in columns 0 to 3 and 9 down to 7, so the box can only
        // grow.
        left = std::min(left, x);
        int z = area.width() - 1;
        while (z > right && a[z] == b[z]) --z;
        right = std::max(right, z);
    }
    // No row differed, so left and right still hold their starting values and must not be used.
    if (top < 0) return {};
    return QRect(area.left() + left, area.top() + top, right - left + 1, bottom - top + 1);
}

}   // namespace qm
