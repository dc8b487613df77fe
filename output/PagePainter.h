#pragma once
// Paints preview pages onto a printer: the real one when printing, the preview's own while
// previewing. Geometry comes from PageLayout; this only turns inches into device pixels.
#include "output/PrintPreviewParams.h"
#include "platform/Bitmap.h"

#include <QHash>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QPainter;
class QPrinter;

namespace qm {

// Inches from the paper's top-left corner to the printer's device pixels, whatever the
// printer's own margins and full-page setting.
class PaperMapper {
public:
    explicit PaperMapper(const QPrinter& printer);
    QSizeF Paper() const { return paper_; }
    double Dpi() const { return dpi_; }
    QRectF ToDevice(const QRectF& inches) const;

private:
    QSizeF paper_;
    double dpi_;
    QPointF origin_;   // device position of the paper's corner
};

// Thumbnails decoded once per picture box size, reused while the preview is redrawn. They
// are held as self-contained images: the preview's recorded pages share them, so a
// thumbnail replaced here never leaves a page pointing at freed pixels.
class ThumbnailCache {
public:
    // Decodes, in parallel, every file not yet held at a box size close to this one.
    void Prepare(const QStringList& files, QSize box);
    // The decoded picture, or nullptr when the file could not be read.
    const QImage* Get(const QString& file) const;

private:
    struct Entry {
        QSize box;
        QImage picture;   // null when the file could not be read
    };
    QHash<QString, Entry> entries_;
};

// Each returns false when painting could not start on the printer (nothing was printed).
// Pass the preview an image that owns its pixels (not a Bitmap's View()): its recorded
// pages keep referring to the image after painting returns.
bool PaintImagePage(QPrinter& printer, const PrintPreviewParams& params, const QImage& picture);
inline bool PaintImagePage(QPrinter& printer, const PrintPreviewParams& params, const Bitmap& picture)
{
    return PaintImagePage(printer, params, picture.ToImage());
}
bool PaintThumbnailPages(QPrinter& printer, const PrintPreviewParams& params, const QStringList& files,
                         ThumbnailCache& cache);

}   // namespace qm
