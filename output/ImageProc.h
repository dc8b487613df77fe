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
    // Entry 0 is the oldest, UndoCount() - 1 the newest; "" out of range.
    QString UndoCaption(int index) const;

    // Appends a copy of the picture, dropping the oldest entries while the history is full.
    // A picture smaller than 2 x 2 is not recorded. The copies are files, not memory: a copy
    // that does not fit on the disk raises qm::Error and leaves the history as it was.
    void SaveUndo(const QString& caption);
    // Replaces the picture with the newest entry's copy and reports an image change; the
    // entry stays. Nothing happens when the history is empty.
    void Undo();
    // Drops the newest entry.
    void ClearUndo();
    void ClearAllUndo();
    // Drops the entries whose copies are gone or cut short (deleted under the program, by a
    // cleaner of the temporary folder); returns how many.
    int DropLostUndo();

    // Where the copies live: by default a folder of this process under the system's
    // temporary location. Choosing another base empties the history.
    void SetUndoLocation(const QString& baseFolder);
    QString UndoFolder() const;

    // Automatic tone and colour correction, in place, size kept (see output/AutoEnhance.h
    // for what the parameters mean). Reports progress on large pictures.
    void AutoImageEnhance3(double Gamma = 0.35, double Saturation = 80);

    std::function<void(int percent)> OnProgress;
    std::function<void()> OnFinishWork;
    std::function<void()> OnImageChange;

private:
    struct History;
    Bitmap* target_;
    std::unique_ptr<History> history_;
};

}   // namespace qm
