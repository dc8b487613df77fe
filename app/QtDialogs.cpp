#include "app/Dialogs.h"
#include "app/SheetExportDialog.h"

#include "imaging/decode/Decode.h"
#include "output/Printing.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>

namespace qm {

namespace {

const QString kAppTitle = QStringLiteral("Quiltmere");

QString DesktopPath()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
}

// The picture dialogs open where the last one was left, as the system's do; at first on the
// desktop, never in whatever folder the program was started from.
QString& LastPictureFolder()
{
    static QString folder;
    return folder;
}

void StartPictureDialog(QFileDialog& dialog)
{
    const QString last = LastPictureFolder();
    dialog.setDirectory(QFileInfo(last).isDir() ? last : DesktopPath());
    dialog.resize(820, 480);
}

std::optional<QString> RunPictureDialog(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    LastPictureFolder() = QFileInfo(chosen).absolutePath();
    return QDir::toNativeSeparators(chosen);
}

// The places on the left of our file dialogs: the desktop first, as the root of the tree.
void SetPlaces(QFileDialog& dialog)
{
    QList<QUrl> places{QUrl::fromLocalFile(DesktopPath()), QUrl::fromLocalFile(QDir::homePath())};
    for (const QFileInfo& drive : QDir::drives()) places << QUrl::fromLocalFile(drive.absoluteFilePath());
    dialog.setSidebarUrls(places);
}

// A small pane beside the file list that shows the picture under the cursor.
class PreviewPane : public QLabel {
public:
    explicit PreviewPane(QFileDialog& dialog) : QLabel(&dialog)
    {
        setObjectName(QStringLiteral("PicturePreview"));
        setAccessibleName(QStringLiteral("Preview"));
        setFixedSize(kSide + 8, kSide + 8);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::StyledPanel);
        // The widget dialog lays itself out on a grid: add a column on the right.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(this, 0, grid->columnCount(), grid->rowCount(), 1, Qt::AlignTop);
        QObject::connect(&dialog, &QFileDialog::currentChanged, this, [this](const QString& path) { Show(path); });
    }

private:
    static constexpr int kSide = 180;

    void Show(const QString& path)
    {
        const DecodeResult decoded = Decode(DecodeRequest::File(path, DecodePurpose::Viewer, QSize(kSide, kSide)));
        const Bitmap& picture = decoded.picture;
        if (!QFileInfo(path).isFile() || !decoded.Ok()) {
            clear();
            setText(QFileInfo(path).isFile() ? QStringLiteral("(no preview)") : QString());
            return;
        }
        const QImage image = picture.OnBackground(qRgb(255, 255, 255))
                                 .scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        setPixmap(QPixmap::fromImage(image));
        setToolTip(QStringLiteral("%1 x %2").arg(picture.Width()).arg(picture.Height()));
    }
};

// In the widget dialog, choosing another file type rewrites the extension of the typed name;
// the name the user typed is what decides the format, so put it back.
void KeepTypedNameOnTypeChange(QFileDialog& dialog)
{
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!types || !name) return;
    auto typed = std::make_shared<QString>();
    // The combo reports the new index before the dialog rewrites the name.
    QObject::connect(types, &QComboBox::currentIndexChanged, &dialog, [name, typed] { *typed = name->text(); });
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [name, typed] {
        if (name->text() != *typed) name->setText(*typed);
    });
}

QMessageBox::Icon ToQt(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

class QtDialogsImpl : public Dialogs {
public:
    std::optional<QString> SelectFolder(QWidget* owner, const FolderDialogOptions& options) override
    {
        QFileDialog dialog(owner, options.instruction);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        SetPlaces(dialog);
        // Only the folders: no new-folder button, no file-type row. The path box stays, so a
        // folder can be typed or pasted as in the desktop's other dialogs.
        for (const char* name : {"newFolderButton", "fileTypeCombo", "fileTypeLabel"})
            if (auto* w = dialog.findChild<QWidget*>(QString::fromLatin1(name))) w->hide();
        dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Folder:"));

        const QFileInfo initial(options.initial);
        if (!options.initial.isEmpty() && initial.isDir()) {
            const QString folder = QDir::cleanPath(initial.absoluteFilePath());
            QDir parent(folder);
            if (parent.cdUp()) {
                dialog.setDirectory(parent);
                dialog.selectFile(folder);
            } else {
                dialog.setDirectory(folder);
            }
        } else {
            dialog.setDirectory(DesktopPath());
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        const QString chosen = dialog.selectedFiles().constFirst();
        if (!QFileInfo(chosen).isDir()) return std::nullopt;   // file-system folders only
        return QDir::toNativeSeparators(chosen);
    }

    std::optional<QString> OpenPicture(QWidget* owner, const QString& filter) override
    {
        QFileDialog dialog(owner, QStringLiteral("Open"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setNameFilter(filter);
        SetPlaces(dialog);
        StartPictureDialog(dialog);
        PreviewPane preview(dialog);
        return RunPictureDialog(dialog);
    }

    std::optional<QString> SavePicture(QWidget* owner, const SaveDialogOptions& options) override
    {
        QFileDialog dialog(owner, options.title.isEmpty() ? QStringLiteral("Save As") : options.title);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);   // asks before replacing a file
        dialog.setSizeGripEnabled(true);
        dialog.setNameFilter(options.filter);
        dialog.setDefaultSuffix(options.defaultExt);
        SetPlaces(dialog);
        StartPictureDialog(dialog);
        PreviewPane preview(dialog);
        KeepTypedNameOnTypeChange(dialog);
        if (!options.proposedName.isEmpty()) dialog.selectFile(options.proposedName);
        return RunPictureDialog(dialog);
    }

    MsgResult MessageBox(const QString& text, const QString& title, MsgIcon icon, MsgButtons buttons) override
    {
        // No owner window, as the system's message box is shown.
        QMessageBox box(ToQt(icon), title, text,
                        buttons == MsgButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
        box.setObjectName(QStringLiteral("MessageBox"));
        switch (box.exec()) {
        case QMessageBox::Yes:
            return MsgResult::Yes;
        case QMessageBox::No:
            return MsgResult::No;
        case QMessageBox::Ok:
            return MsgResult::Ok;
        default:
            return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Cancel;
        }
    }

    void ShowError(const QString& message) override
    {
        QMessageBox box(QMessageBox::Critical, kAppTitle, message, QMessageBox::Ok, QApplication::activeWindow());
        box.setObjectName(QStringLiteral("ErrorBox"));
        box.exec();
    }

    // Printing is its own module; these only hand over.
    void PrinterSetup(QWidget* o, QPrinter& p) override { RunPrinterSetup(o, p); }
    bool PrintPreviewImage(QWidget* o, QPrinter& p, PrintPreviewParams& pp, const Bitmap& b) override
    {
        return RunImagePrintPreview(o, p, pp, b);
    }
    bool PrintPreviewThumbnails(QWidget* o, QPrinter& p, PrintPreviewParams& pp, const QStringList& f) override
    {
        return RunThumbnailPrintPreview(o, p, pp, f);
    }
    void PhotoPrintingWizard(QWidget* o, QPrinter& p, const QStringList& f) override
    {
        RunPhotoPrintingWizard(o, p, f);
    }
    bool ChooseSheetExport(QWidget* o, SheetExportChoices& c, const QStringList& presets) override
    {
        return RunSheetExportDialog(o, c, presets);
    }
};

}   // namespace

Dialogs& QtDialogs()
{
    static QtDialogsImpl dialogs;
    return dialogs;
}

}   // namespace qm
