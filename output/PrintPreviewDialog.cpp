/*
 * Shows a live preview beside the print settings and keeps the two in step. The constructor builds
 * the controls, loads the caller's settings into them and then draws once; from then on an edit
 * reaches ControlsChanged, which has the preview repaint. Painting, printing and the caller's
 * final reading all go through Params, so the controls are where the current settings live, with
 * base_ supplying what they cannot hold exactly. The paint function passed in does the drawing,
 * for the preview and the real print alike.
 */
#include "output/PrintPreviewDialog.h"

#include "output/PrintJob.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qm {

namespace {

// Keyboard tracking is off, so typing 1.25 reports one change when the entry is finished, not one
// per keystroke; each reported change repaints the preview.
QDoubleSpinBox* InchBox(QWidget* parent, const char* name, double min, double max)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(min, max);
    box->setAccelerated(true);
    box->setDecimals(2);
    box->setSingleStep(0.1);
    box->setSuffix(QStringLiteral(" in"));
    box->setKeyboardTracking(false);
    return box;
}

// The minimum of 1 keeps the grid from having no rows or columns: a loaded 0 becomes 1, and Params
// then returns 1.
QSpinBox* CountBox(QWidget* parent, const char* name)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(1, 100);
    box->setKeyboardTracking(false);
    return box;
}

}   // namespace

PrintPreviewDialog::PrintPreviewDialog(QWidget* owner, QPrinter& printer, const PrintPreviewParams& params, Kind kind,
                                       PaintPages paint)
    : QDialog(owner), printer_(printer), base_(params), paint_(std::move(paint))
{
    setObjectName(QStringLiteral("PrintPreviewDialog"));
    setWindowTitle(kind == Kind::Image ? tr("Print Preview") : tr("Print Preview - Thumbnails"));
    setModal(true);
    resize(1000, 680);

    preview_ = new QPrintPreviewWidget(&printer_, this);
    preview_->setObjectName(QStringLiteral("PagePreview"));
    preview_->setZoomMode(QPrintPreviewWidget::FitInView);
    connect(preview_, &QPrintPreviewWidget::paintRequested, this,
            [this](QPrinter* device) { paint_(*device, Params()); });

    // The order matters: LoadControls writes to the controls that BuildControls creates, and the
    // preview paints from Params, which reads them, so the first update comes after both. The page
    // count is known only once the pages are painted.
    BuildControls(kind);
    LoadControls(params);
    preview_->updatePreview();
    ShowPageCount();
}

void PrintPreviewDialog::ShowPageCount()
{
    const int n = PageCount();
    pages_->setText(n == 1 ? tr("1 page") : tr("%1 pages").arg(n));
}

