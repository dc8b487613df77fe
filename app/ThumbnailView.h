#pragma once
// The viewer's thumbnail rendering of one file (ShowSelectedImage): a white canvas with the
// bordered, shadowed thumbnail at its top left, made for a viewer client box. On a scaled
// screen the same rendering is made again for the box in device pixels and shown instead.
#include "platform/Bitmap.h"

#include <QImage>
#include <QSize>
#include <QString>

// Makes `canvas` the rendering of `file` for a client box of `client` and padding `padding`:
// (W - 9) + P + 2 by H + P, W the client width less 16 and H the client height. False when the
// file could not be read (the canvas is then white).
bool DrawThumbnailView(qm::Bitmap& canvas, const QString& file, QSize client, int padding);

// That canvas at `ratio` device pixels a pixel, marked with the ratio: the thumbnail made for
// the box in device pixels, so the screen shows the picture's own detail, not the canvas's
// pixels enlarged.
QImage ThumbnailViewForScreen(const QString& file, QSize client, int padding, qreal ratio);
