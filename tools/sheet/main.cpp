// quiltmere-sheet: contact sheets from the command line, on the window's engine. No window:
// the offscreen platform gives the fonts without a display.
#include "platform/FileNames.h"
#include "platform/ImageIO.h"
#include "platform/LibraryMessages.h"
#include "platform/Threads.h"
#include "tools/sheet/Phases.h"
#include "tools/sheet/SheetTool.h"

#include <QGuiApplication>
#include <cstdio>
#include <thread>

namespace {

// The tool prints its own errors only; Qt's notes (a missing runtime folder under the offscreen
// platform) would read as if something went wrong.
void QuietQt(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "quiltmere-sheet: %s\n", qPrintable(message));
}

}   // namespace

int main(int argc, char** argv)
{
    qm::sheet::MarkPhase("loaded");   // the libraries are mapped and linked
    // Arguments as the file system's bytes (a name need not be UTF-8), and none of them
    // taken by Qt as its own options.
    QStringList args;
    for (int k = 1; k < argc; ++k) args << qm::DecodeFileName(QByteArray(argv[k]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietQt);
    // The libraries' words about a file come out in the tool's own line for it.
    qm::RouteLibraryMessages();
    qm::HoldLibraryMessages(true);
    // libvips' start (loading its modules) takes tens of milliseconds, as long as a few cells:
    // it runs beside the tool's own start and its first cells, most of which never need it.
    // Whatever does use libvips waits for it in InitImaging.
    std::thread imaging;
    if (!qm::TryStartThread(
            imaging, [] { qm::InitImaging(); }, "qm-init"))
        qm::InitImaging();
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    const int code = qm::sheet::RunSheetTool(args, stdout, stderr);
    if (imaging.joinable()) imaging.join();
    qm::sheet::MarkPhase("end");
    return code;
}
