#include "widgets/ImageView.h"

#include "widgets/ViewPixels.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace qm {

ImageView::ImageView(QWidget* parent) : QAbstractScrollArea(parent), io_(&bitmap_)
{
    setFocusPolicy(Qt::StrongFocus);
    // The scroll bars are shown by our own layout (Relayout), so ClientWidth never depends
    // on when Qt gets round to laying out the viewport.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);

    io_.OnProgress = [this](int percent) { emit Progress(percent); };
    io_.OnFinishWork = [this] { emit FinishWork(); };
    ratioSeen_ = devicePixelRatioF();
}

ImageView::~ImageView() = default;

QSize ImageView::AvailableSize() const
{
    QSize s = maximumViewportSize();
    // maximumViewportSize already takes off the bars that are forced on; add them back.
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) s.rwidth() += verticalScrollBar()->sizeHint().width();
    if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) s.rheight() += horizontalScrollBar()->sizeHint().height();
    return s.expandedTo(QSize(0, 0));
}

QSize ImageView::ContentSize() const { return ZoomedSize(QSize(bitmap_.Width(), bitmap_.Height()), zoom_); }

ViewGeometry ImageView::Geometry() const
{
    return LayoutView(AvailableSize(), ContentSize(), verticalScrollBar()->sizeHint().width(),
                      horizontalScrollBar()->sizeHint().height());
}

void ImageView::Relayout()
{
    if (relayingOut_) return;
    relayingOut_ = true;
    const QSize picture(bitmap_.Width(), bitmap_.Height());
    const QSize avail = AvailableSize();
    if (autoShrink_ && (picture != shrinkPicture_ || avail != shrinkAvail_)) {
        // A picture that does not fit is shrunk to fit; a zoom below 100 % left by an earlier,
        // larger picture is no shrink this one needs: it gets the zoom that just fits, at most 100.
        const QSize content = ContentSize();
        if (content.width() > avail.width() || content.height() > avail.height() || zoom_ < 100.0)
            zoom_ = FitZoom(picture, avail, false);
    }
    shrinkPicture_ = picture;
    shrinkAvail_ = avail;
    UpdateScrollBars();
    relayingOut_ = false;
}

void ImageView::UpdateScrollBars()
{
    const ViewGeometry g = Geometry();
    const QSize content = ContentSize();
    // Setting a policy lays the scroll area out again even when it is the same one, and a
    // sheet's run refreshes the viewer after every cell.
    const Qt::ScrollBarPolicy hPolicy = g.horizontalBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    const Qt::ScrollBarPolicy vPolicy = g.verticalBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (horizontalScrollBarPolicy() != hPolicy) setHorizontalScrollBarPolicy(hPolicy);
    if (verticalScrollBarPolicy() != vPolicy) setVerticalScrollBarPolicy(vPolicy);
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    h->setRange(0, std::max(0, content.width() - g.clientWidth));
    h->setPageStep(std::max(1, g.clientWidth));
    v->setRange(0, std::max(0, content.height() - g.clientHeight));
    v->setPageStep(std::max(1, g.clientHeight));
}

void ImageView::SetZoom(double percent)
{
    if (!(percent > 0)) return;
    zoom_ = std::clamp(percent, 0.01, 100000.0);
    Relayout();
    RefreshAll();
}

void ImageView::SetAutoShrink(bool on)
{
    autoShrink_ = on;
    if (on) {
        shrinkPicture_ = QSize();   // look at the current picture now
        Relayout();
        RefreshAll();
    }
}

void ImageView::Fit(bool StretchSmall)
{
    zoom_ = FitZoom(QSize(bitmap_.Width(), bitmap_.Height()), AvailableSize(), StretchSmall);
    Relayout();
    RefreshAll();
}

int ImageView::ExtentX() const { return std::min(ContentSize().width(), ClientWidth()); }
int ImageView::ExtentY() const { return std::min(ContentSize().height(), ClientHeight()); }
int ImageView::ClientWidth() const { return Geometry().clientWidth; }
int ImageView::ClientHeight() const { return Geometry().clientHeight; }

int ImageView::ViewX() const
{
    return std::clamp(horizontalScrollBar()->value(), 0, std::max(0, ContentSize().width() - ClientWidth()));
}

int ImageView::ViewY() const
{
    return std::clamp(verticalScrollBar()->value(), 0, std::max(0, ContentSize().height() - ClientHeight()));
}

void ImageView::SetViewX(int x)
{
    Relayout();
    horizontalScrollBar()->setValue(x);   // QScrollBar clamps to its range
    RefreshAll();
}

