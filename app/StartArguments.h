#pragma once
// The command line: folders and pictures to open at start, as a file manager's "Open With"
// passes them. The parse is pure; what the paths are is decided against the file system.
#include <QString>
#include <QStringList>

class TForm1;

namespace qm {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QStringList paths;   // absolute, cleaned, in the order given
    QString error;       // for Error: what was wrong
};

// `args` without the program's own name (Qt's own options already taken out); relative paths
// are resolved against `workingFolder`. "--" ends the options; file: URLs are local paths.
CommandLine ParseCommandLine(const QStringList& args, const QString& workingFolder);

// What the start opens: the first path that is a readable folder or picture decides; a
// picture's folder is filled and the picture shown. Later paths are left alone (one window).
struct StartChoice {
    QString folder;    // empty: the start-up folder stays
    QString picture;   // empty: the folder's first picture
    QString problem;   // the message for the first path that cannot be opened, or empty
};
StartChoice ChooseStart(const QStringList& paths);

// The usage text of --help.
QString CommandLineUsage();

}   // namespace qm

// Opens what `choice` names in the window, as Folder then Fill (and a thumbnail's selection)
// would; a problem is shown in the usual warning box.
void OpenStartChoice(TForm1& form, const qm::StartChoice& choice);
