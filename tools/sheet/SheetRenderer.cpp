#include "tools/sheet/SheetRenderer.h"

#include "imaging/PictureHelpers.h"
#include "imaging/TextHelpers.h"
#include "render/DecodePool.h"
#include "render/Layout.h"
#include "render/SharedCell.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace qm::sheet {

namespace {

QImage PaintableView(Bitmap& canvas)
{
    return QImage(canvas.ScanLine(0), canvas.Width(), canvas.Height(), canvas.RowStride(), QImage::Format_RGB888);
}

// Dark text on light backgrounds, light text on dark ones.
QColor TextColour(QRgb background) { return qGray(background) >= 128 ? QColor(32, 32, 32) : QColor(235, 235, 235); }

}   // namespace

TextMetrics MeasureText(const SheetOptions& options, const SheetFonts& fonts, bool paged)
{
    TextMetrics t;
    if (!options.captions.empty()) t.captionLineHeight = QFontMetrics(fonts.caption).height() + 1;
    if (!options.title.isEmpty()) t.titleHeight = QFontMetrics(fonts.title).height() * 3 / 2;
    if (paged) t.footerHeight = QFontMetrics(fonts.footer).height() * 3 / 2;
    return t;
}

QString MakeSheetCell(Bitmap& out, const QString& path, int boxWidth, int boxHeight, QRgb background)
{
    DecodeResult decoded = DecodeCell(path, FileFactsOf(path), QSize(boxWidth, boxHeight));
    if (!decoded.Ok()) {
        out = Bitmap();
        return RefusalText(decoded);
    }
    out = std::move(decoded.picture);
    ThumbnailStyle style;
    style.blurRadius = kBlurRadius;
    style.shadowOffset = kShadowOffset;
    style.background = background;
    MakeThumbnail(out, boxWidth, boxHeight, style);
    return QString();
}

SheetRenderer::SheetRenderer(DecodePool& pool, const SheetOptions& options, const SheetPlan& plan,
                             const QStringList& files, const std::vector<PictureFacts>& facts, const SheetFonts& fonts)
    : options_(options), plan_(plan), files_(files), facts_(facts), fonts_(fonts),
      cells_(std::make_unique<CellBatch>(
          pool,
          [this, background = options.background.rgb()](Bitmap& cell, const QString& path, int w, int h) {
              const QString why = MakeSheetCell(cell, path, w, h, background);
              if (!why.isEmpty()) NoteUnread(path, why);
          },
          files, plan.boxWidth, plan.boxHeight, this))
{ }

SheetRenderer::~SheetRenderer() = default;

void SheetRenderer::RenderPage(int page, Bitmap& canvas, const std::function<void(int, bool)>& onCell,
                               const std::function<void(int)>& onRowsFinal)
{
    canvas.Allocate(plan_.pageWidth, plan_.pageHeight, PixelFormat::ie24RGB, options_.background.rgb(), 255);
    const int first = plan_.FirstCell(page);
    const int count = plan_.CellsOnPage(page, int(files_.size()));
    drawn_.assign(size_t(count), QRect());
    DrawTitle(canvas);
    // What is drawn later lies at or below the top of the cells still to come (and of the
    // footer): the rows above it no longer change once a cell and its caption are in.
    std::vector<int> laterTop(size_t(count) + 1, plan_.pageHeight);
    if (!plan_.footerRect.isEmpty()) laterTop[size_t(count)] = std::min(plan_.pageHeight, plan_.footerRect.top());
    for (int k = count - 1; k >= 0; --k)
        laterTop[size_t(k)] = std::min(laterTop[size_t(k) + 1], plan_.origin.y() + plan_.cells[size_t(k)].y());
    for (int k = 0; k < count; ++k) {
        const int index = first + k;
        Bitmap cell;
        try {
            cells_->Take(index, cell, [] { return false; });
        } catch (const std::exception& e) {
            cell = Bitmap();   // a picture the thumbnail maker refused counts as unreadable
            NoteUnread(files_[index], QString::fromUtf8(e.what()));
        }
        const bool read = !cell.IsEmpty();
        QPoint at = plan_.origin + plan_.cells[size_t(k)];
        if (read) {
            // The window draws each thumbnail at its cell's corner; centring moves it by half
            // of the room the fit left.
            if (options_.center)
                at += QPoint(std::max(0, plan_.boxWidth - cell.Width()) / 2,
                             std::max(0, plan_.boxHeight - cell.Height()) / 2);
            cell.RenderToTIEBitmapEx(canvas, at.x(), at.y(), plan_.boxWidth, plan_.boxHeight, 0, 0, plan_.boxWidth,
                                     plan_.boxHeight);
            drawn_[size_t(k)] = QRect(at,
                                      QSize(std::min(cell.Width(), plan_.boxWidth) - kShadowOffset,
                                            std::min(cell.Height(), plan_.boxHeight)));
        }
        DrawCaption(page, canvas, k);
        onCell(index, read);
        if (onRowsFinal) onRowsFinal(laterTop[size_t(k) + 1]);
    }
    DrawFooter(page, canvas);
    if (onRowsFinal) onRowsFinal(plan_.pageHeight);
}

