/*
 * Draws the pages of a planned sheet into a canvas, one page at a time. For each page the header
 * is drawn first, then cells decoded on the pool's threads are taken in file order, copied to
 * their planned places and captioned, and the footer comes last. All text passes through Emit,
 * which paints it or collects it for the caller. Reasons for unread pictures are noted from
 * several threads in a map guarded by a mutex. The options, plan, files and facts are held by
 * reference, so they must outlive the renderer.
 */
#include "tools/sheet/SheetRenderer.h"

#include "imaging/PictureHelpers.h"
#include "imaging/TextHelpers.h"
#include "render/DecodePool.h"
#include "render/Layout.h"
#include "render/SharedCell.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <iterator>

namespace qm::sheet {

namespace {

// The image wraps the canvas's own memory without a copy, so painting on it changes the canvas.
// The canvas must hold 24-bit RGB rows and must not be reallocated while the view is in use.
QImage PaintableView(Bitmap& canvas)
{
    return QImage(canvas.ScanLine(0), canvas.Width(), canvas.Height(), canvas.RowStride(), QImage::Format_RGB888);
}

// The border of `box` dashed 4 pixels on and 2 off, clockwise from its top left. Written here
// rather than stroked by QPainter, which hands a stroke of more than about a hundred spans to
// Qt's thread pool and waits for it: forever where the system grants no thread.
void DrawDashedBorder(Bitmap& canvas, const QRect& box, QRgb colour)
{
    if (box.isEmpty()) return;
    // Counts on through all four sides, so the dashes run around the corners without starting
    // afresh.
    int step = 0;
    const auto dot = [&](int x, int y) {
        // The step is counted before the bounds are tested, so pixels off the canvas use up their
        // part of the pattern and clipping does not shift the dashes.
        if (step++ % 6 >= 4 || x < 0 || y < 0 || x >= canvas.Width() || y >= canvas.Height()) return;
        uint8_t* p = canvas.ScanLine(y) + size_t(x) * 3;
        p[0] = uint8_t(qRed(colour)), p[1] = uint8_t(qGreen(colour)), p[2] = uint8_t(qBlue(colour));
    };
    for (int x = box.left(); x <= box.right(); ++x) dot(x, box.top());
    // Each side starts after the corner the one before it drew, and the last stops short of the
    // first pixel: a 3 x 3 box gives 3 + 2 + 2 + 1 = 8 dots. A box one pixel high or wide skips
    // the side that would retrace its opposite.
    for (int y = box.top() + 1; y <= box.bottom(); ++y) dot(box.right(), y);
    if (box.height() > 1)
        for (int x = box.right() - 1; x >= box.left(); --x) dot(x, box.bottom());
    if (box.width() > 1)
        for (int y = box.bottom() - 1; y > box.top(); --y) dot(box.left(), y);
}

// Dark text on light backgrounds, light text on dark ones.
QColor TextColour(QRgb background) { return qGray(background) >= 128 ? QColor(32, 32, 32) : QColor(235, 235, 235); }

// Tells whether the header includes the title band, even when the title text is empty. MeasureText
// and DrawBand both choose the header's font by it, so the height reserved matches the font drawn.
bool HeaderHasTitle(const SheetOptions& o)
{
    const std::vector<Band> header = HeaderBands(o);
    return std::find(header.begin(), header.end(), Band::Title) != header.end();
}

}   // namespace

TextMetrics MeasureText(const SheetOptions& options, const SheetFonts& fonts, bool paged)
{
    TextMetrics t;
    if (!options.captions.empty()) t.captionLineHeight = QFontMetrics(fonts.caption).height() + 1;
    const std::vector<Band> header = HeaderBands(options), footer = FooterBands(options);
    // A band list that holds nothing but an empty title takes no height. The plan then leaves its
    // rectangle empty, and DrawBand draws nothing.
    const auto shows = [&](const std::vector<Band>& bands) {
        return std::any_of(bands.begin(), bands.end(),
                           [&](Band b) { return b != Band::Title || !options.title.isEmpty(); });
    };
    // Half the font's height is added as space around the line: a font 20 high gets a band of 30.
    if (shows(header))
        t.titleHeight = QFontMetrics(HeaderHasTitle(options) ? fonts.title : fonts.footer).height() * 3 / 2;
    if (shows(footer)) t.footerHeight = QFontMetrics(fonts.footer).height() * 3 / 2;
    (void)paged;
    return t;
}

// The renderer's batch runs this as its cell maker, so it works on its arguments alone and touches
// no renderer state.
QString MakeSheetCell(Bitmap& out, const QString& path, int boxWidth, int boxHeight, QRgb background, bool sharedCache,
                      bool writeCache)
{
    const QSize box(boxWidth, boxHeight);
    DecodeResult decoded = sharedCache ? DecodeCell(path, FileFactsOf(path), box, writeCache)
                                       : Decode(DecodeRequest::File(path, DecodePurpose::Cell, box));
    if (!decoded.Ok()) {
        // An empty bitmap is how RenderPage later tells an unread picture from a read one.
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

// The cell maker copies the background and the cache flags, so it does not go back to the options
// for them; it needs the renderer itself only to note a failure. The batch gets the whole file
// list, so its indices run on across pages.
SheetRenderer::SheetRenderer(DecodePool& pool, const SheetOptions& options, const SheetPlan& plan,
                             const QStringList& files, const std::vector<PictureFacts>& facts, const SheetFonts& fonts,
                             const BandFacts& bands)
    : options_(options), plan_(plan), files_(files), facts_(facts), fonts_(fonts), bands_(bands),
      cells_(std::make_unique<CellBatch>(
          pool,
          [this, background = options.background.rgb(), shared = options.sharedCache,
           write = options.writeCache](Bitmap& cell, const QString& path, int w, int h) {
              const QString why = MakeSheetCell(cell, path, w, h, background, shared, write);
              if (!why.isEmpty()) NoteUnread(path, why);
          },
          files, plan.boxWidth, plan.boxHeight, this))
{ }

// Defined here because the header only declares CellBatch, and the unique_ptr needs the complete
// type to delete it.
SheetRenderer::~SheetRenderer() = default;

void SheetRenderer::RenderPage(int page, Bitmap& canvas, const std::function<void(int, bool)>& onCell,
                               const std::function<void(int)>& onRowsFinal, std::vector<PageText>* texts)
{
    // From here until the end of the page, this pointer decides whether Emit collects text or
    // paints it.
    texts_ = texts;
    if (texts_) texts_->clear();
    canvas.Allocate(plan_.pageWidth, plan_.pageHeight, PixelFormat::ie24RGB, options_.background.rgb(), 255);
    const int first = plan_.FirstCell(page);
    const int count = plan_.CellsOnPage(page, int(files_.size()));
    // A rectangle left empty marks a cell whose picture was not read; DrawCaption goes by that.
    drawn_.assign(size_t(count), QRect());
    // The header must be in before the first cell, because its rows may be reported as final right
    // after that cell.
    DrawBand(page, canvas, true);
    // What is drawn later lies at or below the top of the cells still to come (and of the
    // footer): the rows above it no longer change once a cell and its caption are in.
    std::vector<int> laterTop(size_t(count) + 1, plan_.pageHeight);
    if (!plan_.footerRect.isEmpty()) laterTop[size_t(count)] = std::min(plan_.pageHeight, plan_.footerRect.top());
    // A running minimum from the back, so a row is held until its last cell is done. With two
    // cells topped at 40 and then two at 240, the first cell releases 40 rows and the second 240.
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
            // The shadow's offset comes off the width, so the caption centres on the picture
            // without it; the height stays whole, so the caption starts below the shadow.
            drawn_[size_t(k)] = QRect(at,
                                      QSize(std::min(cell.Width(), plan_.boxWidth) - kShadowOffset,
                                            std::min(cell.Height(), plan_.boxHeight)));
        }
        DrawCaption(page, canvas, k);
        onCell(index, read);
        // Must follow the caption, which lies in the rows released here: the receiver may encode
        // them at once, and later drawing there would be lost.
        if (onRowsFinal) onRowsFinal(laterTop[size_t(k) + 1]);
    }
    DrawBand(page, canvas, false);
    // Releases the footer and whatever lies below the last cell, and is the only report for a page
    // without cells.
    if (onRowsFinal) onRowsFinal(plan_.pageHeight);
    texts_ = nullptr;
}

void SheetRenderer::NoteUnread(const QString& path, const QString& why)
{
    const std::lock_guard lock(unreadMutex_);
    // Keyed by path, so a file listed twice shares one entry and a later reason replaces an
    // earlier one.
    unread_[path] = why;
}

QString SheetRenderer::WhyUnread(int index) const
{
    const std::lock_guard lock(unreadMutex_);
    const auto it = unread_.find(files_[index]);
    // A general text stands in when no reason was noted for the file.
    return it == unread_.end() ? QStringLiteral("cannot be read") : it->second;
}

void SheetRenderer::Emit(Bitmap& canvas, std::vector<PageText> lines)
{
    if (lines.empty()) return;
    if (texts_) {
        texts_->insert(texts_->end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
        return;
    }
    QImage view = PaintableView(canvas);
    // Declared after the view, so the painter ends before the image it paints on is destroyed.
    QPainter p(&view);
    p.setRenderHint(QPainter::TextAntialiasing);
    PaintTexts(p, lines);
}

void SheetRenderer::DrawCaption(int page, Bitmap& canvas, int k)
{
    if (options_.captions.empty()) return;
    // Gives back the measured line height, as the plan made the caption height a whole multiple of
    // it.
    const int lineHeight = plan_.captionHeight / int(options_.captions.size());
    // Each caption stands under its own picture, as wide as the picture, so neighbouring
    // captions never overlap.
    const int index = plan_.FirstCell(page) + k;
    QRect picture = drawn_[size_t(k)];
    if (picture.isEmpty()) {
        // A picture that could not be read leaves a marked cell, its caption under it.
        picture = QRect(plan_.origin + plan_.cells[size_t(k)],
                        QSize(plan_.boxWidth - kShadowReach, plan_.boxHeight - kShadowReach));
        DrawDashedBorder(canvas, picture, qRgb(160, 160, 160));
    }
    const int width = std::max(picture.width(), 1);
    // QRect's bottom is the last row inside the picture, so 1 leads to the first free row and 2
    // more leave a gap: a picture on rows 0 to 99 has its caption at 102.
    const int top = picture.bottom() + 1 + 2;
    const QColor colour = TextColour(options_.background.rgb());
    // A field the picture lacks is left out: the lines below move up.
    const std::vector<QString> lines = CaptionLines(options_.captions, files_[index], facts_[size_t(index)]);
    std::vector<PageText> out;
    for (size_t l = 0; l < lines.size(); ++l)
        out.push_back({QRect(picture.left(), top + int(l) * lineHeight, width, lineHeight), fonts_.caption, colour,
                       Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                       FitTextToWidth(false, lines[l], fonts_.caption, width)});
    Emit(canvas, std::move(out));
}

// Draws the header or the footer through the same steps; page is 0-based, as in RenderPage. The
// plan's rectangle is the same on every page, while the text is made anew for each.
void SheetRenderer::DrawBand(int page, Bitmap& canvas, bool header)
{
    const QRect rect = header ? plan_.titleRect : plan_.footerRect;
    if (rect.isEmpty()) return;
    const QFont font = header && HeaderHasTitle(options_) ? fonts_.title : fonts_.footer;
    const QString text =
        BandText(header ? HeaderBands(options_) : FooterBands(options_), bands_, page, plan_.pageCount);
    if (text.isEmpty()) return;
    // The text is fitted to the band's width first, since the plan reserves a single line and does
    // not widen for it.
    Emit(canvas,
         {{rect, font, TextColour(options_.background.rgb()), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
           FitTextToWidth(false, text, font, rect.width())}});
}

}   // namespace qm::sheet
