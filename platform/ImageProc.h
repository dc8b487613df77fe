#pragma once
// Processing of the viewer's picture and its undo history.
#include "platform/Bitmap.h"

#include <QString>
#include <functional>
#include <memory>

namespace qm {

class ImageProc {
public:
    explicit ImageProc(Bitmap* target);
    ~ImageProc();
    ImageProc(const ImageProc&) = delete;
    ImageProc& operator=(const ImageProc&) = delete;

    bool AutoUndo = false;
    int UndoLimit = 99;

    int UndoCount() const;
    bool CanUndo() const { return UndoCount() > 0; }
    QString UndoCaption(int index) const;

    // Appends a copy of the picture, dropping the oldest entries while the history is full.
    // A picture smaller than 2 x 2 is not recorded.
    void SaveUndo(const QString& caption);
    // Replaces the picture with the newest entry's copy; the entry stays.
    void Undo();
    // Drops the newest entry.
    void ClearUndo();
    void ClearAllUndo();

    // Automatic tone and colour correction, in place, size kept.
    void AutoImageEnhance3(double Gamma, double Saturation);

    std::function<void(int percent)> OnProgress;
    std::function<void()> OnFinishWork;
    std::function<void()> OnImageChange;

private:
    struct History;
    Bitmap* target_;
    std::unique_ptr<History> history_;
};

} // namespace qm