void ImageView::SetViewY(int y)
{
    Relayout();
    verticalScrollBar()->setValue(y);
    RefreshAll();
}

void ImageView::SetModified(bool on) { modified_ = on; }

void ImageView::Clear()
{
    bitmap_.Fill(background_.rgb());
    ++generation_;
    Relayout();
    RefreshAll();
    emit ImageChange();
}

void ImageView::HoldPictureMemory()
{
    // Small pictures are left out: a shown photo or canvas costs little beside a decode.
    constexpr int64_t kHoldFrom = int64_t(16) << 20;
    const int64_t size = int64_t(bitmap_.ByteSize());
    const int64_t bytes = size >= kHoldFrom ? size : 0;
    if (bytes == held_.Bytes()) return;
    held_.Release();
    if (bytes > 0) held_ = DecodeBudget::Process().Hold(bytes);
}

void ImageView::Update()
{
    ++generation_;
    HoldPictureMemory();
    Relayout();
    RefreshAll();
}

void ImageView::ImageChanged()
{
    ++generation_;
    HoldPictureMemory();
    Relayout();
    RefreshAll();
    emit ImageChange();
}

void ImageView::Repaint()
{
    Relayout();
    RefreshAll();
}

void ImageView::SetScreenPicture(QImage picture)
{
    screen_ = std::move(picture);
    screenGeneration_ = generation_;
    ++screenSerial_;
    screenScaled_ = QImage();
    RefreshAll();
}

qreal ImageView::DevicePixelRatio() const { return viewport()->devicePixelRatioF(); }

void ImageView::NoteRatio()
{
    const qreal ratio = DevicePixelRatio();
    if (ratio == ratioSeen_) return;
    ratioSeen_ = ratio;
    // From the event loop: a handler may decode, which no paint or screen notice should wait for.
    QTimer::singleShot(0, this, [this] { emit DevicePixelRatioChanged(); });
}

bool ImageView::event(QEvent* e)
{
    const bool done = QAbstractScrollArea::event(e);
    if (e->type() == QEvent::ScreenChangeInternal) NoteRatio();
    return done;
}

bool ImageView::ComposeScreenPicture(QPainter& p, const QRect& clip, QPoint origin, QSize content, qreal dpr)
{
    if (!HasScreenPicture() || screen_.devicePixelRatio() != dpr) return false;
    const QSize target(std::max(1, int(std::lround(content.width() * dpr))),
                       std::max(1, int(std::lround(content.height() * dpr))));
    if (screen_.size() != target) {
        // Zoomed: scaled whole once, which only pays for a picture about the view's size (a
        // tall sheet zoomed out is shown from the picture itself).
        const QSize device = backBuffer_.size();
        const qint64 room = 4 * qint64(device.width()) * device.height();
        if (qint64(target.width()) * target.height() > room || qint64(screen_.width()) * screen_.height() > room)
            return false;
        if (screenScaledFrom_ != screenSerial_ || screenScaled_.size() != target) {
            screenScaled_ = screen_.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            screenScaled_.setDevicePixelRatio(dpr);
            screenScaledFrom_ = screenSerial_;
        }
    }
    p.setClipRect(clip);
    p.drawImage(origin, screen_.size() == target ? screen_ : screenScaled_);
    return true;
}

void ImageView::UpdateArea(const QRect& area, const QImage* screenPart)
{
    const bool keepScreen = screenPart && HasScreenPicture();
    if (keepScreen && !screenPart->isNull()) {
        const qreal ratio = screen_.devicePixelRatio();
        QImage part = *screenPart;
        part.setDevicePixelRatio(ratio);
        QPainter p(&screen_);
        p.drawImage(area.topLeft(), part);
        ++screenSerial_;
    }
    UpdatePictureArea(area, keepScreen);
}

void ImageView::UpdatePictureArea(const QRect& area, bool keepScreen)
{
    ++generation_;
    // Before the area is composed: the screen picture, drawn in above, is what it shows.
    if (keepScreen) screenGeneration_ = generation_;
    HoldPictureMemory();
    // A picture replaced in place (the run's canvas swapped in) needs the full notice.
    const bool replaced = QSize(bitmap_.Width(), bitmap_.Height()) != shrinkPicture_;
    if (refreshHeld_ > 0) {
        heldAll_ = heldAll_ || replaced;
        heldArea_ |= area;
        return;
    }
    if (replaced) {
        Relayout();
        RefreshAll();
        return;
    }
    RefreshPictureArea(area);
}

void ImageView::ReleaseRefresh()
{
    if (refreshHeld_ <= 0 || --refreshHeld_ > 0) return;
    const QRect area = std::exchange(heldArea_, QRect());
    if (std::exchange(heldAll_, false)) {
        Relayout();
        RefreshAll();
    } else if (!area.isEmpty()) {
        RefreshPictureArea(area);
    }
}

