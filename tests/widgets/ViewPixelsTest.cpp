// The viewer's one-to-one copy and fill give the pixels QPainter gives, in the right channel
// order, and stay inside both images wherever the rectangles lie.
#include "widgets/ViewPixels.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A picture whose every pixel differs from its neighbours and whose channels differ.
QImage Picture(int w, int h)
{
    QImage picture(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) picture.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 13 + 1) & 255, (x * y) & 255));
    return picture;
}

QImage Target(QRgb colour = qRgb(1, 2, 3))
{
    QImage target(40, 30, QImage::Format_RGB32);
    target.fill(colour);
    return target;
}

}   // namespace

TEST(ViewPixels, CopyIsWhatQPainterDrawsAndStaysInside)
{
    const QImage picture = Picture(23, 17);
    struct Case {
        const char* name;
        QRect source;
        QPoint at;
    };
    const Case cases[] = {
        {"whole picture inside", QRect(0, 0, 23, 17), QPoint(5, 4)},
        {"a part of it", QRect(3, 2, 9, 5), QPoint(0, 0)},
        {"one pixel", QRect(22, 16, 1, 1), QPoint(39, 29)},
        {"over the target's right and bottom edges", QRect(0, 0, 23, 17), QPoint(30, 20)},
        {"over the target's left and top edges", QRect(0, 0, 23, 17), QPoint(-10, -6)},
        {"source beyond the picture", QRect(15, 10, 20, 20), QPoint(2, 2)},
        {"source before the picture", QRect(-4, -3, 10, 10), QPoint(8, 8)},
        {"nowhere on the target", QRect(0, 0, 5, 5), QPoint(50, 50)},
        {"empty", QRect(), QPoint(1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage ours = Target(), theirs = Target();
        qm::CopyRgb888ToRgb32(picture, c.source, ours, c.at);
        {
            // The reference: the same part, clipped to the picture as the copy clips it.
            const QRect from = c.source.intersected(picture.rect());
            QPainter p(&theirs);
            if (!from.isEmpty()) p.drawImage(c.at + (from.topLeft() - c.source.topLeft()), picture.copy(from));
        }
        EXPECT_EQ(ours, theirs);
    }
}

TEST(ViewPixels, FillCoversTheAreaWithinTheImageOnly)
{
    for (const QRect& area : {QRect(3, 4, 10, 6), QRect(-5, -5, 12, 9), QRect(35, 25, 20, 20), QRect(60, 60, 4, 4)}) {
        SCOPED_TRACE(area.x());
        QImage ours = Target(), theirs = Target();
        qm::FillRgb32(ours, area, qRgb(200, 100, 50));
        QPainter(&theirs).fillRect(area, QColor(200, 100, 50));
        EXPECT_EQ(ours, theirs);
    }
}

TEST(ViewPixels, ChangedBoxIsTheSmallestRectangleOfWhatDiffers)
{
    const QRect area(4, 3, 30, 20);
    struct Case {
        const char* name;
        std::vector<QPoint> changed;   // pixels of the area set to another colour
        QRect box;
    };
    const Case cases[] = {
        {"nothing", {}, QRect()},
        {"one pixel", {{10, 8}}, QRect(10, 8, 1, 1)},
        {"the area's corners", {{4, 3}, {33, 22}}, area},
        {"a later row further left and right", {{20, 5}, {6, 9}, {30, 9}}, QRect(6, 5, 25, 5)},
        {"left and right ends of one row", {{4, 12}, {33, 12}}, QRect(4, 12, 30, 1)},
        {"only outside the area", {{2, 2}, {38, 28}}, QRect()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage now = Target();
        const QImage before = now.copy(area);
        for (const QPoint& p : c.changed) now.setPixel(p, qRgb(250, 0, 0));
        EXPECT_EQ(qm::ChangedBox(before, now, area), c.box);
    }
    // Nothing to compare with: the whole area counts as changed.
    EXPECT_EQ(qm::ChangedBox(QImage(), Target(), area), area);
    EXPECT_EQ(qm::ChangedBox(Target().copy(0, 0, 10, 10), Target(), QRect(35, 25, 10, 10)), QRect(35, 25, 10, 10));
}
