#pragma once
// The thumbnail strip: one column of file thumbnails, loaded on demand off the UI thread.
#include "platform/Bitmap.h"

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

namespace qm {

struct StripEntry {
    QString path;          // full path
    qint64 size = 0;
    QDateTime created;
    QDateTime modified;
};

// Lists the folder by the strip's fill rules: files directly in it (no sub-folders, no
// hidden files), readable picture types by extension or content, never avi; name order,
// ordinal and case-insensitive.
std::vector<StripEntry> ListPictureFolder(const QString& folder);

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

    // The entry's whole picture, decoded on demand (nullptr out of range); give it back
    // with ReleaseBitmap.
    Bitmap* GetTIEBitmap(int index);
    void ReleaseBitmap(int index, bool saveChanges);
    // Replaces the entry's picture with a copy of `picture`; out of range is ignored.
    void SetImage(int index, const Bitmap& picture);
    void UpdateImage(int index);

signals:
    void ImageSelect(int index);   // user selections only
    void AllDisplayed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
    int selected_ = -1;
};

} // namespace qm