// Creates the full set of controls for either kind, since LoadControls and Params use them all
// without asking for the kind. Those that do not suit the kind are hidden but still carry their
// settings.
void PrintPreviewDialog::BuildControls(Kind kind)
{
    auto* settings = new QVBoxLayout;

    // Every control is the dialog's child, also those the kind does not show.
    auto* placement = new QGroupBox(tr("Position and size"), this);
    auto* placementForm = new QFormLayout(placement);
    position_ = new QComboBox(this);
    position_->setObjectName(QStringLiteral("Position"));
    // In the order of PrintPosition.
    position_->addItems({tr("Top left"), tr("Top"), tr("Top right"), tr("Left"), tr("Center"), tr("Right"),
                         tr("Bottom left"), tr("Bottom"), tr("Bottom right")});
    placementForm->addRow(kind == Kind::Image ? tr("Position on page:") : tr("Position in cell:"), position_);
    size_ = new QComboBox(this);
    size_->setObjectName(QStringLiteral("Size"));
    // In the order of PrintSize.
    size_->addItems({tr("Normal size"), tr("Fit to page"), tr("Stretch to page"), tr("Specified size")});
    width_ = InchBox(this, "PageWidth", 0.1, 200);
    height_ = InchBox(this, "PageHeight", 0.1, 200);
    if (kind == Kind::Image) {
        placementForm->addRow(tr("Size:"), size_);
        placementForm->addRow(tr("Width:"), width_);
        placementForm->addRow(tr("Height:"), height_);
    } else {
        // Thumbnails always fit their cells; the size settings are kept but not offered.
        size_->hide();
        width_->hide();
        height_->hide();
    }
    settings->addWidget(placement);

    auto* margins = new QGroupBox(tr("Margins"), this);
    auto* marginForm = new QFormLayout(margins);
    marginTop_ = InchBox(this, "MarginTop", 0, 50);
    marginLeft_ = InchBox(this, "MarginLeft", 0, 50);
    marginRight_ = InchBox(this, "MarginRight", 0, 50);
    marginBottom_ = InchBox(this, "MarginBottom", 0, 50);
    marginForm->addRow(tr("Top:"), marginTop_);
    marginForm->addRow(tr("Left:"), marginLeft_);
    marginForm->addRow(tr("Right:"), marginRight_);
    marginForm->addRow(tr("Bottom:"), marginBottom_);
    settings->addWidget(margins);

    columns_ = CountBox(this, "Columns");
    rows_ = CountBox(this, "Rows");
    fileNames_ = new QCheckBox(tr("Print file names"), this);
    fileNames_->setObjectName(QStringLiteral("PrintFileNames"));
    if (kind == Kind::Thumbnails) {
        auto* grid = new QGroupBox(tr("Thumbnails"), this);
        auto* gridForm = new QFormLayout(grid);
        gridForm->addRow(tr("Columns:"), columns_);
        gridForm->addRow(tr("Rows:"), rows_);
        gridForm->addRow(fileNames_);
        settings->addWidget(grid);
    } else {
        columns_->hide();
        rows_->hide();
        fileNames_->hide();
    }

    pages_ = new QLabel(this);
    pages_->setObjectName(QStringLiteral("PageCount"));
    settings->addWidget(pages_);
    settings->addStretch(1);

    auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
    // ActionRole keeps Print from emitting the button box's accepted signal: PrintPages closes the
    // dialog itself, and only when printing succeeded. OK accepts the settings without printing.
    auto* print = buttons->addButton(tr("&Print..."), QDialogButtonBox::ActionRole);
    print->setObjectName(QStringLiteral("PrintButton"));
    print->setDefault(true);
    auto* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("OkButton"));
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    connect(print, &QPushButton::clicked, this, [this] { PrintPages(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    settings->addWidget(buttons);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(preview_, 1);
    layout->addLayout(settings);

    // Connected last: filling the combo boxes and setting the ranges above already changes values,
    // and ControlsChanged would then run while some controls are still null.
    for (QComboBox* c : {position_, size_})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { ControlsChanged(); });
    for (QDoubleSpinBox* b : {width_, height_, marginTop_, marginLeft_, marginRight_, marginBottom_})
        connect(b, &QDoubleSpinBox::valueChanged, this, [this] { ControlsChanged(); });
    for (QSpinBox* b : {columns_, rows_}) connect(b, &QSpinBox::valueChanged, this, [this] { ControlsChanged(); });
    connect(fileNames_, &QCheckBox::toggled, this, [this] { ControlsChanged(); });
}

// The signals are connected by now, so loading_ makes ControlsChanged ignore them; otherwise the
// preview would repaint from half-loaded settings after each control that changes.
void PrintPreviewDialog::LoadControls(const PrintPreviewParams& p)
{
    loading_ = true;
    position_->setCurrentIndex(int(p.Position));
    size_->setCurrentIndex(int(p.Size));
    width_->setValue(p.Width);
    height_->setValue(p.Height);
    marginTop_->setValue(p.MarginTop);
    marginLeft_->setValue(p.MarginLeft);
    marginRight_->setValue(p.MarginRight);
    marginBottom_->setValue(p.MarginBottom);
    columns_->setValue(p.ThumbnailColumns);
    rows_->setValue(p.ThumbnailRows);
    fileNames_->setChecked(p.PrintFileNames);
    // Recorded after setValue, so these are the rounded and clamped values that Params compares
    // against.
    for (QDoubleSpinBox* b : {width_, height_, marginTop_, marginLeft_, marginRight_, marginBottom_})
        loaded_.insert(b, b->value());
    loading_ = false;
    // ControlsChanged was held back during loading, so its rule is applied here: width and height
    // can be edited only for a specified size.
    const bool specified = p.Size == PrintSize::psSpecifiedSize;
    width_->setEnabled(specified);
    height_->setEnabled(specified);
}

// Starts from the settings passed in, so PrintThumbnails, which has no control here, comes back as
// it was.
PrintPreviewParams PrintPreviewDialog::Params() const
{
    PrintPreviewParams p = base_;
    p.Position = PrintPosition(position_->currentIndex());
    p.Size = PrintSize(size_->currentIndex());
    // Spin boxes round and clamp what they are given: a value the user left alone passes
    // through exactly as it came.
    const auto keep = [this](QDoubleSpinBox* box, double original) {
        // A margin of 0.333 shows as 0.33; while the box still reads 0.33, 0.333 is returned. Once
        // the user sets 0.5, the result is 0.5.
        return box->value() == loaded_.value(box) ? original : box->value();
    };
    p.Width = keep(width_, base_.Width);
    p.Height = keep(height_, base_.Height);
    p.MarginTop = keep(marginTop_, base_.MarginTop);
    p.MarginLeft = keep(marginLeft_, base_.MarginLeft);
    p.MarginRight = keep(marginRight_, base_.MarginRight);
    p.MarginBottom = keep(marginBottom_, base_.MarginBottom);
    p.ThumbnailColumns = columns_->value();
    p.ThumbnailRows = rows_->value();
    p.PrintFileNames = fileNames_->isChecked();
    return p;
}

int PrintPreviewDialog::PageCount() const { return preview_->pageCount(); }

void PrintPreviewDialog::ControlsChanged()
{
    if (loading_) return;
    const bool specified = size_->currentIndex() == int(PrintSize::psSpecifiedSize);
    width_->setEnabled(specified);
    height_->setEnabled(specified);
    preview_->updatePreview();
    // Must follow the update, as the count is taken from the preview's newly painted pages.
    ShowPageCount();
}

// Reads the settings once, before any file question, and paints from that copy. If the user
// declines the file or painting cannot start, the dialog stays open with its settings intact.
bool PrintPreviewDialog::PrintPages()
{
    const PrintPreviewParams params = Params();
    if (!PrintThroughPrinter(this, printer_, [&](QPrinter& p) { return paint_(p, params); })) return false;
    accept();
    return true;
}

}   // namespace qm
