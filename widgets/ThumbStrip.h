#pragma once
// The thumbnail strip: one column of file thumbnails, loaded on demand off the UI thread.
#include "platform/Bitmap.h"
#include "platform/FolderListing.h"

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

namespace qm {

// How far an entry's thumbnail has got.
enum class ThumbState { NotLoaded, Loading, Loaded, Broken, TooLarge };
struct ThumbResult;

class ThumbStrip : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ThumbStrip(QWidget* parent = nullptr);
    ~ThumbStrip() override;

    int ThumbWidth = 150;
    int ThumbHeight = 100;
    int HorizBorder = 5;
    int VertBorder = 5;

    void FillFromDirectory(const QString& folder);
    void Clear();
    int ImageCount() const;
    QString ImageFileName(int index) const;   // "" out of range
    const StripEntry* Entry(int index) const;

    int SelectedImage() const { return selected_; }
    // Setting the selection from code never raises ImageSelect; -1 selects nothing.
    void SetSelectedImage(int index);
    void DeleteImage(int index);

    // The entry's whole picture, decoded on demand at full size on the calling thread
    // (nullptr out of range or when the file cannot be decoded); give it back with
    // ReleaseBitmap. A picture set with SetImage is handed out itself, and saveChanges
    // then redraws its thumbnail; a picture read from the file is a throw-away copy (the
    // file is the entry's picture), so it is simply freed.
    Bitmap* GetTIEBitmap(int index);
    void ReleaseBitmap(int index, bool saveChanges);
    // Replaces the entry's picture with a copy of `picture` and redraws its thumbnail;
    // out of range is ignored.
    void SetImage(int index, const Bitmap& picture);
    // Redraws the entry's thumbnail from its picture (the file, or the one set by SetImage).
    void UpdateImage(int index);

    // Thumbnail loading: threads of the strip's own pool, and the byte budget of the
    // thumbnail cache (thumbnails out of view are dropped, oldest first, beyond it).
    void SetLoaderThreads(int threads);
    int LoaderThreads() const;
    void SetCacheBudget(qint64 bytes);
    qint64 CacheBytes() const;
    ThumbState State(int index) const;
    QImage Thumbnail(int index) const;   // null while not loaded
    // The entries whose cells are in view now, first and last (last < first when none).
    int FirstVisible() const;
    int LastVisible() const;
    // Scrolls so that the entry is fully in view.
    void EnsureVisible(int index);
    // The entry's cell (picture box and name) in viewport coordinates.
    QRect EntryRect(int index) const;
    // Moves the selection as a user would for a navigation key (arrows, Home/End, Page
    // Up/Down), raising ImageSelect when it moved; false for any other key.
    bool Navigate(int key);

signals:
    void ImageSelect(int index);   // user selections only
    void AllDisplayed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Impl;
    void UserSelect(int index);
    void SelectQuietly(int index, bool entriesChanged = false);
    void Relayout();
    // Queues the entries in view (then those near it) that have no thumbnail yet;
    // `viewChanged` says whether this came from a fill, scroll or resize, after which
    // AllDisplayed is due again once the new thumbnails are drawn.
    void Schedule(bool viewChanged);
    void OnThumbLoaded(ThumbResult& result);
    void CheckAllDisplayed();
    void TrimCache();
    // On another device pixel ratio (the window moved to another screen) the thumbnails are
    // made again for it.
    void NoteRatio();
    friend class ThumbStripAccessible;
    std::unique_ptr<Impl> d_;
    int selected_ = -1;
};

}   // namespace qm
