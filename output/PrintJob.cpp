/*
 * Runs a caller's painting function against a printer and handles what surrounds it: the job name,
 * the file question for PDF output and the message when painting fails. The function does all the
 * drawing, and its result decides the outcome. A file name asked for here lasts for one print.
 */
#include "output/PrintJob.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrinter>

namespace qm {

namespace {

QString PrinterLabel(const QPrinter& printer)
{
    if (printer.outputFormat() == QPrinter::PdfFormat) return QCoreApplication::translate("qm", "the PDF file");
    return printer.printerName().isEmpty() ? QCoreApplication::translate("qm", "the printer")
                                           : QStringLiteral("\"%1\"").arg(printer.printerName());
}

}   // namespace

bool PrintThroughPrinter(QWidget* parent, QPrinter& printer, const std::function<bool(QPrinter&)>& paint)
{
    // Print jobs are named after the program file, as the system names untitled jobs.
    if (printer.docName().isEmpty())
        printer.setDocName(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    // A file name already set by the caller is respected: it is neither asked for nor cleared
    // below.
    const bool askFile = printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty();
    if (askFile) {
        QString file = QFileDialog::getSaveFileName(parent, QCoreApplication::translate("qm", "Print To File"),
                                                    printer.docName() + QStringLiteral(".pdf"),
                                                    QCoreApplication::translate("qm", "PDF files (*.pdf)"));
        // Declining the file is the user's own choice, so no warning follows.
        if (file.isEmpty()) return false;
        // "Trip" becomes "Trip.pdf", while "Trip.PDF" stays as it is.
        if (!file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) file += QStringLiteral(".pdf");
        printer.setOutputFileName(file);
    }
    const bool printed = paint(printer);
    // The next print asks again rather than silently overwriting this file.
    if (askFile) {
        printer.setOutputFileName(QString());
        printer.setOutputFormat(QPrinter::PdfFormat);   // clearing the name returns to the system printer
    }
    // The label is read after the format was set back to PDF, so a failed print to a chosen file
    // names the PDF file and not a printer.
    if (!printed)
        QMessageBox::warning(
            parent, QCoreApplication::translate("qm", "Print"),
            QCoreApplication::translate("qm", "Nothing could be printed on %1.").arg(PrinterLabel(printer)));
    return printed;
}

bool PrinterReady(QWidget* parent, QPrinter& printer)
{
    if (printer.isValid()) return true;
    QMessageBox::critical(
        parent, QCoreApplication::translate("qm", "Print Preview"),
        QCoreApplication::translate("qm", "The printer %1 is not available.").arg(PrinterLabel(printer)));
    return false;
}

}   // namespace qm