void ImageView::RefreshPictureArea(const QRect& area)
{
    const QSize vp = viewport()->size();
    const QPoint origin = PictureOrigin(ContentSize(), vp, ViewX(), ViewY());
    const double k = zoom_ / 100.0;
    // A pixel more each side: zoomed, a picture pixel is smoothed into its neighbours.
    const int x0 = origin.x() + int(std::floor(area.left() * k)) - 1;
    const int y0 = origin.y() + int(std::floor(area.top() * k)) - 1;
    const int x1 = origin.x() + int(std::ceil((area.right() + 1) * k)) + 1;
    const int y1 = origin.y() + int(std::ceil((area.bottom() + 1) * k)) + 1;
    const QRect shown = QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)).intersected(QRect(QPoint(0, 0), vp));
    // A cell out of view costs no paint at all.
    if (!shown.isEmpty()) Refresh(shown);
}

namespace {

// Device pixels covering a rectangle of logical ones, and back.
QRect DevicePixels(const QRect& r, qreal dpr)
{
    const int x0 = int(std::floor(r.left() * dpr)), y0 = int(std::floor(r.top() * dpr));
    const int x1 = int(std::ceil((r.right() + 1) * dpr)), y1 = int(std::ceil((r.bottom() + 1) * dpr));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

QRect LogicalPixels(const QRect& r, qreal dpr)
{
    const int x0 = int(std::floor(r.left() / dpr)), y0 = int(std::floor(r.top() / dpr));
    const int x1 = int(std::ceil((r.right() + 1) / dpr)), y1 = int(std::ceil((r.bottom() + 1) / dpr));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

}   // namespace

bool ImageView::BackBufferFits() const
{
    const QSize vp = viewport()->size();
    const qreal dpr = viewport()->devicePixelRatioF();
    const QSize device(int(std::ceil(vp.width() * dpr)), int(std::ceil(vp.height() * dpr)));
    return !backBuffer_.isNull() && backBuffer_.size() == device && backBuffer_.devicePixelRatio() == dpr;
}

bool ImageView::OverlayDraws()
{
    if (!OnDrawBackBuffer || backBuffer_.isNull()) return false;
    // The overlay paints on a copy: a copy made means it painted.
    QImage probe = backBuffer_;
    OnDrawBackBuffer(probe);
    return probe.constBits() != backBuffer_.constBits();
}

void ImageView::Refresh(const QRect& area)
{
    QWidget* vp = viewport();
    const QRect r = area.intersected(vp->rect());
    if (r.isEmpty()) return;
    // Hidden, or not yet painted at this size and ratio: nothing shown to compare with.
    if (!vp->isVisible() || !BackBufferFits()) {
        vp->update(r);
        return;
    }
    // With the overlay on, or just switched, the picture alone does not say what is shown.
    const bool overlay = OverlayDraws();
    if (overlay || overlayDrawn_) {
        vp->update(overlay == overlayDrawn_ ? r : vp->rect());
        return;
    }
    // The area is composed now and only what changed goes to the screen: clearing a sheet that
    // is already white, swapping in a new white canvas or the repaint at a run's end then cost
    // the X server nothing, where each was a whole view's image for it to take in.
    const qreal dpr = backBuffer_.devicePixelRatio();
    const QRect pixels = DevicePixels(r, dpr).intersected(backBuffer_.rect());
    // Copied into storage kept from call to call: a fresh view-sized image each time cost a
    // few milliseconds of page faults on every flashed picture.
    if (before_.width() < pixels.width() || before_.height() < pixels.height())
        before_ = QImage(std::max(before_.width(), pixels.width()), std::max(before_.height(), pixels.height()),
                         backBuffer_.format());
    QImage before(before_.bits(), pixels.width(), pixels.height(), before_.bytesPerLine(), before_.format());
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(before.scanLine(y), backBuffer_.constScanLine(pixels.top() + y) + size_t(pixels.left()) * 4,
                    size_t(pixels.width()) * 4);
    ComposeBackBuffer(r);
    fresh_ += r;
    const QRect changed = ChangedBox(before, backBuffer_, pixels);
    if (!changed.isEmpty()) Show(LogicalPixels(changed, dpr).intersected(r));
}

namespace {

// The most of the view one paint sends the window system: a flashed picture of 2-3 MB went to
// the X server in one go, the UI thread blocked until the server had read it all, and a hover
// waited behind both.
constexpr qint64 kBandBytes = qint64(1) << 20;

}   // namespace

void ImageView::Show(const QRect& area)
{
    const qreal dpr = viewport()->devicePixelRatioF();
    const double bytes = 4.0 * area.width() * area.height() * dpr * dpr;
    if (bytes <= double(kBandBytes) && bands_.isEmpty()) {
        viewport()->update(area);
        return;
    }
    // Larger areas go in bands from the top, one a turn of the event loop (see paintEvent):
    // input is handled between them.
    bands_ |= area;
    ShowNextBand();
}

void ImageView::ShowNextBand()
{
    if (bands_.isEmpty()) return;
    const qreal dpr = viewport()->devicePixelRatioF();
    const int rows = std::max(1, int(double(kBandBytes) / (4.0 * bands_.width() * dpr * dpr)));
    const QRect band(bands_.left(), bands_.top(), bands_.width(), std::min(rows, bands_.height()));
    bands_ = band.height() < bands_.height()
        ? QRect(bands_.left(), band.bottom() + 1, bands_.width(), bands_.height() - band.height())
        : QRect();
    viewport()->update(band);
}

void ImageView::ComposeBackBuffer(QRect dirty)
{
    const QSize vp = viewport()->size();
    // In device pixels: on a scaled screen a zoomed picture is scaled once, to the screen's
    // own pixels, instead of to logical ones that are then doubled.
    const qreal dpr = viewport()->devicePixelRatioF();
    const QSize device(int(std::ceil(vp.width() * dpr)), int(std::ceil(vp.height() * dpr)));
    if (backBuffer_.size() != device || backBuffer_.devicePixelRatio() != dpr) {
        backBuffer_ = QImage(device, QImage::Format_RGB32);
        backBuffer_.setDevicePixelRatio(dpr);
        dirty = QRect(QPoint(0, 0), vp);
    }
    if (backBuffer_.isNull()) return;
    dirty = dirty.intersected(QRect(QPoint(0, 0), vp));
    if (dirty.isEmpty()) return;
    if (ComposeOneToOne(dirty)) return;
    QPainter p(&backBuffer_);
    p.setClipRect(dirty);
    p.fillRect(dirty, background_);
    if (bitmap_.IsEmpty()) return;

    const QSize picture(bitmap_.Width(), bitmap_.Height());
    const QSize content = ContentSize();
    const QPoint origin = PictureOrigin(content, vp, ViewX(), ViewY());
    const QRect visible = QRect(origin, content).intersected(QRect(QPoint(0, 0), vp));
    if (visible.isEmpty()) return;
    if (ComposeScreenPicture(p, visible.intersected(dirty), origin, content, dpr)) return;
    // A picture with alpha is shown on white, as everywhere else; merged once per change.
    if (bitmap_.HasAlpha() && opaqueGeneration_ != generation_) {
        opaque_ = bitmap_.OnBackground(qRgb(255, 255, 255));
        opaqueGeneration_ = generation_;
    }
    const QImage whole = bitmap_.HasAlpha() ? opaque_ : bitmap_.View();
    if (zoom_ == 100.0) {
        // Only the picture pixels behind the dirty area are read, so a very tall canvas, or a
        // cell drawn into it, costs no more to paint than what changed on screen.
        const QRect source = ClientToPicture(visible.intersected(dirty), origin, zoom_, picture);
        if (!source.isEmpty()) p.drawImage(origin + source.topLeft(), whole.copy(source));
        return;
    }
    const QRect source = ClientToPicture(visible, origin, zoom_, picture);
    if (source.isEmpty()) return;
    // Zoomed: scale just the needed part. QImage's smooth scaling averages areas when it
    // shrinks, so zoomed-out views are filtered rather than aliased.
    const double k = zoom_ / 100.0;
    const int dx0 = origin.x() + int(std::floor(source.left() * k + 0.5));
    const int dy0 = origin.y() + int(std::floor(source.top() * k + 0.5));
    const int dx1 = origin.x() + int(std::floor((source.right() + 1) * k + 0.5));
    const int dy1 = origin.y() + int(std::floor((source.bottom() + 1) * k + 0.5));
    const QSize target(std::max(1, int(std::lround((dx1 - dx0) * dpr))),
                       std::max(1, int(std::lround((dy1 - dy0) * dpr))));
    if (scaledGeneration_ != generation_ || scaledSource_ != source || scaledSize_ != target) {
        const QImage part = source == QRect(QPoint(0, 0), picture) ? whole : whole.copy(source);
        scaledPart_ = part.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaledPart_.setDevicePixelRatio(dpr);
        scaledGeneration_ = generation_;
        scaledSource_ = source;
        scaledSize_ = target;
    }
    p.setClipRect(visible.intersected(dirty));
    p.drawImage(QPoint(dx0, dy0), scaledPart_);
}

bool ImageView::ComposeOneToOne(const QRect& dirty)
{
    // The common case of a run's sheet and a flashed picture: a picture without alpha at 100 %
    // on a screen of ratio 1, copied pixel for pixel, with the background only around it.
    if (zoom_ != 100.0 || backBuffer_.devicePixelRatio() != 1.0 || bitmap_.HasAlpha() || HasScreenPicture())
        return false;
    const QSize vp = viewport()->size();
    const QSize content = ContentSize();
    const QPoint origin = PictureOrigin(content, vp, ViewX(), ViewY());
    const QRect shown = bitmap_.IsEmpty() ? QRect() : QRect(origin, content).intersected(dirty);
    for (const QRect& r : QRegion(dirty).subtracted(shown)) FillRgb32(backBuffer_, r, background_.rgb());
    if (!shown.isEmpty()) CopyRgb888ToRgb32(bitmap_.View(), shown.translated(-origin), backBuffer_, shown.topLeft());
    return true;
}

void ImageView::paintEvent(QPaintEvent* event)
{
    NoteRatio();
    const QRect dirty = event->rect();
    // What Refresh composed since the last paint is current; the rest (an expose, a paint asked
    // for while hidden) is composed now.
    if (!BackBufferFits()) fresh_ = QRegion();
    for (const QRect& r : QRegion(dirty).subtracted(fresh_)) ComposeBackBuffer(r);
    // What is composed and not yet shown (the bands still to come) stays composed.
    fresh_ = bands_.isEmpty() ? QRegion() : fresh_.subtracted(dirty);
    if (!bands_.isEmpty() && !bandQueued_) {
        bandQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            bandQueued_ = false;
            ShowNextBand();
        });
    }
    if (backBuffer_.isNull()) return;
    // The overlay is drawn on a copy, which is made only when the overlay paints at all: the
    // composed picture stays clean for the next partial paint.
    QImage shown = backBuffer_;
    if (OnDrawBackBuffer) OnDrawBackBuffer(shown);
    overlayDrawn_ = shown.constBits() != backBuffer_.constBits();
    QPainter p(viewport());
    const qreal dpr = shown.devicePixelRatio();
    const QRect source(QPoint(int(std::floor(dirty.x() * dpr)), int(std::floor(dirty.y() * dpr))),
                       QSize(int(std::ceil(dirty.width() * dpr)), int(std::ceil(dirty.height() * dpr))));
    p.drawImage(QRectF(dirty), shown, QRectF(source));
}

