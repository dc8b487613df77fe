#include "output/Printing.h"

#include "output/PagePainter.h"
#include "output/PhotoPrintWizard.h"
#include "output/PrintJob.h"
#include "output/PrintPreviewDialog.h"

#include <QAbstractPrintDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

namespace qm {

namespace {

// The commands keep the hourglass up until the dialog closes; over the dialog itself the
// user gets the normal pointer, as over a system dialog.
class NormalCursor {
public:
    NormalCursor() : pushed_(QGuiApplication::overrideCursor() != nullptr)
    {
        if (pushed_) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~NormalCursor()
    {
        if (pushed_) QGuiApplication::restoreOverrideCursor();
    }
    NormalCursor(const NormalCursor&) = delete;
    NormalCursor& operator=(const NormalCursor&) = delete;

private:
    bool pushed_;
};

}   // namespace

void RunPrinterSetup(QWidget* owner, QPrinter& printer)
{
    NormalCursor cursor;
    QPrintDialog dialog(&printer, owner);
    dialog.setWindowTitle(QObject::tr("Print Setup"));
    // Set-up only: no page ranges or copies to choose, and the button does not print.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    if (auto* box = dialog.findChild<QDialogButtonBox*>())
        if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) ok->setText(QObject::tr("OK"));
    dialog.exec();
}

bool RunImagePrintPreview(QWidget* owner, QPrinter& printer, PrintPreviewParams& params, const Bitmap& picture)
{
    if (NothingToPrint(picture)) return false;
    NormalCursor cursor;
    if (!PrinterReady(owner, printer)) return false;
    // A copy of its own: the viewer's picture may change while the preview is open (a worker
    // keeps drawing), and the preview's pages keep referring to what they were painted from.
    const QImage image = picture.ToImage();
    PrintPreviewDialog dialog(
        owner, printer, params, PrintPreviewDialog::Kind::Image,
        [&image](QPrinter& p, const PrintPreviewParams& pp) { return PaintImagePage(p, pp, image); });
    if (dialog.exec() != QDialog::Accepted) return false;
    params = dialog.Params();
    return true;
}

bool RunThumbnailPrintPreview(QWidget* owner, QPrinter& printer, PrintPreviewParams& params, const QStringList& files)
{
    NormalCursor cursor;
    if (!PrinterReady(owner, printer)) return false;
    ThumbnailCache cache;
    PrintPreviewDialog dialog(
        owner, printer, params, PrintPreviewDialog::Kind::Thumbnails,
        [&](QPrinter& p, const PrintPreviewParams& pp) { return PaintThumbnailPages(p, pp, files, cache); });
    if (dialog.exec() != QDialog::Accepted) return false;
    params = dialog.Params();
    return true;
}

void RunPhotoPrintingWizard(QWidget* owner, QPrinter& printer, const QStringList& files)
{
    NormalCursor cursor;
    PhotoPrintWizard wizard(owner, printer, files);
    wizard.exec();
}

}   // namespace qm
