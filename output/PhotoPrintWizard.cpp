/*
 * Lets the user tick photos, choose a layout, printer and orientation, and see the pages before
 * printing them. The check boxes and the layout box hold their own state: Paint reads them afresh
 * for the preview and for the real print alike, so both follow the same choices. Printer and
 * orientation are instead written straight into the caller's printer. A change in a control ends
 * in Refresh, which makes the preview ask for its pages again.
 */
#include "output/PhotoPrintWizard.h"

#include "output/PrintJob.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm {

// The controls are filled before their signals are connected, so set-up causes no repaints; the
// single Refresh at the end draws the first preview.
PhotoPrintWizard::PhotoPrintWizard(QWidget* owner, QPrinter& printer, const QStringList& files)
    : QDialog(owner), printer_(printer)
{
    setObjectName(QStringLiteral("PhotoPrintWizard"));
    setWindowTitle(tr("Photo Printing Wizard"));
    setModal(true);
    resize(1000, 680);

    photos_ = new QListWidget;
    photos_->setObjectName(QStringLiteral("Photos"));
    for (const QString& f : files) {
        auto* item = new QListWidgetItem(QFileInfo(f).fileName(), photos_);
        // The list shows the bare file name, so the full path travels in UserRole, where
        // CheckedFiles reads it; photos of the same name in different folders stay distinct.
        item->setData(Qt::UserRole, f);
        item->setToolTip(f);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }

    layout_ = new QComboBox;
    layout_->setObjectName(QStringLiteral("Layout"));
    // In the order of PhotoLayout.
    layout_->addItems({tr("Full page photo"), tr("Two photos per page"), tr("Four photos per page"),
                       tr("Nine photos per page"), tr("Contact sheet")});

    printerChoice_ = new QComboBox;
    printerChoice_->setObjectName(QStringLiteral("PrinterChoice"));
    const QStringList names = QPrinterInfo::availablePrinterNames();
    for (const QString& n : names) printerChoice_->addItem(n, n);
    // The empty item data marks the PDF entry; ChoosePrinter recognises it by that.
    printerChoice_->addItem(tr("PDF file"), QString());
    // PDF is the last entry: with two printers the count is 3 and its index 2. A printer not in
    // the list gives -1, which max raises to 0.
    const int current = printer_.outputFormat() == QPrinter::PdfFormat
        ? printerChoice_->count() - 1
        : std::max(0, int(names.indexOf(printer_.printerName())));
    printerChoice_->setCurrentIndex(current);

    orientation_ = new QComboBox;
    orientation_->setObjectName(QStringLiteral("Orientation"));
    orientation_->addItem(tr("Portrait"), int(QPageLayout::Portrait));
    orientation_->addItem(tr("Landscape"), int(QPageLayout::Landscape));
    orientation_->setCurrentIndex(printer_.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0);

    preview_ = new QPrintPreviewWidget(&printer_, this);
    preview_->setObjectName(QStringLiteral("PagePreview"));
    preview_->setZoomMode(QPrintPreviewWidget::FitInView);
    connect(preview_, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* device) { Paint(*device); });

    auto* form = new QFormLayout;
    form->addRow(tr("Layout:"), layout_);
    form->addRow(tr("Printer:"), printerChoice_);
    form->addRow(tr("Orientation:"), orientation_);

    auto* buttons = new QDialogButtonBox;
    print_ = buttons->addButton(tr("&Print"), QDialogButtonBox::AcceptRole);
    print_->setObjectName(QStringLiteral("PrintButton"));
    print_->setDefault(true);
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    // Print closes the wizard only when the pages really went out.
    connect(print_, &QPushButton::clicked, this, [this] { PrintPhotos(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* side = new QVBoxLayout;
    side->addWidget(new QLabel(tr("Photos to print:")));
    side->addWidget(photos_, 1);
    side->addLayout(form);
    side->addWidget(buttons);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(side);
    layout->addWidget(preview_, 1);

    connect(photos_, &QListWidget::itemChanged, this, [this] { Refresh(); });
    connect(layout_, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    connect(printerChoice_, &QComboBox::currentIndexChanged, this, [this](int i) { ChoosePrinter(i); });
    connect(orientation_, &QComboBox::currentIndexChanged, this, [this] {
        printer_.setPageOrientation(QPageLayout::Orientation(orientation_->currentData().toInt()));
        Refresh();
    });
    Refresh();
}

QStringList PhotoPrintWizard::CheckedFiles() const
{
    QStringList out;
    for (int i = 0; i < photos_->count(); ++i)
        if (photos_->item(i)->checkState() == Qt::Checked) out << photos_->item(i)->data(Qt::UserRole).toString();
    return out;
}

PhotoLayout PhotoPrintWizard::Layout() const { return PhotoLayout(layout_->currentIndex()); }
void PhotoPrintWizard::SetLayout(PhotoLayout layout) { layout_->setCurrentIndex(int(layout)); }

void PhotoPrintWizard::SetChecked(int index, bool checked)
{
    // An index outside the list gives a null item and changes nothing; a real change refreshes the
    // preview through itemChanged.
    if (QListWidgetItem* item = photos_->item(index)) item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

int PhotoPrintWizard::PageCount() const { return preview_->pageCount(); }

// Carries the orientation across the switch: it is read before and set again after, so the printer
// keeps matching the orientation box whatever page layout the new choice brings.
void PhotoPrintWizard::ChoosePrinter(int index)
{
    const QString name = printerChoice_->itemData(index).toString();
    const QPageLayout::Orientation orientation = printer_.pageLayout().orientation();
    if (name.isEmpty()) printer_.setOutputFormat(QPrinter::PdfFormat);
    else printer_.setPrinterName(name);
    printer_.setPageOrientation(orientation);
    Refresh();
}

void PhotoPrintWizard::Refresh()
{
    print_->setEnabled(!CheckedFiles().isEmpty());
    // Emits paintRequested, which leads back to Paint.
    preview_->updatePreview();
}

// Derives the settings from the paper of the printer it is given, so another paper size or
// orientation gives a new arrangement. The cache lives as long as the wizard, so redraws reuse
// decoded thumbnails.
bool PhotoPrintWizard::Paint(QPrinter& printer)
{
    const PaperMapper map(printer);
    return PaintThumbnailPages(printer, PhotoLayoutParams(Layout(), map.Paper()), CheckedFiles(), cache_);
}

// Checks for photos itself, since it can be called without the button. When printing is declined
// or fails, the wizard stays open for another try.
bool PhotoPrintWizard::PrintPhotos()
{
    if (CheckedFiles().isEmpty()) return false;
    if (!PrintThroughPrinter(this, printer_, [this](QPrinter& p) { return Paint(p); })) return false;
    accept();
    return true;
}

}   // namespace qm
