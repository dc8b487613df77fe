// Save and Save As: the viewer's picture written by extension, then the new starting point.
#include "app/Form1.h"
#include "app/HourGlass.h"
#include "imaging/TextHelpers.h"
#include "platform/Paths.h"
#include "platform/PictureFormats.h"
#include "platform/PictureOrigin.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>

namespace {

bool Taken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();   // a dangling link would be written through
}

// "NAME-WORD.EXT" beside `file`, numbered on ("NAME-WORD-2.EXT" ...) until no file of the folder
// has the name: Enter in the dialog then writes over nothing.
QString UnusedName(const QString& file, const QString& word)
{
    const QFileInfo info(file);
    QString ext = info.suffix().toLower();
    if (!qm::IsRegisteredExtension(ext)) ext = QStringLiteral("jpg");
    const QString stem = info.completeBaseName() + QLatin1Char('-') + word;
    QString name = stem + QLatin1Char('.') + ext;
    for (int n = 2; Taken(info.dir().filePath(name)) && n < 100000; ++n)
        name = stem + QLatin1Char('-') + QString::number(n) + QLatin1Char('.') + ext;
    return name;
}

}   // namespace

void TForm1::Save2Click()
{
    if (!qm::FileExists(AFilename)) return;
    // Writing over the file is for the file's own whole picture (enhanced or not). Anything
    // that holds less - the thumbnail rendering, a smaller decode, a sheet, the first page of
    // many - would destroy what the file holds, so it is saved under a name the user picks,
    // as an untitled picture is.
    if (!qm::HoldsAllOf(ImageEnView1->IEBitmap(), AFilename)) {
        // The dialog says why it opened, and proposes a name no file has.
        const bool rendering = Thumbnail1->isChecked();
        qm::SaveDialogOptions options;
        options.filter = PictureFilter;
        options.defaultExt = QStringLiteral("jpg");
        options.proposedName = UnusedName(AFilename, rendering ? QStringLiteral("thumbnail") : QStringLiteral("copy"));
        options.title = rendering
            ? QStringLiteral("Save As - the picture shown is the thumbnail rendering, not the whole photo")
            : QStringLiteral("Save As - the picture shown is not the whole of %1").arg(qm::ExtractFileName(AFilename));
        SaveAsWith(options);
        return;
    }
    HourGlass busy;
    // The writer replaces the file only once the new one is complete and raises on any
    // failure, so nothing below runs and nothing changes when the write fails.
    ImageEnView1->IO().SaveToFile(AFilename, 0);
    ImageEnView1->SetModified(false);
    Proc().ClearAllUndo();
    ApplyUndoRule();
}

void TForm1::SaveAs2Click()
{
    qm::SaveDialogOptions options;
    options.filter = PictureFilter;
    options.proposedName = qm::ExtractFileName(ImageEnView1->IO().Params.Filename);
    options.defaultExt = QStringLiteral("jpg");
    SaveAsWith(options);
}

void TForm1::SaveAsWith(const qm::SaveDialogOptions& options)
{
    const std::optional<QString> chosen = dialogs_.SavePicture(this, options);
    if (!chosen) return;
    HourGlass busy;
    ImageEnView1->IO().SaveToFile(*chosen, 0);
    AFilename = *chosen;
    ImageEnView1->SetModified(false);
    Proc().ClearAllUndo();
    ApplyUndoRule();
    ShowTitle(AFilename);
    SetStatusText(FolderPanel, qm::ShortenPathToWidth(qm::ExtractFileDir(AFilename), font(), 325));
    SetStatusText(FilePanel, qm::FitTextToWidth(false, qm::ExtractFileName(AFilename), font(), 225));
}

// The typed name keeps its extension, which alone decides the format: the type list only
// narrows what the dialog shows.
void TForm1::SavePictureDialog1TypeChange() { }
