#include "platform/Dialogs.h"
// SCAFFOLD: replaced by the real Qt dialogs.
#include <QMessageBox>
namespace qm {
namespace {
class QtDialogsImpl : public Dialogs {
public:
    std::optional<QString> SelectFolder(QWidget*, const FolderDialogOptions&) override { return std::nullopt; }
    std::optional<QString> OpenPicture(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<QString> SavePicture(QWidget*, const SaveDialogOptions&) override { return std::nullopt; }
    MsgResult MessageBox(const QString&, const QString&, MsgIcon, MsgButtons) override { return MsgResult::Ok; }
    void ShowError(const QString& m) override { QMessageBox::critical(nullptr, QString(), m); }
    void PrinterSetup(QWidget*, QPrinter&) override {}
    bool PrintPreviewImage(QWidget*, QPrinter&, PrintPreviewParams&, const Bitmap&) override { return false; }
    bool PrintPreviewThumbnails(QWidget*, QPrinter&, PrintPreviewParams&, const QStringList&) override { return false; }
    void PhotoPrintingWizard(QWidget*, QPrinter&, const QStringList&) override {}
};
}
Dialogs& QtDialogs() { static QtDialogsImpl d; return d; }
}
