// quiltmere-sheet: contact sheets from the command line, on the window's engine. No window:
// the offscreen platform gives the fonts without a display.
#include "platform/FileNames.h"
#include "platform/ImageIO.h"
#include "platform/LibraryMessages.h"
#include "tools/sheet/SheetTool.h"

#include <QGuiApplication>
#include <cstdio>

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
    // Arguments as the file system's bytes (a name need not be UTF-8), and none of them
    // taken by Qt as its own options.
    QStringList args;
    for (int k = 1; k < argc; ++k) args << qm::DecodeFileName(QByteArray(argv[k]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietQt);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    qm::InitImaging();
    // The libraries' words about a file come out in the tool's own line for it.
    qm::HoldLibraryMessages(true);
    return qm::sheet::RunSheetTool(args, stdout, stderr);
}
