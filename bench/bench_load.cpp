// bench_load [COUNT] [DIR]
// A strip and a viewer, as the window has them, on a folder of COUNT pictures (default
// 20,000; hard links of four small generated JPEGs, made in DIR or a temporary folder): fill,
// scroll the strip from end to end, a grid run and tile runs at the default layout and at a
// small one that fits the canvas budget. For each phase: wall time, the UI thread's worst
// stall (a 5 ms repeating timer records how late each tick comes; an idle stretch of the same
// loop in the same run is the floor) and the peak resident memory of the phase (VmHWM reset
// through clear_refs).
#include "bench/BenchHost.h"
#include "bench/kit/EventLoop.h"
#include "bench/kit/Memory.h"
#include "platform/Cores.h"
#include "platform/ImageIO.h"
#include "platform/PictureFormats.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

using benchkit::BenchHost;
using benchkit::ResetPeak;
using benchkit::Spin;
using benchkit::StallMeter;

void Report(const char* phase, double seconds, const StallMeter& meter, const QString& note = QString())
{
    std::printf("%-28s %8.2f s   worst stall %7.1f ms   peak RSS %7.1f MB   %s\n", phase, seconds, meter.WorstMs(),
                benchkit::PeakMiB(), qPrintable(note));
    std::fflush(stdout);
}

}   // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    benchkit::UseOffscreenUnlessSet();
    const benchkit::PrivateHome home;   // the strip reads and writes the desktop's thumbnail cache under it
    QApplication app(argc, argv);
    qm::InitImaging();

    QTemporaryDir scratch;
    const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : scratch.filePath(QStringLiteral("pictures"));
    QDir().mkpath(dir);
    QStringList sources;
    for (int k = 0; k < 4; ++k) {
        QImage image(640, 480, QImage::Format_RGB888);
        image.fill(QColor::fromHsv(k * 90, 200, 220));
        const QString path = QDir(dir).filePath(QStringLiteral("source%1.jpg").arg(k));
        image.save(path, "JPEG", 85);
        sources << path;
    }
    for (int k = 4; k < count; ++k) {
        const QByteArray link =
            QFile::encodeName(QDir(dir).filePath(QStringLiteral("p%1.jpg").arg(k, 6, 10, QLatin1Char('0'))));
        if (::link(QFile::encodeName(sources[k % 4]).constData(), link.constData()) != 0 && errno != EEXIST) {
            std::perror("link");
            return 1;
        }
    }

    auto host = std::make_unique<BenchHost>();
    host->window.show();
    StallMeter idle;
    idle.Start();
    benchkit::SpinFor(1000);
    std::printf("# %d pictures, %d cores; idle loop's worst lateness (floor) %.1f ms\n", count, qm::UsableCores(),
                idle.WorstMs());
    idle.Stop();

    StallMeter meter;
    int displayed = 0;
    QObject::connect(host->strip, &qm::ThumbStrip::AllDisplayed, [&] { ++displayed; });
    QElapsedTimer t;

    ResetPeak();
    meter.Start();
    t.start();
    host->strip->FillFromDirectory(dir);
    Spin([&] { return displayed >= 1; });
    Report("fill", t.nsecsElapsed() / 1e9, meter, QStringLiteral("%1 entries").arg(host->strip->ImageCount()));

    // End to end in 200 jumps, each waiting for what came into view to be drawn.
    ResetPeak();
    meter.Start();
    t.start();
    QScrollBar* bar = host->strip->verticalScrollBar();
    for (int step = 1; step <= 200; ++step) {
        const int before = displayed;
        bar->setValue(int(qint64(bar->maximum()) * step / 200));
        Spin([&] { return displayed > before; }, 30000);
    }
    Report("scroll end to end", t.nsecsElapsed() / 1e9, meter,
           QStringLiteral("cache %1 MB").arg(host->strip->CacheBytes() / 1048576.0, 0, 'f', 1));

    struct Run {
        const char* name;
        std::function<void()> start;
    };
    const Run runs[] = {
        {"grid run", [&] { host->StartGrid(); }},
        {"tile run, 240 x 190", [&] { host->StartTile(); }},
        {"tile run, 40 x 30",
         [&] {
             host->settings.width = 40;
             host->settings.height = 30;
             host->StartTile();
         }},
    };
    // The window shows the first picture after a fill: the grid's cells follow its extent.
    host->view->IEBitmap().Allocate(host->view->ClientWidth(), host->view->ClientHeight());
    host->view->ImageChanged();
    for (const Run& run : runs) {
        host->errors.clear();
        int drawn = 0;
        host->onCellDrawn = [&](int) { ++drawn; };
        ResetPeak();
        meter.Start();
        t.start();
        run.start();
        Spin([&] { return host->Idle(); });
        const qm::Bitmap& canvas = host->view->IEBitmap();
        Report(run.name, t.nsecsElapsed() / 1e9, meter,
               QStringLiteral("%1 drawn, canvas %2 x %3%4")
                   .arg(drawn)
                   .arg(canvas.Width())
                   .arg(canvas.Height())
                   .arg(host->errors.isEmpty()
                            ? QString()
                            : QStringLiteral(", ended with \"%1\"").arg(host->errors.join(QStringLiteral("; ")))));
    }

    ResetPeak();
    meter.Start();
    t.start();
    host->window.close();
    host.reset();
    Report("close", t.nsecsElapsed() / 1e9, meter);
    return 0;
}
