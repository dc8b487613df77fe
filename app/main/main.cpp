// The program: one window; folders and pictures named on the command line are opened in it.
// A second start opens a window of its own (there is no single-instance hand-over).
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "app/StartArguments.h"
#include "platform/ImageIO.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // --help and --version answer without a display.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(qm::CommandLineUsage().toLocal8Bit().constData(), stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-V")) {
            std::printf("quiltmere %s\n", QM_VERSION);
            return 0;
        }
    }
    // On X11, Qt hands each repaint to the X server in shared memory and, before painting over
    // what it last sent, waits for the server to have read it: a round trip per paint, which
    // on a busy machine kept the UI thread waiting for a server that had no core (perf:
    // QXcbConnection::sync under QBackingStore::beginPaint). Sent over the socket instead, a
    // paint never waits. A value the user set is left alone, and programs started from here
    // do not inherit ours.
    const bool ownShmChoice = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (ownShmChoice) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    if (ownShmChoice) qunsetenv("QT_XCB_NO_MITSHM");
    QApplication::setApplicationName(QStringLiteral("Quiltmere"));
    QApplication::setApplicationVersion(QStringLiteral(QM_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quiltmere"));
    const qm::CommandLine line = qm::ParseCommandLine(QApplication::arguments().mid(1), QDir::currentPath());
    if (line.action == qm::CommandLine::Action::Error) {
        std::fprintf(stderr, "quiltmere: %s\nTry 'quiltmere --help'.\n", line.error.toLocal8Bit().constData());
        return 2;
    }
    qm::InitImaging();
    auto* form = new TForm1(qm::QtDialogs());
    form->setAttribute(Qt::WA_DeleteOnClose);
    if (!form->isVisible()) form->show();
    if (!line.paths.isEmpty()) {
        // Once the window has its size, so the first picture is drawn for the viewer it gets.
        QTimer::singleShot(0, form, [form, paths = line.paths] { OpenStartChoice(*form, qm::ChooseStart(paths)); });
    }
    return app.exec();
}
