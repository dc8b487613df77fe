/*
 * Keeps the entries in a vector behind Impl and the selection as an index into it, with -1 for
 * none. Lookups check their index against ImageCount and answer an empty string or null outside
 * it.
 */
#include "platform/ThumbStrip.h"
// SCAFFOLD: replaced by the real strip.
namespace qm {
struct ThumbStrip::Impl { std::vector<StripEntry> entries; };
std::vector<StripEntry> ListPictureFolder(const QString&) { return {}; }
ThumbStrip::ThumbStrip(QWidget* parent) : QAbstractScrollArea(parent), d_(std::make_unique<Impl>()) {}
// Defaulted here because unique_ptr needs the complete Impl to delete it.
ThumbStrip::~ThumbStrip() = default;
void ThumbStrip::FillFromDirectory(const QString& folder) { d_->entries = ListPictureFolder(folder); }
void ThumbStrip::Clear() { d_->entries.clear(); selected_ = -1; }
int ThumbStrip::ImageCount() const { return int(d_->entries.size()); }
QString ThumbStrip::ImageFileName(int i) const { return i >= 0 && i < ImageCount() ? d_->entries[size_t(i)].path : QString(); }
// Points into the vector, so the result is good only until FillFromDirectory or Clear changes the
// entries.
const StripEntry* ThumbStrip::Entry(int i) const { return i >= 0 && i < ImageCount() ? &d_->entries[size_t(i)] : nullptr; }
void ThumbStrip::SetSelectedImage(int i) { selected_ = (i >= 0 && i < ImageCount()) ? i : -1; }
void ThumbStrip::DeleteImage(int) {}
Bitmap* ThumbStrip::GetTIEBitmap(int) { return nullptr; }
void ThumbStrip::ReleaseBitmap(int, bool) {}
void ThumbStrip::SetImage(int, const Bitmap&) {}
void ThumbStrip::UpdateImage(int) {}
void ThumbStrip::paintEvent(QPaintEvent*) {}
void ThumbStrip::resizeEvent(QResizeEvent* e) { QAbstractScrollArea::resizeEvent(e); }
void ThumbStrip::mousePressEvent(QMouseEvent*) {}
void ThumbStrip::keyPressEvent(QKeyEvent*) {}
void ThumbStrip::scrollContentsBy(int, int) {}
}
