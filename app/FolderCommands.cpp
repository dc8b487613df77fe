// Choosing a folder, filling the strip from it, and removing entries.
#include "app/Controls.h"
#include "app/Form1.h"
#include "app/HourGlass.h"
#include "imaging/TextHelpers.h"
#include "imaging/decode/Decode.h"
#include "platform/FolderAccess.h"
#include "platform/Paths.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>

namespace {

// Shared by FolderChosen and Fill2Click, which call it only for a folder name that is not empty.
void WarnFolderMissing(qm::Dialogs& dialogs, const QString& folder)
{
    dialogs.MessageBox(QStringLiteral("The folder ") + folder + QStringLiteral(" does not exist."),
                       QStringLiteral("Warning"), qm::MsgIcon::Warning, qm::MsgButtons::Ok);
}

}   // namespace

// The strip is filled first and the folder checked afterwards, so an unreadable folder leaves an
// empty strip behind the warning instead of the former folder's entries.
void TForm1::FillStrip(const QString& folder)
{
    ImageEnMView1->FillFromDirectory(folder);
    // A folder that cannot be listed fills like an empty one: say that it cannot be read, and why.
    const QString why = qm::FolderReadError(folder);
    if (!why.isEmpty())
        dialogs_.MessageBox(QStringLiteral("The folder ") + folder + QStringLiteral(" cannot be read: ") + why +
                                QLatin1Char('.'),
                            QStringLiteral("Warning"), qm::MsgIcon::Warning, qm::MsgButtons::Ok);
}

// A folder that no longer exists is not offered as the starting point; the dialog then opens with
// no initial folder.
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

// Takes the folder from the dialog or from a drop. No choice makes AFolder empty, and an empty
// AFolder takes neither branch below: nothing is filled and no warning appears.
void TForm1::FolderChosen(const std::optional<QString>& chosen)
{
    // The trailing delimiter is added here, so the title shows it, while the status panel takes it
    // off again.
    AFolder = chosen ? qm::IncludeTrailingPathDelimiter(*chosen) : QString();

    if (qm::DirectoryExists(AFolder)) {
        AddRecentFolder(AFolder);
        SetEnabled({VerticalGrid1, Tile1}, true);
        ImageEnMView1->Clear();
        ImageEnView1->Clear();
        ShowTitle(AFolder);
        SetStatusText(FolderPanel, qm::ShortenPathToWidth(qm::ExcludeTrailingPathDelimiter(AFolder), font(), 325));
        for (int panel : {WidthPanel, HeightPanel, MemoryPanel}) SetStatusText(panel, QString());
        FillStrip(AFolder);
        ImageEnMView1->SetSelectedImage(0);
        AFilename = ImageEnMView1->ImageFileName(0);
        // A folder without pictures has no first name, and the viewer then stays cleared.
        if (!AFilename.isEmpty()) {
            qm::LoadFromFile(ImageEnView1->IO(), AFilename);
            ImageEnView1->ImageChanged();
        }
        FitWhenChecked();
        // The first entry is selected only while its picture is loaded; afterwards nothing is
        // selected, so RemoveImage1Click does nothing until the user picks an entry.
        ImageEnMView1->SetSelectedImage(-1);
    } else if (!AFolder.isEmpty()) {
        WarnFolderMissing(dialogs_, AFolder);
    }
}

// Fills the strip again from the current folder. Unlike FolderChosen it shows the first entry as a
// thumbnail view and leaves the recent folders alone.
void TForm1::Fill2Click()
{
    if (qm::DirectoryExists(AFolder)) {
        HourGlass hourglass;
        SetEnabled({Save1, Save3, Save2}, false);
        SetEnabled({SaveAs1, SaveAs2, Print1, Print3, Print2, VerticalGrid1, VerticalGrid3, Tile1, Tile3, VerticalGrid2,
                    Tile2, Flash1},
                   true);
        SetEnabled({Enhance1, Undo1, Undo3, Undo4, Undo2, Cancel1}, false);

        ImageEnMView1->Clear();
        ImageEnView1->Clear();
        ShowTitle(AFolder);
        for (int panel : {WidthPanel, HeightPanel, MemoryPanel}) SetStatusText(panel, QString());
        FillStrip(AFolder);
        // ShowSelectedImage takes its file from the strip's selection, so entry 0 has to be
        // selected before that call and may be deselected only after it.
        ImageEnMView1->SetSelectedImage(0);
        AFilename = ImageEnMView1->ImageFileName(0);
        ImageEnView1->IO().Params.Filename = AFilename;
        ShowSelectedImage();
        SetStatusText(FilePanel, qm::ExtractFileName(AFilename));
        FitWhenChecked();
        ImageEnMView1->SetSelectedImage(-1);
    } else if (!AFolder.isEmpty()) {
        WarnFolderMissing(dialogs_, AFolder);
    }
}

// With entries in the strip, the commands for all of them are switched on, and saving, printing
// one picture and undo are switched off. ImageEnMView1ImageSelect switches the single-picture
// commands on again once an entry is chosen. An empty strip changes no control and only reads
// "Images: 0".
void TForm1::ImageEnMView1AllDisplayed()
{
    if (ImageEnMView1->ImageCount() > 0) {
        SetEnabled({Save1, Save3, SaveAs1, Print1, Print3, Save2, SaveAs2, Print2}, false);
        SetEnabled({PrintWizard1, PrintWizard3, PrintThumbnails1, PrintThumbnails3, VerticalGrid1, VerticalGrid3, Tile1,
                    Tile3, PrintWizard2, PrintThumbnails2, VerticalGrid2, Tile2, Flash1, Enhance1},
                   true);
        SetEnabled({Undo1, Undo3, Undo4, Undo2}, false);
    }
    SetStatusText(FilePanel, QStringLiteral("Images: ") + QString::number(ImageEnMView1->ImageCount()));
}

void TForm1::RemoveImage1Click()
{
    const int selected = ImageEnMView1->SelectedImage();
    // No entry is selected: -1.
    if (selected < 0) return;
    ImageEnMView1->DeleteImage(selected);
    // The strip draws on its viewport, so it is the viewport that needs the repaint.
    ImageEnMView1->viewport()->update();
}
