/*
 * Provides the program's shared Dialogs object: errors go to a Qt message box, printing calls are
 * passed on to the functions of Printing.h, and the other requests return a fixed answer without
 * showing anything.
 */
#include "platform/Dialogs.h"
// SCAFFOLD: replaced by the real Qt dialogs.
#include "platform/Printing.h"
#include <QMessageBox>
namespace qm {
namespace {
class QtDialogsImpl : public Dialogs {
public:
    std::optional<QString> SelectFolder(QWidget*, const FolderDialogOptions&) override { return std::nullopt; }
    std::optional<QString> OpenPicture(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<QString> SavePicture(QWidget*, const SaveDialogOptions&) override { return std::nullopt; }
    MsgResult MessageBox(const QString&, const QString&, MsgIcon, MsgButtons) override { return MsgResult::Ok; }
    // Blocks until the user dismisses the box, and needs a running QApplication.
    void ShowError(const QString& m) override { QMessageBox::critical(nullptr, QString(), m); }
    void PrinterSetup(QWidget* o, QPrinter& p) override { RunPrinterSetup(o, p); }
    bool PrintPreviewImage(QWidget* o, QPrinter& p, PrintPreviewParams& pp, const Bitmap& b) override { return RunImagePrintPreview(o, p, pp, b); }
    bool PrintPreviewThumbnails(QWidget* o, QPrinter& p, PrintPreviewParams& pp, const QStringList& f) override { return RunThumbnailPrintPreview(o, p, pp, f); }
    void PhotoPrintingWizard(QWidget* o, QPrinter& p, const QStringList& f) override { RunPhotoPrintingWizard(o, p, f); }
};
}
// Built on the first call and shared by later ones; callers get a reference and must not delete
// it.
Dialogs& QtDialogs() { static QtDialogsImpl d; return d; }
}
