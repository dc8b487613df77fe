#include "platform/Printing.h"
// SCAFFOLD: replaced by the preview dialogs and the wizard.
namespace qm {
void RunPrinterSetup(QWidget*, QPrinter&) {}
bool RunImagePrintPreview(QWidget*, QPrinter&, PrintPreviewParams&, const Bitmap&) { return false; }
bool RunThumbnailPrintPreview(QWidget*, QPrinter&, PrintPreviewParams&, const QStringList&) { return false; }
void RunPhotoPrintingWizard(QWidget*, QPrinter&, const QStringList&) {}
}
