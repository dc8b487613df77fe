/*
 * Stands in for the user while a real window runs: each dialog call records what it was asked,
 * then answers at once from what the test queued, so nothing blocks. Answers must be queued before
 * the action that opens the dialog. Where none is left, the call falls back to cancelling, or to
 * No or Ok for a message.
 */
#include "tests/support/WindowFixture.h"

#include <QPrinter>

namespace qmtest {

template <class T> static T Pop(std::deque<T>& q, T fallback)
{
    if (q.empty()) return fallback;
    T v = q.front();
    q.pop_front();
    return v;
}

std::optional<QString> FakeDialogs::SelectFolder(QWidget*, const qm::FolderDialogOptions& options)
{
    folderRequests.push_back(options);
    // A queued empty optional and an exhausted queue both read as cancelled.
    return Pop(folderAnswers, std::optional<QString>());
}

std::optional<QString> FakeDialogs::OpenPicture(QWidget*, const QString& filter)
{
    openFilters.push_back(filter);
    return Pop(openAnswers, std::optional<QString>());
}

std::optional<QString> FakeDialogs::SavePicture(QWidget*, const qm::SaveDialogOptions& options)
{
    saveRequests.push_back(options);
    return Pop(saveAnswers, std::optional<QString>());
}

qm::MsgResult FakeDialogs::MessageBox(const QString& text, const QString& title, qm::MsgIcon icon,
                                      qm::MsgButtons buttons)
{
    messages.push_back({text, title, icon, buttons});
    return Pop(messageAnswers, buttons == qm::MsgButtons::YesNo ? qm::MsgResult::No : qm::MsgResult::Ok);
}

void FakeDialogs::ShowError(const QString& message) { errors.push_back(message); }

void FakeDialogs::PrinterSetup(QWidget*, QPrinter&) { ++printerSetups; }

bool FakeDialogs::PrintPreviewImage(QWidget*, QPrinter& printer, qm::PrintPreviewParams& params,
                                    const qm::Bitmap& picture)
{
    // Copied before previewAnswer runs, since that may change the params through its reference.
    imagePreviews.push_back(params);
    previewPictures.push_back(picture);
    // Both kinds of preview append to this one list, so its entries follow the order of the calls.
    previewOrientations.push_back(int(printer.pageLayout().orientation()));
    return previewAnswer ? previewAnswer(params) : false;
}

bool FakeDialogs::PrintPreviewThumbnails(QWidget*, QPrinter& printer, qm::PrintPreviewParams& params,
                                         const QStringList& files)
{
    thumbnailPreviews.push_back(params);
    thumbnailPreviewFiles.push_back(files);
    previewOrientations.push_back(int(printer.pageLayout().orientation()));
    return previewAnswer ? previewAnswer(params) : false;
}

void FakeDialogs::PhotoPrintingWizard(QWidget*, QPrinter&, const QStringList& files) { wizardFiles.push_back(files); }

bool FakeDialogs::ChooseSheetExport(QWidget*, qm::SheetExportChoices& choices, const QStringList& presets)
{
    sheetOpenedWith.push_back(choices);
    sheetPresets.push_back(presets);
    if (sheetAnswers.empty()) return false;
    const std::optional<qm::SheetExportChoices> answer = sheetAnswers.front();
    sheetAnswers.pop_front();
    // An empty answer is used up all the same, and leaves the caller's choices untouched.
    if (!answer) return false;
    choices = *answer;
    return true;
}

void FormFixture::create() { form = std::make_unique<TForm1>(dialogs); }

// Closing first lets the window handle its close event while it is still whole. Without a window,
// or when called twice, this does nothing.
void FormFixture::destroy()
{
    if (form) form->close();
    form.reset();
}

}   // namespace qmtest
