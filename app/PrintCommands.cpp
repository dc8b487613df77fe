// Print, Print Thumbnails, Print Setup and Print Wizard.
#include "app/Form1.h"
#include "app/HourGlass.h"
#include "output/Automation.h"
#include "output/Printing.h"
#include "platform/Error.h"

#include <QPrinter>

namespace {

// The settings every preview starts from, whatever the user chose last time.
void ResetPreviewParams(qm::PrintPreviewParams& p)
{
    p.Position = qm::PrintPosition::ppTopLeft;
    p.Size = qm::PrintSize::psFitToPage;
    // Wider than high, to agree with the landscape page that ForceLandscape demands.
    p.Width = 11;
    p.Height = 8.5;
    p.MarginTop = 0.5;
    p.MarginLeft = 0.5;
    p.MarginRight = 0.5;
    p.MarginBottom = 0.5;
}

// Both previews print landscape, whatever Print Setup chose.
void ForceLandscape(QPrinter& printer)
{
    // Checked first, so that an unusable printer is reported as such and not as one that lacks
    // landscape.
    if (!printer.isValid()) throw qm::Error(QStringLiteral("Printer selected is not valid."));
    // The orientation is read back as well, so a printer that accepts the call but keeps portrait
    // still ends in the error.
    if (!printer.setPageOrientation(QPageLayout::Landscape) ||
        printer.pageLayout().orientation() != QPageLayout::Landscape)
        throw qm::Error(
            QStringLiteral("The printer \"%1\" cannot print in landscape orientation.").arg(printer.printerName()));
}

}   // namespace

// The parameters are reset before the printer is checked, so the last preview's choices are gone
// even when ForceLandscape throws or the viewer is empty.
void TForm1::Print2Click()
{
    HourGlass hourGlass;
    ResetPreviewParams(ViewerPrintPreviewParams);
    ForceLandscape(Printer());
    // An empty viewer (one pixel) has nothing to preview.
    if (qm::NothingToPrint(ImageEnView1->IEBitmap())) return;
    Dialogs().PrintPreviewImage(this, Printer(), ViewerPrintPreviewParams, ImageEnView1->IEBitmap());
}

void TForm1::PrintThumbnails2Click()
{
    HourGlass hourGlass;
    ResetPreviewParams(StripPrintPreviewParams);
    // ResetPreviewParams does not touch this field, so it has to be set here.
    StripPrintPreviewParams.PrintThumbnails = true;
    ForceLandscape(Printer());
    QStringList files;
    // Names are collected in strip order; an empty strip still opens the preview, with an empty
    // list.
    for (int i = 0; i < ImageEnMView1->ImageCount(); ++i) files << ImageEnMView1->ImageFileName(i);
    Dialogs().PrintPreviewThumbnails(this, Printer(), StripPrintPreviewParams, files);
}

void TForm1::PrintSetup1Click() { Dialogs().PrinterSetup(this, Printer()); }

// Unlike the two previews, the wizard takes the printer as it stands, without forcing landscape.
void TForm1::PrintWizard1Click()
{
    // Tested before the hourglass is set, so the warning appears under the normal cursor.
    if (ImageEnMView1->ImageCount() <= 0) {
        Dialogs().MessageBox(QStringLiteral("There are no images to print.  Select fill to load the images to print,"),
                             QStringLiteral("Warning"), qm::MsgIcon::Warning, qm::MsgButtons::Ok);
        return;
    }
    HourGlass hourGlass;
    // The callback passes a file list, together with the shared printer, to the wizard dialog.
    const qm::AutomationFactory factory(
        [this](const QStringList& files) { Dialogs().PhotoPrintingWizard(this, Printer(), files); });
    const auto commonDialog = factory.CreateOleObject(QStringLiteral("WIA.CommonDialog"));
    const auto vector = factory.CreateOleObject(QStringLiteral("WIA.Vector"));
    const int count = ImageEnMView1->ImageCount();
    // The vector must be filled before the call below, which receives it as the list of pictures.
    for (int i = 0; i < count; ++i) vector->Add(ImageEnMView1->ImageFileName(i));
    commonDialog->ShowPhotoPrintingWizard(*vector);
}
