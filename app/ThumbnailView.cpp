#include "app/ThumbnailView.h"

#include "imaging/PictureHelpers.h"
#include "imaging/decode/Decode.h"
#include "platform/CheckedMath.h"
#include "platform/Paths.h"
#include "render/Layout.h"

#include <cmath>

namespace {

QSize CanvasFor(QSize client, int padding)
{
    const int W = qm::CheckedSub(client.width(), 16);
    // The box less the shadow's reach, plus the padding and 2; the padding below the box.
    return QSize(qm::CheckedAdd(qm::CheckedAdd(qm::CheckedSub(W, qm::kShadowReach), padding), 2),
                 qm::CheckedAdd(client.height(), padding));
}

// The thumbnail of `file` for a W x H box into the canvas's top left.
bool DrawThumbnail(qm::Bitmap& canvas, const QString& file, int W, int H)
{
    if (!qm::FileExists(file)) return false;
    // Decoded just large enough to cover the box and fitted from the file's own size: the
    // thumbnail a full-size decode gives, without a full-size copy of a large photo.
    qm::DecodeResult decoded = qm::Decode(qm::DecodeRequest::File(file, qm::DecodePurpose::Viewer, QSize(W, H)));
    if (!decoded.Ok()) return false;
    qm::ThumbnailStyle style;
    style.fitFromWidth = decoded.fullSize.width();
    style.fitFromHeight = decoded.fullSize.height();
    qm::MakeThumbnail(decoded.picture, W, H, style);
    decoded.picture.RenderToTIEBitmapEx(canvas, 0, 0, W, H, 0, 0, W, H);
    return true;
}

int Scaled(int side, qreal ratio) { return int(std::ceil(side * ratio)); }

}   // namespace

bool DrawThumbnailView(qm::Bitmap& canvas, const QString& file, QSize client, int padding)
{
    const QSize size = CanvasFor(client, padding);
    canvas.Allocate(size.width(), size.height(), qm::PixelFormat::ie24RGB, qRgb(255, 255, 255), 255);
    return DrawThumbnail(canvas, file, qm::CheckedSub(client.width(), 16), client.height());
}

QImage ThumbnailViewForScreen(const QString& file, QSize client, int padding, qreal ratio)
{
    // The canvas keeps its layout, each side `ratio` times as many pixels, so that it takes
    // the logical canvas's place pixel for pixel; the shadow keeps its own width in pixels.
    const QSize size = CanvasFor(client, padding);
    qm::Bitmap canvas;
    canvas.Allocate(Scaled(size.width(), ratio), Scaled(size.height(), ratio), qm::PixelFormat::ie24RGB,
                    qRgb(255, 255, 255), 255);
    DrawThumbnail(canvas, file, Scaled(client.width() - 16, ratio), Scaled(client.height(), ratio));
    QImage shown = canvas.View().convertToFormat(QImage::Format_RGB32);
    shown.setDevicePixelRatio(ratio);
    return shown;
}