void SheetRenderer::NoteUnread(const QString& path, const QString& why)
{
    const std::lock_guard lock(unreadMutex_);
    unread_[path] = why;
}

QString SheetRenderer::WhyUnread(int index) const
{
    const std::lock_guard lock(unreadMutex_);
    const auto it = unread_.find(files_[index]);
    return it == unread_.end() ? QStringLiteral("cannot be read") : it->second;
}

void SheetRenderer::DrawCaption(int page, Bitmap& canvas, int k)
{
    if (options_.captions.empty()) return;
    QImage view = PaintableView(canvas);
    QPainter p(&view);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(TextColour(options_.background.rgb()));
    p.setFont(fonts_.caption);
    const int lineHeight = plan_.captionHeight / int(options_.captions.size());
    // Each caption stands under its own picture, as wide as the picture, so neighbouring
    // captions never overlap.
    const int index = plan_.FirstCell(page) + k;
    QRect picture = drawn_[size_t(k)];
    if (picture.isEmpty()) {
        // A picture that could not be read leaves a marked cell, its caption under it.
        picture = QRect(plan_.origin + plan_.cells[size_t(k)],
                        QSize(plan_.boxWidth - kShadowReach, plan_.boxHeight - kShadowReach));
        p.save();
        p.setPen(QPen(QColor(160, 160, 160), 1, Qt::DashLine));
        p.drawRect(picture.adjusted(0, 0, -1, -1));
        p.restore();
    }
    const int width = std::max(picture.width(), 1);
    const int top = picture.bottom() + 1 + 2;
    const std::vector<QString> lines = CaptionLines(options_.captions, files_[index], facts_[size_t(index)]);
    for (size_t l = 0; l < lines.size(); ++l) {
        const QString text = FitTextToWidth(false, lines[l], fonts_.caption, width);
        p.drawText(QRect(picture.left(), top + int(l) * lineHeight, width, lineHeight),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
    }
}

void SheetRenderer::DrawTitle(Bitmap& canvas)
{
    if (plan_.titleRect.isEmpty()) return;
    QImage view = PaintableView(canvas);
    QPainter p(&view);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(TextColour(options_.background.rgb()));
    p.setFont(fonts_.title);
    p.drawText(plan_.titleRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
               FitTextToWidth(false, options_.title, fonts_.title, plan_.titleRect.width()));
}

void SheetRenderer::DrawFooter(int page, Bitmap& canvas)
{
    if (plan_.footerRect.isEmpty()) return;
    QImage view = PaintableView(canvas);
    QPainter p(&view);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(TextColour(options_.background.rgb()));
    p.setFont(fonts_.footer);
    p.drawText(plan_.footerRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
               QStringLiteral("page %1 of %2").arg(page + 1).arg(plan_.pageCount));
}

}   // namespace qm::sheet
