#pragma once
// Sending painted pages to the printer from a dialog: names the job, asks for a file when
// Qt prints to PDF (no printer installed), and tells the user when nothing came out.
#include <functional>

class QPrinter;
class QWidget;

namespace qm {

// True when the pages were printed; false when the user declined the file or painting
// could not start (the user has then been told).
bool PrintThroughPrinter(QWidget* parent, QPrinter& printer, const std::function<bool(QPrinter&)>& paint);

// Checks, as a preview opens, that the printer can be used; tells the user and returns
// false when it cannot.
bool PrinterReady(QWidget* parent, QPrinter& printer);

}   // namespace qm
