/*
 * Shows the bitmap unscaled at the viewport's top left corner and passes mouse and key presses on
 * as signals. Zoom, auto-shrink and the modified flag are only stored here; painting uses none of
 * them. Code that changes the pixels has to call ImageChanged, which tells listeners and schedules
 * a repaint, or Update for the repaint alone.
 */
#include "platform/ImageView.h"
// SCAFFOLD: replaced by the real viewer.
#include <QPainter>
namespace qm {
// io_ and proc_ get the address of the same bitmap_, so loading, processing and painting share one
// picture.
ImageView::ImageView(QWidget* parent) : QAbstractScrollArea(parent), io_(&bitmap_), proc_(std::make_unique<ImageProc>(&bitmap_)) {}
ImageView::~ImageView() = default;
void ImageView::SetZoom(double p) { zoom_ = p; }
void ImageView::SetAutoShrink(bool on) { autoShrink_ = on; }
void ImageView::Fit(bool) {}
// The smaller of picture and client area: a bitmap 800 wide in a client area of 600 gives 600.
int ImageView::ExtentX() const { return std::min(bitmap_.Width(), ClientWidth()); }
int ImageView::ExtentY() const { return std::min(bitmap_.Height(), ClientHeight()); }
// maximumViewportSize counts the viewport as if the scroll bars were hidden, so showing a bar does
// not change the result.
int ImageView::ClientWidth() const { return maximumViewportSize().width(); }
int ImageView::ClientHeight() const { return maximumViewportSize().height(); }
int ImageView::ViewX() const { return 0; }
int ImageView::ViewY() const { return 0; }
void ImageView::SetViewX(int) {}
void ImageView::SetViewY(int) {}
void ImageView::SetModified(bool on) { modified_ = on; }
void ImageView::Clear() { bitmap_.Fill(background_.rgb()); emit ImageChange(); viewport()->update(); }
void ImageView::Update() { viewport()->update(); }
void ImageView::ImageChanged() { emit ImageChange(); viewport()->update(); }
void ImageView::paintEvent(QPaintEvent*) { QPainter p(viewport()); p.drawImage(0, 0, bitmap_.View()); }
void ImageView::resizeEvent(QResizeEvent* e) { QAbstractScrollArea::resizeEvent(e); }
void ImageView::wheelEvent(QWheelEvent* e) { QAbstractScrollArea::wheelEvent(e); }
void ImageView::mousePressEvent(QMouseEvent* e) { emit MouseDown(e); }
void ImageView::mouseMoveEvent(QMouseEvent*) {}
void ImageView::mouseReleaseEvent(QMouseEvent*) {}
void ImageView::keyPressEvent(QKeyEvent* e) { emit KeyDown(e); }
void ImageView::keyReleaseEvent(QKeyEvent*) {}
void ImageView::scrollContentsBy(int, int) {}
void ImageView::UpdateScrollBars() {}
}
