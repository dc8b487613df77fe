#pragma once
// Pictures and measures for the scaled-screen tests: detail a doubled picture cannot show,
// how much of a picture is doubled, and the screens of the two-screen test platform.
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

namespace qmtest {

// Every pixel differs from its neighbours.
inline QImage Noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            image.setPixel(x, y, qRgb(int(seed >> 24), int((seed >> 16) & 0xff), int((seed >> 8) & 0xff)));
        }
    return image;
}

// The share of 2 x 2 blocks (at even positions) whose four pixels are one colour.
inline double DoubledShare(const QImage& image)
{
    int same = 0, all = 0;
    for (int y = 0; y + 1 < image.height(); y += 2)
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            ++all;
            if (image.pixel(x + 1, y) == p && image.pixel(x, y + 1) == p && image.pixel(x + 1, y + 1) == p) ++same;
        }
    return all ? double(same) / all : 1.0;
}

// The hidpi_screens tests' platform has a screen at ratio 1 and one at ratio 2 beside it.
struct TwoScreens {
    QScreen* plain = nullptr;
    QScreen* scaled = nullptr;
    bool Found() const { return plain && scaled; }
};

inline TwoScreens FindTwoScreens()
{
    TwoScreens s;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->devicePixelRatio() == 1.0 && !s.plain) s.plain = screen;
        if (screen->devicePixelRatio() == 2.0 && !s.scaled) s.scaled = screen;
    }
    return s;
}

// Moves a shown top-level widget onto `screen`, as a user drags a window across.
inline void MoveToScreen(QWidget& window, QScreen* screen)
{
    window.move(screen->geometry().topLeft() + QPoint(40, 40));
}

}   // namespace qmtest
