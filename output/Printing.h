#pragma once
// Print previews, printer set-up and the photo printing wizard on Qt PrintSupport.
#include "output/PrintPreviewParams.h"
#include "platform/Bitmap.h"

#include <QStringList>

class QPrinter;
class QWidget;

namespace qm {

// The printer dialog: choosing the printer and its settings, applied to `printer` when
// confirmed; nothing is printed.
void RunPrinterSetup(QWidget* owner, QPrinter& printer);
// Modal previews; true when the user printed or confirmed, and `params` then hold the choices.
// A picture of at most one pixel in both directions opens no preview.
bool RunImagePrintPreview(QWidget* owner, QPrinter& printer, PrintPreviewParams& params, const Bitmap& picture);
bool RunThumbnailPrintPreview(QWidget* owner, QPrinter& printer, PrintPreviewParams& params, const QStringList& files);
void RunPhotoPrintingWizard(QWidget* owner, QPrinter& printer, const QStringList& files);

// True when the picture is too small to print (the empty viewer's one pixel).
inline bool NothingToPrint(const Bitmap& picture) { return picture.Width() <= 1 && picture.Height() <= 1; }

}   // namespace qm
