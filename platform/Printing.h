#pragma once
// Print previews, printer set-up and the photo printing wizard on Qt PrintSupport.
#include "platform/Bitmap.h"
#include "platform/PrintPreviewParams.h"

#include <QStringList>

class QPrinter;
class QWidget;

namespace qm {

void RunPrinterSetup(QWidget* owner, QPrinter& printer);
// Modal previews; true when the user printed or confirmed, and `params` then hold the choices.
bool RunImagePrintPreview(QWidget* owner, QPrinter& printer, PrintPreviewParams& params, const Bitmap& picture);
bool RunThumbnailPrintPreview(QWidget* owner, QPrinter& printer, PrintPreviewParams& params, const QStringList& files);
void RunPhotoPrintingWizard(QWidget* owner, QPrinter& printer, const QStringList& files);

} // namespace qm
