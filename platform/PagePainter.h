#pragma once
// Paints preview pages onto a printer: the real one when printing, the preview's own while
// previewing. Geometry comes from PageLayout; this only turns inches into device pixels.
#include "platform/Bitmap.h"
#include "platform/PrintPreviewParams.h"

#include <QHash>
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

// Thumbnails decoded once per picture box size, reused while the preview is redrawn.
class ThumbnailCache {
public:
    // Decodes, in parallel, every file not yet held at this box size.
    void Prepare(const QStringList& files, QSize box);
    // The decoded picture, or nullptr when the file could not be read.
    const Bitmap* Get(const QString& file) const;

private:
    struct Entry {
        QSize box;
        bool ok = false;
        Bitmap picture;
    };
    QHash<QString, Entry> entries_;
};

// Each returns false when painting could not start on the printer (nothing was printed).
bool PaintImagePage(QPrinter& printer, const PrintPreviewParams& params, const Bitmap& picture);
bool PaintThumbnailPages(QPrinter& printer, const PrintPreviewParams& params, const QStringList& files,
                         ThumbnailCache& cache);

} // namespace qm