void ImageView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    Relayout();
}

void ImageView::wheelEvent(QWheelEvent* e)
{
    const ViewGeometry g = Geometry();
    const double notchesY = e->angleDelta().y() / 120.0;
    const double notchesX = e->angleDelta().x() / 120.0;
    const double share = wheelPercent_ / 100.0;
    if (notchesY != 0) {
        if (g.verticalBar) SetViewY(ViewY() - int(std::lround(notchesY * share * g.clientHeight)));
        else if (g.horizontalBar) SetViewX(ViewX() - int(std::lround(notchesY * share * g.clientWidth)));
    }
    if (notchesX != 0 && g.horizontalBar) SetViewX(ViewX() - int(std::lround(notchesX * share * g.clientWidth)));
    e->accept();
}

void ImageView::mousePressEvent(QMouseEvent* e)
{
    emit MouseDown(e);
    setFocus(Qt::MouseFocusReason);
    if (e->button() == Qt::LeftButton) {
        dragging_ = true;
        dragStart_ = e->position().toPoint();
        dragView_ = QPoint(ViewX(), ViewY());
    }
    e->accept();
}

void ImageView::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_) return;
    const QPoint d = e->position().toPoint() - dragStart_;
    horizontalScrollBar()->setValue(dragView_.x() - d.x());
    verticalScrollBar()->setValue(dragView_.y() - d.y());
    e->accept();
}

void ImageView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) dragging_ = false;
    e->accept();
}

void ImageView::keyPressEvent(QKeyEvent* e)
{
    emit KeyDown(e);
    // The window decides what keys do here; the view itself does not scroll on keys.
    e->accept();
}

void ImageView::keyReleaseEvent(QKeyEvent* e)
{
    // X11 reports auto-repeat as release/press pairs; only the real release counts.
    if (!e->isAutoRepeat()) emit KeyUp(e->key());
    e->accept();
}

void ImageView::scrollContentsBy(int, int) { RefreshAll(); }

}   // namespace qm
