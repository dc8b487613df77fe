#pragma once
// The modal print preview: the page as it will print beside the editable settings, with
// Print, OK and Cancel. The dialog never touches the caller's settings; the caller takes
// Params() when it was accepted.
#include "output/PrintPreviewParams.h"

#include <QDialog>
#include <QHash>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPrintPreviewWidget;
class QPrinter;
class QSpinBox;

namespace qm {

class PrintPreviewDialog : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Image, Thumbnails };
    // Paints all pages for the settings onto the printer; false when it could not start.
    using PaintPages = std::function<bool(QPrinter& printer, const PrintPreviewParams& params)>;

    PrintPreviewDialog(QWidget* owner, QPrinter& printer, const PrintPreviewParams& params, Kind kind,
                       PaintPages paint);

    // The settings as the controls show them now.
    PrintPreviewParams Params() const;
    QPrintPreviewWidget* Preview() const { return preview_; }
    int PageCount() const;
    // Prints through the printer (asking for a file when it prints to PDF); on success the
    // dialog closes accepted. False when nothing was printed.
    bool PrintPages();

private:
    void BuildControls(Kind kind);
    void LoadControls(const PrintPreviewParams& params);
    void ControlsChanged();
    void ShowPageCount();

    QPrinter& printer_;
    PrintPreviewParams base_;
    PaintPages paint_;
    QPrintPreviewWidget* preview_ = nullptr;
    QComboBox* position_ = nullptr;
    QComboBox* size_ = nullptr;
    QDoubleSpinBox* width_ = nullptr;
    QDoubleSpinBox* height_ = nullptr;
    QDoubleSpinBox* marginTop_ = nullptr;
    QDoubleSpinBox* marginLeft_ = nullptr;
    QDoubleSpinBox* marginRight_ = nullptr;
    QDoubleSpinBox* marginBottom_ = nullptr;
    QSpinBox* columns_ = nullptr;
    QSpinBox* rows_ = nullptr;
    QCheckBox* fileNames_ = nullptr;
    QLabel* pages_ = nullptr;
    QHash<QDoubleSpinBox*, double> loaded_;   // each box's value right after loading
    bool loading_ = false;
};

}   // namespace qm
