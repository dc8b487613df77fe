#pragma once
// Our photo printing wizard: the photos with check boxes, a layout, the printer, a live
// preview, Print and Cancel.
#include "output/PageLayout.h"
#include "output/PagePainter.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QListWidget;
class QPrintPreviewWidget;
class QPrinter;
class QPushButton;

namespace qm {

class PhotoPrintWizard : public QDialog {
    Q_OBJECT
public:
    PhotoPrintWizard(QWidget* owner, QPrinter& printer, const QStringList& files);

    QStringList CheckedFiles() const;
    PhotoLayout Layout() const;
    void SetLayout(PhotoLayout layout);
    void SetChecked(int index, bool checked);
    QPrintPreviewWidget* Preview() const { return preview_; }
    int PageCount() const;
    // Prints the checked photos; on success the wizard closes accepted.
    bool PrintPhotos();

private:
    void ChoosePrinter(int index);
    void Refresh();
    bool Paint(QPrinter& printer);

    QPrinter& printer_;
    ThumbnailCache cache_;
    QListWidget* photos_ = nullptr;
    QComboBox* layout_ = nullptr;
    QComboBox* printerChoice_ = nullptr;
    QComboBox* orientation_ = nullptr;
    QPrintPreviewWidget* preview_ = nullptr;
    QPushButton* print_ = nullptr;
};

}   // namespace qm
