#pragma once
// The viewer: shows one Bitmap zoomed and scrolled, with its IO object (the window binds the
// processing object, which lives in output/, to the same picture).
#include "platform/Bitmap.h"
#include "platform/DecodeBudget.h"
#include "platform/ImageIO.h"
#include "widgets/ViewLayout.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QRegion>
#include <functional>
#include <memory>

namespace qm {

class ImageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

    Bitmap& IEBitmap() { return bitmap_; }
    const Bitmap& IEBitmap() const { return bitmap_; }
    ImageIO& IO() { return io_; }

    // Zoom in percent (100 = one picture pixel per screen pixel).
    double Zoom() const { return zoom_; }
    void SetZoom(double percent);
    bool AutoShrink() const { return autoShrink_; }
    void SetAutoShrink(bool on);
    // Zooms so the whole picture is visible; StretchSmall also enlarges small pictures.
    void Fit(bool StretchSmall = true);

    // On-screen size of the picture at the current zoom, limited to the visible area.
    int ExtentX() const;
    int ExtentY() const;
    int ClientWidth() const;
    int ClientHeight() const;
    int ViewX() const;
    int ViewY() const;
    void SetViewX(int x);   // kept within the scroll range
    void SetViewY(int y);

    QColor Background() const { return background_; }
    void SetBackground(const QColor& c)
    {
        background_ = c;
        RefreshAll();
    }
    // Wheel scrolls this percentage of the visible height (width when only sideways).
    void SetWheelScrollPercent(int percent) { wheelPercent_ = percent; }
    int WheelScrollPercent() const { return wheelPercent_; }

    bool Modified() const { return modified_; }
    void SetModified(bool on);

    // Fills the picture with the background colour, keeping its size; raises ImageChange.
    void Clear();
    // Repaints with the current picture (after the bitmap was changed in place).
    void Update();
    // The same after only `area` (picture pixels) changed: repaints what of it is in view.
    // With `screenPart`, the area as drawn for the screen picture (at its ratio; a null image
    // where nothing was drawn): a screen picture shown goes on being shown, with it drawn in.
    void UpdateArea(const QRect& area, const QImage* screenPart = nullptr);
    // Between the two, UpdateArea's areas are gathered and composed once, at the release:
    // a step that draws many cells before anything is painted composes each area once.
    void HoldRefresh() { ++refreshHeld_; }
    void ReleaseRefresh();
    // Tells the view the picture was replaced: rescale, repaint, raise ImageChange.
    void ImageChanged();
    // Repaints when only the zoom or the view changed, not the picture: a screen picture stays.
    void Repaint();

    // A rendering of the picture made for the screen's own pixels (its devicePixelRatio says
    // for which ratio), shown in the picture's place while the picture is not changed (Clear,
    // Update, UpdateArea and ImageChanged end it) and the screen keeps that ratio. What is
    // saved and printed stays the picture itself.
    void SetScreenPicture(QImage picture);
    bool HasScreenPicture() const { return !screen_.isNull() && screenGeneration_ == generation_; }
    // Changes whenever the picture may have changed (not with the zoom, the view or the screen).
    quint64 Generation() const { return generation_; }
    // The ratio of device pixels to logical ones the view is painted at.
    qreal DevicePixelRatio() const;

    // Called after the view composed its image and before it is shown.
    std::function<void(QImage& backBuffer)> OnDrawBackBuffer;

signals:
    void ImageChange();
    void Progress(int percent);
    void FinishWork();
    // Emitted before the view's own handling. KeyDown comes for every press, auto-repeats
    // included; KeyUp once per release with the Qt key code (Qt::Key_PageDown ...).
    void KeyDown(QKeyEvent* event);
    void KeyUp(int key);
    void MouseDown(QMouseEvent* event);   // any button
    // The view moved to a screen with another device pixel ratio (or its screen changed ratio).
    void DevicePixelRatioChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent* event) override;

private:
    void UpdateScrollBars();
    // The area inside the frame as if no scroll bar were shown.
    QSize AvailableSize() const;
    QSize ContentSize() const;
    ViewGeometry Geometry() const;
    // Recomputes the scroll bars; with AutoShrink on, shrinks a picture that no longer fits
    // after its size or the view's size changed.
    void Relayout();
    // Composes `dirty` (viewport pixels) of the picture as it is now; the rest is kept.
    void ComposeBackBuffer(QRect dirty);
    // Every change of what the view shows comes here: `area` (viewport pixels) is composed
    // anew and only the part of it that changed is repainted.
    void Refresh(const QRect& area);
    void RefreshAll() { Refresh(viewport()->rect()); }
    // Repaints `area` (viewport pixels, composed): a large one in bands, one a paint.
    void Show(const QRect& area);
    void ShowNextBand();
    bool BackBufferFits() const;
    // Whether the window's overlay paints over the picture as things are now.
    bool OverlayDraws();
    void UpdatePictureArea(const QRect& area, bool keepScreen);
    // Refreshes what of `area` (picture pixels) is in view.
    void RefreshPictureArea(const QRect& area);
    // Draws the screen picture when it serves this paint; false to draw the picture instead.
    bool ComposeScreenPicture(QPainter& p, const QRect& clip, QPoint origin, QSize content, qreal dpr);
    bool ComposeOneToOne(const QRect& dirty);
    // Says DevicePixelRatioChanged once per change of the ratio seen.
    void NoteRatio();
    // The picture shown stays after its decode: a large one counts in the decode budget.
    void HoldPictureMemory();

    Bitmap bitmap_;
    DecodeAdmission held_;
    ImageIO io_;
    double zoom_ = 100.0;
    bool autoShrink_ = false;
    bool modified_ = false;
    int wheelPercent_ = 90;
    QColor background_ = Qt::white;
    QPoint dragStart_;
    QPoint dragView_;
    bool dragging_ = false;
    bool relayingOut_ = false;
    QSize shrinkPicture_;   // picture and view size AutoShrink last looked at
    QSize shrinkAvail_;
    QImage backBuffer_;           // the picture as shown, without the window's overlay
    QRegion fresh_;               // composed by Refresh since the last paint
    QImage before_;               // Refresh's copy of what it composes over, kept for reuse
    QRect bands_;                 // composed, still to be shown band by band
    bool bandQueued_ = false;     // the next band is asked for from the event loop
    int refreshHeld_ = 0;         // HoldRefresh calls not yet released
    QRect heldArea_;              // picture pixels changed while held
    bool heldAll_ = false;        // ... or the picture replaced in place
    bool overlayDrawn_ = false;   // the last paint had the overlay on it
    // Zoomed picture part of the last paint, reused while neither picture nor view moved.
    QImage scaledPart_;
    QRect scaledSource_;
    QSize scaledSize_;
    quint64 scaledGeneration_ = 0;
    quint64 generation_ = 1;   // bumped whenever the picture may have changed
    QImage opaque_;            // a picture with alpha, merged onto white
    quint64 opaqueGeneration_ = 0;
    QImage screen_;   // SetScreenPicture's, valid for screenGeneration_
    quint64 screenGeneration_ = 0;
    QImage screenScaled_;            // the screen picture at the zoomed size, when that differs
    quint64 screenScaledFrom_ = 0;   // serial of the screen picture it was scaled from
    quint64 screenSerial_ = 0;
    qreal ratioSeen_ = 0;   // 0 until the first paint or screen change
};

}   // namespace qm
