#pragma once
// What a run asks of whoever shows it. The window implements it (app/); a program without a
// window may too. Every call comes from inside a step, on the UI thread, so an implementation
// needs no locks. The host must outlive nothing: once it is destroyed, or says it is
// closing, steps are dropped and the run is asked to stop.
#include "platform/Bitmap.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace qm {

// The tile layout as the settings say it (in pixels, except the column count).
struct SheetSettings {
    int32_t columns = 1;
    int32_t width = 320;
    int32_t height = 240;
    int32_t padding = 6;
};

// How a flash run goes on, read again before each picture.
struct FlashSettings {
    int delayMs = 0;   // within 0..5000
    bool setThumbnailIndex = false;
    bool looping = false;
};

// The status texts of one drawn cell or shown picture.
struct RunStatus {
    QString folder;
    QString processing;   // "Processing Image: <n>"
    QString fileName;
    // Sheets only (empty for flashing):
    QString width;    // "Width: <n>"
    QString height;   // "Height: <n>"
    QString memory;   // "Size: <bytes>" (grid) or "Memory: <bytes>" (tile)
};

class RunHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~RunHost() override = default;

    // True once the host has begun to go away: pending steps do nothing.
    virtual bool Closing() const = 0;

    // The file names to render, in the host's order (the run sorts them).
    virtual QStringList Files() const = 0;
    virtual SheetSettings ReadSheetSettings() const = 0;
    // The visible extent of the viewer (grid cells and flashed pictures are sized by it).
    virtual QSize ViewerExtent() const = 0;
    // The viewer's client box, whatever the zoom: flashed pictures are decoded for it (the
    // extent of a picture shown shrunk would shrink the next run's pictures, round by round).
    virtual QSize ViewerClientSize() const = 0;

    // The picture the sheet is drawn into, and the viewer's notice that `area` of it changed
    // in place (only that part needs painting again).
    virtual Bitmap& Canvas() = 0;
    virtual void CanvasChanged(const QRect& area) = 0;
    // Empties the viewer (its picture keeps its size, filled with the background).
    virtual void ClearViewer() = 0;

    // Device pixels per canvas pixel on the viewer's screen. Above 1 a sheet run also draws
    // its sheet that many times finer for the screen alone; the canvas stays as it is.
    virtual qreal ScreenRatio() const { return 1.0; }
    // Right after the canvas was installed: the white sheet for the screen, marked with its ratio.
    virtual void InstallScreenCanvas(QImage /*canvas*/) { }
    // Before CanvasChanged of a cell: the cell as drawn for the screen, for the area of
    // CanvasChanged at the screen canvas's ratio.
    virtual void ScreenCellDrawn(const Bitmap& /*cell*/) { }
    // A cell was copied into the canvas.
    virtual void CellDrawn(int32_t index, const RunStatus& status) = 0;
    // Around the cells one step draws together: the viewer may compose their areas once, at
    // the end, instead of once a cell (nothing is painted in between anyway).
    virtual void BeginCellBatch() { }
    virtual void EndCellBatch() { }

    // A flash run begins: the host marks flashing and returns the last position shown (-1
    // when none).
    virtual int BeginFlashing() = 0;
    virtual FlashSettings ReadFlashSettings() const = 0;
    // Shows `picture` as position `index` of the sorted list (it becomes the viewer's own).
    virtual void ShowFlashPicture(Bitmap picture, int index, bool selectInList, const RunStatus& status) = 0;
};

}   // namespace qm
