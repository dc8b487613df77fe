// Folders and pictures named on the command line (a file manager's "Open With" passes them).
#include "app/StartArguments.h"

#include "app/Form1.h"
#include "platform/FileNames.h"
#include "platform/FolderAccess.h"
#include "platform/Paths.h"
#include "platform/PictureFormats.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace qm {

// An error ends the parse at once and empties the paths gathered so far. Help and Version do not
// end it: the last of them wins, and a bad argument after them still turns the result into Error.
CommandLine ParseCommandLine(const QStringList& args, const QString& workingFolder)
{
    CommandLine line;
    bool options = true;
    for (const QString& arg : args) {
        if (options && arg == QLatin1String("--")) {
            options = false;
            continue;
        }
        // A lone "-" is not an option: it goes on as a file name in the working folder. After
        // "--", names that begin with a dash do too.
        if (options && arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
                line.action = CommandLine::Action::Help;
            } else if (arg == QLatin1String("--version") || arg == QLatin1String("-V")) {
                line.action = CommandLine::Action::Version;
            } else {
                line.action = CommandLine::Action::Error;
                line.error = QStringLiteral("unknown option '%1'").arg(arg);
                line.paths.clear();
                return line;
            }
            continue;
        }
        // An empty argument would otherwise resolve to the working folder itself.
        if (arg.isEmpty()) continue;
        QString path = arg;
        // A file manager may hand a URL; only local ones name a path here.
        if (arg.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(arg);
            const QString host = url.host();
            if (!url.isLocalFile() || !(host.isEmpty() || host == QLatin1String("localhost"))) {
                line.action = CommandLine::Action::Error;
                line.error = QStringLiteral("not a local file: '%1'").arg(arg);
                line.paths.clear();
                return line;
            }
            path = url.path(QUrl::FullyDecoded);
        }
        // With /home/x as the working folder, "../b" becomes /home/x/../b and is cleaned to
        // /home/b.
        if (QDir::isRelativePath(path)) path = QDir(workingFolder).filePath(path);
        line.paths << QDir::cleanPath(path);
    }
    return line;
}

// Tries the paths in order and returns at the first that can be opened. A problem met on the way
// stays in the result, so a choice can hold both a folder and a problem; if no path opens, only
// the problem is set.
StartChoice ChooseStart(const QStringList& paths)
{
    StartChoice choice;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        QString problem;
        if (!info.exists()) {
            problem = QStringLiteral("The folder ") + path + QStringLiteral(" does not exist.");
        } else if (info.isDir()) {
            // An empty answer means the folder can be read; otherwise the text becomes the reason
            // in the message.
            const QString why = FolderReadError(path);
            if (why.isEmpty()) {
                choice.folder = path;
                return choice;
            }
            problem =
                QStringLiteral("The folder ") + path + QStringLiteral(" cannot be read: ") + why + QLatin1Char('.');
        } else if (!IsRegularFile(path)) {
            // A device or a pipe is never opened: reading it could block the start.
            problem = QStringLiteral("The file ") + path + QStringLiteral(" cannot be read: not a picture.");
        } else if (!info.isReadable()) {
            problem = QStringLiteral("The file ") + path + QStringLiteral(" cannot be read: permission denied.");
        } else if (info.suffix().compare(QLatin1String("avi"), Qt::CaseInsensitive) == 0 ||
                   (!IsRegisteredExtension(info.suffix()) && !IsPictureFile(path))) {
            // An avi file ends here whatever the registered extensions say. For other files
            // IsPictureFile is asked only when the extension is not registered, so a picture with
            // an odd name can still open.
            problem = QStringLiteral("The file ") + path + QStringLiteral(" cannot be read: not a picture.");
        } else {
            choice.folder = info.absolutePath();
            choice.picture = path;
            return choice;
        }
        // Only the first problem is kept, so several bad paths give one message.
        if (choice.problem.isEmpty()) choice.problem = problem;
    }
    return choice;
}

QString CommandLineUsage()
{
    return QStringLiteral("Usage: quiltmere [FOLDER | PICTURE...]\n"
                          "Browse a folder of pictures and make contact sheets of it.\n"
                          "\n"
                          "  FOLDER     fill the strip with the folder's pictures\n"
                          "  PICTURE    fill the strip with the picture's folder and show the picture\n"
                          "             (of several pictures, the first)\n"
                          "  -h, --help     this text\n"
                          "  -V, --version  the version\n");
}

}   // namespace qm

// The warning comes first and does not end the start: a later path that could be opened is still
// shown. With no folder chosen, the window is left as it is.
void OpenStartChoice(TForm1& form, const qm::StartChoice& choice)
{
    if (!choice.problem.isEmpty())
        form.Dialogs().MessageBox(choice.problem, QStringLiteral("Warning"), qm::MsgIcon::Warning, qm::MsgButtons::Ok);
    if (choice.folder.isEmpty()) return;
    // As Folder then Fill would.
    form.Guarded([&] { form.FolderChosen(QDir::toNativeSeparators(choice.folder)); });
    // This must come before the search below, which looks through the strip's pictures.
    form.Guarded([&] { form.Fill2Click(); });
    if (choice.picture.isEmpty()) return;
    // Only the names are compared, exactly and with regard to case, as the strip is filled from
    // the picture's own folder. If none matches, no picture is selected here.
    const QString name = qm::ExtractFileName(QDir::toNativeSeparators(choice.picture));
    for (int i = 0; i < form.ImageEnMView1->ImageCount(); ++i) {
        if (qm::ExtractFileName(form.ImageEnMView1->ImageFileName(i)) != name) continue;
        // As a click on its thumbnail would.
        form.ImageEnMView1->SetSelectedImage(i);
        form.ImageEnMView1->EnsureVisible(i);
        form.Guarded([&] { form.ImageEnMView1ImageSelect(i); });
        return;
    }
}
