/*
 * Stores the target and an empty history; UndoCount stays 0, so CanUndo is false and the editing
 * calls change nothing.
 */
#include "platform/ImageProc.h"
// SCAFFOLD: replaced by the on-disk history and the enhancement.
namespace qm {
struct ImageProc::History {};
ImageProc::ImageProc(Bitmap* target) : target_(target), history_(std::make_unique<History>()) {}
// Defined here because unique_ptr can only delete History where the type is complete.
ImageProc::~ImageProc() = default;
int ImageProc::UndoCount() const { return 0; }
QString ImageProc::UndoCaption(int) const { return QString(); }
void ImageProc::SaveUndo(const QString&) {}
void ImageProc::Undo() {}
void ImageProc::ClearUndo() {}
void ImageProc::ClearAllUndo() {}
void ImageProc::AutoImageEnhance3(double, double) {}
}
