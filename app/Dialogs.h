#pragma once
// Every modal interaction of the program goes through this interface, so tests can script
// the answers and read what was shown.
#include "output/PrintPreviewParams.h"
#include "platform/Bitmap.h"

#include <QString>
#include <QStringList>
#include <optional>

class QPrinter;
class QWidget;

namespace qm {

enum class MsgIcon { None, Information, Warning, Question, Error };
enum class MsgButtons { Ok, YesNo };
enum class MsgResult { Ok, Yes, No, Cancel };

struct FolderDialogOptions {
    QString instruction;   // "Select Folder"
    QString root;          // "Desktop" or empty (both mean the desktop)
    QString initial;       // selected at first when it exists
};

struct SaveDialogOptions {
    QString filter;
    QString proposedName;   // file name part only
    QString defaultExt;     // "jpg"
    QString title;          // the dialog's caption; empty: "Save As"
};

// What "Save Sheet As..." asks beside the window's columns, tile and padding.
struct SheetExportChoices {
    QStringList captions;   // the sheet tool's caption words: "name", "camera" ...
    QString title;
    QString page;                             // "" for one sheet, "A4", "A3", "Letter"
    QString format = QStringLiteral("png");   // "png", "jpg", "tif", "webp", "pdf"
    QString preset;                           // a saved layout instead of the window's, "" for none
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    virtual std::optional<QString> SelectFolder(QWidget* owner, const FolderDialogOptions& options) = 0;
    virtual std::optional<QString> OpenPicture(QWidget* owner, const QString& filter) = 0;
    virtual std::optional<QString> SavePicture(QWidget* owner, const SaveDialogOptions& options) = 0;
    // A system message box with no owner window.
    virtual MsgResult MessageBox(const QString& text, const QString& title, MsgIcon icon, MsgButtons buttons) = 0;
    // The application's standard error box.
    virtual void ShowError(const QString& message) = 0;

    virtual void PrinterSetup(QWidget* owner, QPrinter& printer) = 0;
    // Modal previews; true when the user printed or confirmed (params then hold the choices).
    virtual bool PrintPreviewImage(QWidget* owner, QPrinter& printer, PrintPreviewParams& params,
                                   const Bitmap& picture) = 0;
    virtual bool PrintPreviewThumbnails(QWidget* owner, QPrinter& printer, PrintPreviewParams& params,
                                        const QStringList& files) = 0;
    virtual void PhotoPrintingWizard(QWidget* owner, QPrinter& printer, const QStringList& files) = 0;
    // The sheet dialog, opened with the last choices; true when confirmed (`choices` then hold
    // the new ones). `presets`: the saved layouts to offer.
    virtual bool ChooseSheetExport(QWidget* owner, SheetExportChoices& choices, const QStringList& presets) = 0;
};

// The real dialogs, on Qt.
Dialogs& QtDialogs();

}   // namespace qm
