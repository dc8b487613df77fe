// Choosing a folder, filling the strip from it, and removing entries.
#include "app/Form1.h"

#include "app/HourGlass.h"
#include "imaging/TextHelpers.h"
#include "platform/Paths.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>

namespace {

void WarnFolderMissing(qm::Dialogs& dialogs, const QString& folder)
{
    dialogs.MessageBox(QStringLiteral("The folder ") + folder + QStringLiteral(" does not exist."),
                       QStringLiteral("Warning"), qm::MsgIcon::Warning, qm::MsgButtons::Ok);
}

} // namespace

void TForm1::FillStrip(const QString& folder)
{
    ImageEnMView1->FillFromDirectory(folder);
}

void TForm1::Folder2Click()
{
    const bool exists = qm::DirectoryExists(AFolder);
    qm::FolderDialogOptions options;
    options.instruction = QStringLiteral("Select Folder");
    options.root = exists ? QStringLiteral("Desktop") : QString();
    options.initial = exists ? AFolder : QString();
    const std::optional<QString> chosen = dialogs_.SelectFolder(ImageEnView1, options);
    FolderChosen(chosen);
}

void TForm1::FolderChosen(const std::optional<QString>& chosen)
{
    AFolder = chosen ? qm::IncludeTrailingPathDelimiter(*chosen) : QString();

    if (qm::DirectoryExists(AFolder)) {
        AddRecentFolder(AFolder);
        VerticalGrid1->setEnabled(true);
        Tile1->setEnabled(true);
        ImageEnMView1->Clear();
        ImageEnView1->Clear();
        setWindowTitle(QStringLiteral("Quiltmere With ImageEn- ") + AFolder);
        SetStatusText(0, qm::ShortenPathToWidth(qm::ExcludeTrailingPathDelimiter(AFolder), font(), 325));
        for (int panel : {4, 5, 6}) SetStatusText(panel, QString());
        FillStrip(AFolder);
        ImageEnMView1->SetSelectedImage(0);
        AFilename = ImageEnMView1->ImageFileName(0);
        if (!AFilename.isEmpty()) {
            qm::LoadRequest request;
            request.adjustOrientation = true;
            ImageEnView1->IO().LoadFromFile(AFilename, request);
            ImageEnView1->ImageChanged();
        }
        FitWhenChecked();
        ImageEnMView1->SetSelectedImage(-1);
    } else if (!AFolder.isEmpty()) {
        WarnFolderMissing(dialogs_, AFolder);
    }
}

void TForm1::Fill2Click()
{
    if (qm::DirectoryExists(AFolder)) {
        HourGlass hourglass;
        for (QAction* a : {Save1, Save3}) a->setEnabled(false);
        Save2->setEnabled(false);
        SaveAs1->setEnabled(true);
        SaveAs2->setEnabled(true);
        for (QAction* a : {Print1, Print3}) a->setEnabled(true);
        Print2->setEnabled(true);
        for (QAction* a : {VerticalGrid1, VerticalGrid3, Tile1, Tile3}) a->setEnabled(true);
        VerticalGrid2->setEnabled(true);
        Tile2->setEnabled(true);
        Flash1->setEnabled(true);
        Enhance1->setEnabled(false);
        for (QAction* a : {Undo1, Undo3, Undo4}) a->setEnabled(false);
        Undo2->setEnabled(false);
        Cancel1->setEnabled(false);

        ImageEnMView1->Clear();
        ImageEnView1->Clear();
        setWindowTitle(QStringLiteral("Quiltmere With ImageEn- ") + AFolder);
        for (int panel : {4, 5, 6}) SetStatusText(panel, QString());
        FillStrip(AFolder);
        ImageEnMView1->SetSelectedImage(0);
        AFilename = ImageEnMView1->ImageFileName(0);
        ImageEnView1->IO().Params.Filename = AFilename;
        ShowSelectedImage();
        SetStatusText(1, qm::ExtractFileName(AFilename));
        FitWhenChecked();
        ImageEnMView1->SetSelectedImage(-1);
    } else if (!AFolder.isEmpty()) {
        WarnFolderMissing(dialogs_, AFolder);
    }
}

void TForm1::ImageEnMView1AllDisplayed()
{
    if (ImageEnMView1->ImageCount() > 0) {
        for (QAction* a : {Save1, Save3, SaveAs1, Print1, Print3}) a->setEnabled(false);
        for (QWidget* w : std::initializer_list<QWidget*>{Save2, SaveAs2, Print2}) w->setEnabled(false);
        for (QAction* a : {PrintWizard1, PrintWizard3, PrintThumbnails1, PrintThumbnails3, VerticalGrid1, VerticalGrid3,
                           Tile1, Tile3})
            a->setEnabled(true);
        for (QWidget* w : std::initializer_list<QWidget*>{PrintWizard2, PrintThumbnails2, VerticalGrid2, Tile2, Flash1,
                                                          Enhance1})
            w->setEnabled(true);
        for (QAction* a : {Undo1, Undo3, Undo4}) a->setEnabled(false);
        Undo2->setEnabled(false);
    }
    SetStatusText(1, QStringLiteral("Images: ") + QString::number(ImageEnMView1->ImageCount()));
}

void TForm1::RemoveImage1Click()
{
    const int selected = ImageEnMView1->SelectedImage();
    if (selected < 0) return;
    ImageEnMView1->DeleteImage(selected);
    ImageEnMView1->viewport()->update();
}
