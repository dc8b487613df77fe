#pragma once
// Preparing pictures for display: decoding for a box, and shadowed thumbnails.
#include "platform/Bitmap.h"
#include "platform/ImageIO.h"

#include <QColor>
#include <QString>

namespace qm {

enum class ResampleFilter { rfNone };

// Reads the first image of `fileName` into `target`, decoded at a resolution that still
// covers boxWidth x boxHeight (a side below 1: full size). Never throws.
bool LoadImageForDisplay(Bitmap& target, const QString& fileName, int boxWidth, int boxHeight, bool adjustOrientation,
                         IOParams* params = nullptr);

struct ThumbnailStyle {
    bool stretch = true;
    ResampleFilter filter = ResampleFilter::rfNone;
    bool border = true;
    QRgb borderColor = qRgb(255, 255, 255);
    bool shadow = true;
    int blurRadius = 4;
    int shadowOffset = 4;
    QRgb shadowColor = qRgb(0, 0, 0);
    QRgb background = qRgb(255, 255, 255);
    // The size the picture is fitted from: the file's full size when the bitmap was decoded
    // smaller, so the thumbnail is the one a full-size decode gives. 0: the bitmap's own.
    int fitFromWidth = 0;
    int fitFromHeight = 0;
};

// Turns `bitmap` into a bordered, shadowed, opaque thumbnail within boxWidth x boxHeight.
// Raises qm::Error when the box leaves no room for the picture.
void MakeThumbnail(Bitmap& bitmap, int boxWidth, int boxHeight, const ThumbnailStyle& style = {});
// The thumbnail of `source` made in `out` (as MakeThumbnail of a copy, without the copy): cells
// are made from the pictures the decode cache keeps. `out` changes only when it succeeds.
void MakeThumbnailFrom(const Bitmap& source, Bitmap& out, int boxWidth, int boxHeight,
                       const ThumbnailStyle& style = {});

// Room the shadow takes from each box side: 2 |offset| + 5 radius, at least 1.
int ShadowRoom(int blurRadius, int shadowOffset);

// Resamples with plain pixel resampling: box average when shrinking, repetition when enlarging.
Bitmap ResampleNone(const Bitmap& source, int width, int height);
// The same resampling of `source` (colours only) written into the width x height rectangle of
// `dest` at x, y; the rest of `dest` stays as it is. Raises qm::Error when the rectangle is
// empty or leaves `dest`, or `source` is empty.
void ResampleInto(const Bitmap& source, Bitmap& dest, int x, int y, int width, int height);

}   // namespace qm
