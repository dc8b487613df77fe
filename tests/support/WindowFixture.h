#pragma once
// The window on a private home with scripted dialogs (app tests only).
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "tests/support/TestSupport.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qmtest {

struct ShownMessage {
    QString text;
    QString title;
    qm::MsgIcon icon = qm::MsgIcon::None;
    qm::MsgButtons buttons = qm::MsgButtons::Ok;
};

// Dialogs that answer from a script and record what was shown.
class FakeDialogs : public qm::Dialogs {
public:
    // Answers, consumed in order; an empty queue means "cancelled" / "No".
    std::deque<std::optional<QString>> folderAnswers;
    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    std::deque<qm::MsgResult> messageAnswers;
    // Called inside a preview; return true to confirm. May change the params.
    std::function<bool(qm::PrintPreviewParams&)> previewAnswer;

    std::vector<ShownMessage> messages;
    std::vector<QString> errors;
    std::vector<qm::FolderDialogOptions> folderRequests;
    std::vector<qm::SaveDialogOptions> saveRequests;
    std::vector<QString> openFilters;
    int printerSetups = 0;
    std::vector<qm::PrintPreviewParams> imagePreviews;   // params as passed in
    std::vector<qm::Bitmap> previewPictures;             // the pictures previewed
    std::vector<qm::PrintPreviewParams> thumbnailPreviews;
    std::vector<QStringList> thumbnailPreviewFiles;
    std::vector<QStringList> wizardFiles;
    std::vector<int> previewOrientations;   // QPageLayout::Orientation at each preview
    // The sheet dialog: each answer replaces the choices it was opened with (none: cancelled).
    std::deque<std::optional<qm::SheetExportChoices>> sheetAnswers;
    std::vector<qm::SheetExportChoices> sheetOpenedWith;
    std::vector<QStringList> sheetPresets;

    std::optional<QString> SelectFolder(QWidget* owner, const qm::FolderDialogOptions& options) override;
    std::optional<QString> OpenPicture(QWidget* owner, const QString& filter) override;
    std::optional<QString> SavePicture(QWidget* owner, const qm::SaveDialogOptions& options) override;
    qm::MsgResult MessageBox(const QString& text, const QString& title, qm::MsgIcon icon,
                             qm::MsgButtons buttons) override;
    void ShowError(const QString& message) override;
    void PrinterSetup(QWidget* owner, QPrinter& printer) override;
    bool PrintPreviewImage(QWidget* owner, QPrinter& printer, qm::PrintPreviewParams& params,
                           const qm::Bitmap& picture) override;
    bool PrintPreviewThumbnails(QWidget* owner, QPrinter& printer, qm::PrintPreviewParams& params,
                                const QStringList& files) override;
    void PhotoPrintingWizard(QWidget* owner, QPrinter& printer, const QStringList& files) override;
    bool ChooseSheetExport(QWidget* owner, qm::SheetExportChoices& choices, const QStringList& presets) override;
};

// A window on a private home with scripted dialogs.
struct FormFixture {
    TempHome home;
    FakeDialogs dialogs;
    std::unique_ptr<TForm1> form;
    void create();    // builds the window (FormCreate runs)
    void destroy();   // closes it (FormDestroy runs)
};

}   // namespace qmtest
