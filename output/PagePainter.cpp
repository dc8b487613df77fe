/*
 * Draws one picture, or pages of thumbnails, on a QPrinter at the rectangles the layout functions
 * return. Inches become device pixels just before each drawing call. Thumbnails are all decoded
 * ahead of the drawing loop, which then only looks them up, so the cache must be prepared before
 * it is read. Decoded pictures stay in the cache for later calls with a similar box size.
 */
#include "output/PagePainter.h"

#include "imaging/decode/Decode.h"
#include "output/PageLayout.h"
#include "platform/Cores.h"
#include "platform/Shares.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QSet>
#include <algorithm>
#include <vector>

namespace qm {

PaperMapper::PaperMapper(const QPrinter& printer)
{
    const QPageLayout layout = printer.pageLayout();
    paper_ = QSizeF(layout.fullRectPoints().size()) / 72.0;   // QSize would round 8.5 inches to 9
    dpi_ = printer.resolution();
    // Without full-page mode the painter's origin is the printable rectangle's corner.
    if (!printer.fullPage()) origin_ = -QPointF(layout.paintRectPixels(printer.resolution()).topLeft());
}

// The origin shifts the position but not the size. At 600 dpi with the printable corner at 150
// pixels, x = 0.5 inches becomes -150 + 300 = 150.
QRectF PaperMapper::ToDevice(const QRectF& inches) const
{
    return QRectF(origin_.x() + inches.x() * dpi_, origin_.y() + inches.y() * dpi_, inches.width() * dpi_,
                  inches.height() * dpi_);
}

namespace {

// A picture decoded for `had` serves a request for `want` when it is not much smaller and
// not wastefully larger: small setting changes then redraw without decoding again.
bool Covers(QSize had, QSize want)
{
    // Accepts 90 % to 200 % in integer arithmetic: a wanted 200 is served by 180 to 400.
    const auto fits = [](int h, int w) { return h * 10 >= w * 9 && h <= w * 2; };
    return fits(had.width(), want.width()) && fits(had.height(), want.height());
}

}   // namespace

void ThumbnailCache::Prepare(const QStringList& files, QSize box)
{
    struct Job {
        QString file;
        Entry entry;
    };
    std::vector<Job> jobs;
    QSet<QString> queued;
    for (const QString& f : files) {
        auto it = entries_.constFind(f);
        // Compares the requested boxes, not the decoded sizes. Failed decodes are stored too, so
        // an unreadable file is not tried again until the box changes noticeably.
        if (it != entries_.constEnd() && Covers(it->box, box)) continue;
        if (queued.contains(f)) continue;
        queued.insert(f);
        jobs.push_back({f, {box, {}}});
    }
    // A share with first 1 and step 3 takes jobs 1, 4, 7 and so on, and writes only to those.
    // `entries_` is not touched until the call returns, so the shares need no lock.
    RunShares(std::min<size_t>(jobs.size(), size_t(UsableCores())), [&jobs](size_t first, size_t step) {
        for (size_t k = first; k < jobs.size(); k += step) {
            Job& j = jobs[k];
            const DecodeResult decoded = Decode(DecodeRequest::File(j.file, DecodePurpose::Print, j.entry.box));
            if (decoded.Ok() && !decoded.picture.IsEmpty()) j.entry.picture = decoded.picture.ToImage();
        }
    });
    for (Job& j : jobs) entries_.insert(j.file, std::move(j.entry));
}

// Null means either never prepared or failed to decode. The pointer refers to the cache's own
// entry, so do not keep it across a Prepare.
const QImage* ThumbnailCache::Get(const QString& file) const
{
    auto it = entries_.constFind(file);
    return it != entries_.constEnd() && !it->picture.isNull() ? &it->picture : nullptr;
}

namespace {

void DrawPicture(QPainter& painter, const QRectF& target, const QImage& picture)
{
    if (target.width() <= 0 || target.height() <= 0 || picture.isNull()) return;
    painter.drawImage(target, picture);
}

void DrawCaption(QPainter& painter, const QRectF& box, const QString& text, PrintPosition position)
{
    // The name lines up with its picture.
    const double anchor = HorizontalAnchor(position);
    const Qt::Alignment horizontal = anchor < 0.25 ? Qt::AlignLeft : anchor > 0.75 ? Qt::AlignRight : Qt::AlignHCenter;
    if (box.height() < 1 || box.width() < 1) return;
    QFont font = painter.font();
    // A caption 0.25 inches high is 75 pixels at 300 dpi, which gives 45-pixel text.
    font.setPixelSize(std::max(1, int(box.height() * 0.6)));
    painter.setFont(font);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, box.width());
    painter.drawText(box, horizontal | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}   // namespace

// A null picture leaves the page blank and still counts as success.
bool PaintImagePage(QPrinter& printer, const PrintPreviewParams& params, const QImage& picture)
{
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const PaperMapper map(printer);
    const QRectF rect = ImageRectOnPage(params, map.Paper(), picture.size());
    DrawPicture(painter, map.ToDevice(rect), picture);
    return painter.end();
}

bool PaintThumbnailPages(QPrinter& printer, const PrintPreviewParams& params, const QStringList& files,
                         ThumbnailCache& cache)
{
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::black);
    const PaperMapper map(printer);
    const ThumbnailGrid grid = ThumbnailGridFor(params, map.Paper(), int(files.size()));
    // All cells are the same size, so the first one gives the decode box for the whole list. An
    // empty list skips this and prints one blank page.
    if (!files.isEmpty())
        cache.Prepare(files,
                      DecodeBoxFor(ThumbnailCellAt(grid, params, 0).pictureBox.size(), map.Dpi(), int(files.size())));

    int page = 0;
    for (int i = 0; i < int(files.size()); ++i) {
        const ThumbnailCell cell = ThumbnailCellAt(grid, params, i);
        // Beginning the painter already opened the first page, so 25 pictures at 12 a page need
        // only two new ones.
        if (cell.page != page) {
            printer.newPage();
            page = cell.page;
        }
        // An unreadable file keeps its cell (and its name), so the page still matches the list.
        if (const QImage* picture = cache.Get(files[i]))
            DrawPicture(painter, map.ToDevice(FitInside(QSizeF(picture->size()), cell.pictureBox, params.Position)),
                        *picture);
        if (!cell.caption.isEmpty())
            DrawCaption(painter, map.ToDevice(cell.caption), QFileInfo(files[i]).fileName(), params.Position);
    }
    return painter.end();
}

}   // namespace qm
