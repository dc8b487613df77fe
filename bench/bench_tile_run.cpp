// bench_tile_run DIR PEERS_SCRIPT [RUNS] [SHEET.png] [options]
// The real tile run offscreen at the window's default layout (6 columns, 240 x 190, padding
// 2): from the start of the run to its completion, on the pictures of DIR,
// median of RUNS (default 3), each first render with an empty decode cache (the page cache
// warm). Per run: the event loop's worst stall (a 5 ms timer recording its lateness), the
// process's peak resident memory during the run (VmHWM, reset first) and the canvas's size. Then the live re-layouts with the
// pictures decoded (a column more, a padding more, a tile 20 narrower, as the spinners make
// them), and the decode floor in the same run (djpeg at the scale our decode uses, one
// process per core of this process's affinity), then the peers of PEERS_SCRIPT (montage,
// vipsthumbnail and the djpeg floor; "-" skips them) and the ratios.
//   --grid WxH    the vertical grid at that viewer extent instead (floor: djpeg -scale 1/4)
//   --no-relayout skip the re-layouts
//   --interleave  a floor run after each first render instead of all of them after the
//                 re-layouts, so that a change in the machine's other load hits both alike
//   --floor-dir D the decode floor over the JPEGs of D instead of DIR's (a raw folder's
//                 previews, taken out of the raw files beforehand)
//   --shared MODE the desktop's shared thumbnail cache for the first renders: cold (empty,
//                 the default), warm (an entry for every picture, as the strip writes them),
//                 off (not used at all), or all (off and cold interleaved, then warm), each
//                 with its own rows and its ratio to the decode floor
// SHEET.png, when given (not "-"), receives the last picture so that it can be looked at.
#include "bench/BenchHost.h"
#include "bench/kit/Args.h"
#include "bench/kit/Clocks.h"
#include "bench/kit/Corpus.h"
#include "bench/kit/EventLoop.h"
#include "bench/kit/Figures.h"
#include "bench/kit/Memory.h"
#include "bench/kit/Shell.h"
#include "platform/Cores.h"
#include "platform/ImageIO.h"
#include "platform/SharedThumbnails.h"
#include "render/DecodePool.h"
#include "render/DecodedCache.h"
#include "widgets/ThumbLoader.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

using benchkit::BenchHost;
using benchkit::Median;
using benchkit::ResetPeak;
using benchkit::ShellQuote;
using benchkit::Spin;
using benchkit::StatusKb;
using benchkit::TimeShell;
using benchkit::Worst;

struct RunFigures {
    double seconds = 0;
    int drawn = 0;
    double worstStallMs = 0, p99StallMs = 0;
    double peakMiB = 0;   // the process's peak resident memory during the run
    double endMiB = 0;    // resident at the run's end
    double canvasMiB = 0;
    double firstDrawMs = 0, lastDrawMs = 0;   // after the click
    double cpuSeconds = 0;                    // the process's user + system time
};

}   // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int k = 1; k < argc; ++k) args << QString::fromLocal8Bit(argv[k]);
    QSize grid;
    bool relayout = true;
    bool interleave = false;
    QString sharedMode = QStringLiteral("cold");
    QString floorDir;
    QStringList positional;
    for (int k = 0; k < args.size(); ++k) {
        if (args[k] == QLatin1String("--grid") && k + 1 < args.size()) {
            grid = benchkit::ParseBox(args[++k], QSize());
        } else if (args[k] == QLatin1String("--shared") && k + 1 < args.size()) {
            sharedMode = args[++k];
        } else if (args[k] == QLatin1String("--floor-dir") && k + 1 < args.size()) {
            floorDir = args[++k];
        } else if (args[k] == QLatin1String("--no-relayout")) {
            relayout = false;
        } else if (args[k] == QLatin1String("--interleave")) {
            interleave = true;
        } else {
            positional << args[k];
        }
    }
    if (positional.size() < 2) {
        std::fprintf(stderr,
                     "usage: %s DIR PEERS_SCRIPT|- [RUNS] [SHEET.png|-] [--grid WxH] [--no-relayout] [--interleave]\n",
                     argv[0]);
        return 2;
    }
    benchkit::UseOffscreenUnlessSet();
    const benchkit::PrivateHome home;   // the strip reads and writes the desktop's thumbnail cache under it
    QApplication app(argc, argv);
    qm::InitImaging();
    // The shared thumbnail cache lives in the private home too, whatever XDG_CACHE_HOME says.
    const QString sharedRoot = home.SharedThumbnailRoot();
    qm::SetSharedThumbnailRootOverride(sharedRoot);
    if (!QStringList{"cold", "warm", "off", "all"}.contains(sharedMode)) {
        std::fprintf(stderr, "--shared cold|warm|off|all\n");
        return 2;
    }

    const QString dir = positional[0];
    const QString peers = positional[1];
    const int runs = positional.size() > 2 ? std::max(1, positional[2].toInt()) : 3;
    const QString sheet = positional.size() > 3 && positional[3] != QLatin1String("-") ? positional[3] : QString();
    const bool isGrid = grid.isValid() && !grid.isEmpty();
    const char* ours = isGrid ? "quiltmere-grid" : "quiltmere-tile";

    auto host = std::make_unique<BenchHost>();
    if (isGrid) {
        host->window.resize(grid.width() + 700, grid.height() + 500);
        host->window.show();
    }
    bool displayed = false;
    QObject::connect(host->strip, &qm::ThumbStrip::AllDisplayed, [&] { displayed = true; });
    host->strip->FillFromDirectory(dir);
    const int n = host->strip->ImageCount();
    if (n == 0) {
        std::fprintf(stderr, "no pictures in %s\n", qPrintable(dir));
        return 1;
    }
    // Let the strip's own loading settle so that it does not share the cores with the run.
    Spin([&] { return displayed; }, 60000);
    benchkit::WarmFiles(host->Files());

    std::printf("# %s: %d pictures in %s, %d usable cores (pool of %d), %d runs\n", isGrid ? "grid" : "tile", n,
                qPrintable(dir), qm::UsableCores(), host->services->Pool().Threads(), runs);

    benchkit::StallMeter stall;
    int drawn = 0;
    QElapsedTimer runClock;
    double firstDrawMs = 0, lastDrawMs = 0;
    host->onCellDrawn = [&](int) {
        lastDrawMs = double(runClock.nsecsElapsed()) / 1e6;
        if (drawn++ == 0) firstDrawMs = lastDrawMs;
    };
    // Runs `start` and turns the loop until the run's completion.
    auto timedRun = [&](const std::function<void()>& start) {
        RunFigures r;
        drawn = 0;
        const bool peakOk = ResetPeak();
        stall.Start();
        QElapsedTimer& t = runClock;
        const double cpu0 = benchkit::ProcessCpuSeconds();
        t.start();
        start();
        const bool ended = Spin([&] { return host->Idle(); });
        r.seconds = double(t.nsecsElapsed()) / 1e9;
        r.cpuSeconds = benchkit::ProcessCpuSeconds() - cpu0;
        stall.Stop();
        if (!ended) {
            std::fprintf(stderr, "the run did not end\n");
            std::exit(1);
        }
        r.drawn = drawn;
        r.firstDrawMs = firstDrawMs;
        r.lastDrawMs = lastDrawMs;
        r.worstStallMs = stall.WorstMs();
        r.p99StallMs = stall.PercentileMs(0.99);
        r.canvasMiB = double(host->view->IEBitmap().ByteSize()) / (1 << 20);
        if (peakOk) r.peakMiB = double(StatusKb("VmHWM:")) / 1024;
        r.endMiB = double(StatusKb("VmRSS:")) / 1024;
        return r;
    };
    auto startFirst = [&] {
        if (isGrid) {
            // The extent the grid reads: a picture of WxH at zoom 100 in a larger viewer.
            qm::ImageView& view = *host->view;
            view.IEBitmap().Allocate(grid.width(), grid.height());
            view.SetZoom(100);
            view.Update();
            if (view.ExtentX() != grid.width() || view.ExtentY() != grid.height()) {
                std::fprintf(stderr, "extent %d x %d, not %d x %d\n", view.ExtentX(), view.ExtentY(), grid.width(),
                             grid.height());
                std::exit(1);
            }
            host->StartGrid();
        } else {
            host->StartTile();
        }
    };

    std::printf("%-24s %4s %8s %8s %6s %10s %9s %11s %9s %8s %11s %13s\n", "# row", "run", "wall s", "cpu s", "drawn",
                "pictures/s", "stall ms", "p99 stall", "peak MiB", "end MiB", "canvas MiB", "draws from ms");
    auto print = [](const char* name, int run, const RunFigures& r) {
        std::printf("%-24s %4d %8.3f %8.2f %6d %10.1f %9.1f %11.1f %9.1f %8.1f %11.1f %6.0f-%-6.0f\n", name, run,
                    r.seconds, r.cpuSeconds, r.drawn, r.seconds > 0 ? r.drawn / r.seconds : 0, r.worstStallMs,
                    r.p99StallMs, r.peakMiB, r.endMiB, r.canvasMiB, r.firstDrawMs, r.lastDrawMs);
        std::fflush(stdout);
    };
    // An entry in the shared cache for every picture, as the strip writes them.
    auto fillShared = [&] {
        QStringList files;
        for (int k = 0; k < n; ++k) files << host->strip->ImageFileName(k);
        QtConcurrent::blockingMap(files, [](const QString& path) {
            qm::ThumbJob job;
            job.path = path;
            job.sharedFolder = qm::SharedFolderFor(job.box);
            qm::SharedThumbWrite write;
            qm::MakeStripThumbnail(job, &write);
            write.Run();
        });
    };
    std::vector<QString> modes;
    if (sharedMode == QLatin1String("all"))
        modes = {QStringLiteral("off"), QStringLiteral("cold"), QStringLiteral("warm")};
    else modes = {sharedMode};
    std::map<QString, std::vector<RunFigures>> byMode;
    auto firstRun = [&](const QString& mode, int r) {
        qm::SetSharedThumbnailsEnabled(mode != QLatin1String("off"));
        if (mode == QLatin1String("cold")) QDir(sharedRoot).removeRecursively();
        host->services->Cache().Clear();
        byMode[mode].push_back(timedRun(startFirst));
        const QByteArray name = modes.size() > 1 ? QByteArray(ours) + "-" + mode.toLatin1() : QByteArray(ours);
        print(name.constData(), r + 1, byMode[mode].back());
    };
    // The decode floor at the scale our decode shrinks to, one process per usable core.
    const QString scale = isGrid ? QStringLiteral("1/4") : QStringLiteral("1/8");
    const QString floorCmd = QStringLiteral("find %1 -maxdepth 1 -type f -iname '*.jp*g' -print0 | "
                                            "xargs -0 -P \"$(nproc)\" -n 1 djpeg -scale %2 -outfile /dev/null")
                                 .arg(ShellQuote(floorDir.isEmpty() ? dir : floorDir), scale);
    std::vector<double> floors, floorCpus;
    // A folder without JPEGs has no floor (djpeg, given no file, fails on an empty input).
    const bool floorHasJpegs = !benchkit::JpegsIn(floorDir.isEmpty() ? dir : floorDir).isEmpty();
    auto floorRun = [&](int r) {
        if (!floorHasJpegs) return false;
        double cpu = 0;
        const double s = TimeShell(floorCmd, &cpu);
        if (s < 0) return false;
        floors.push_back(s);
        floorCpus.push_back(cpu);
        std::printf("%-24s %4d %8.3f %8.2f\n", "floor-djpeg-par (ours)", r + 1, s, cpu);
        std::fflush(stdout);
        return true;
    };
    const bool warmOnly = modes.size() == 1 && modes[0] == QLatin1String("warm");
    if (warmOnly) fillShared();
    for (int r = 0; r < runs; ++r) {
        for (const QString& mode : modes)
            if (mode != QLatin1String("warm") || warmOnly) firstRun(mode, r);
        if (interleave) floorRun(r);
    }
    if (!warmOnly && std::find(modes.begin(), modes.end(), QStringLiteral("warm")) != modes.end()) {
        fillShared();
        for (int r = 0; r < runs; ++r) firstRun(QStringLiteral("warm"), r);
    }
    qm::SetSharedThumbnailsEnabled(true);
    const std::vector<RunFigures> firsts = byMode[modes.front()];
    auto medianOf = [](const std::vector<RunFigures>& v, double RunFigures::*field) {
        std::vector<double> x;
        for (const RunFigures& r : v) x.push_back(r.*field);
        return Median(x);
    };
    auto worstOf = [](const std::vector<RunFigures>& v, double RunFigures::*field) {
        std::vector<double> x;
        for (const RunFigures& r : v) x.push_back(r.*field);
        return Worst(x);
    };
    const double first = medianOf(firsts, &RunFigures::seconds);
    std::printf("%-24s median wall %.3f s, %.1f pictures/s; worst stall %.1f ms; peak resident %.1f MiB, of which "
                "the canvas %.1f MiB; cache %.1f MiB in %zu entries\n",
                ours, first, n / first, worstOf(firsts, &RunFigures::worstStallMs),
                worstOf(firsts, &RunFigures::peakMiB), firsts.back().canvasMiB,
                double(host->services->Cache().Statistics().bytes) / (1 << 20),
                host->services->Cache().Statistics().entries);
    if (!host->errors.isEmpty()) std::printf("# errors: %s\n", qPrintable(host->errors.join(QStringLiteral("; "))));
    // What stays once the sheet is done and the pool has been quiet a while (it gives its
    // threads' memory back after 1.5 s): the base, the canvas and the decode cache.
    {
        benchkit::SpinFor(3000);
        std::printf("%-24s resident %.1f MiB 3 s after the run (pool trims: %d)\n", ours,
                    double(StatusKb("VmRSS:")) / 1024, host->services->Pool().Trims());
    }

    struct Relayout {
        const char* name;
        std::function<void()> start;   // as the spinner's click makes it
        std::function<void()> undo;
    };
    qm::SheetSettings& layout = host->settings;
    const std::vector<Relayout> relayouts = {
        {"relayout-columns",
         [&] {
             ++layout.columns;
             host->StartTile();
         },
         [&] { layout.columns = 6; }},
        {"relayout-padding",
         [&] {
             ++layout.padding;
             host->StartTile();
         },
         [&] { layout.padding = 2; }},
        {"relayout-narrower",
         [&] {
             layout.width -= 20;
             host->StartTile();
         },
         [&] { layout.width = 240; }},
    };
    std::map<std::string, double> relayoutMedians;
    if (relayout && !isGrid) {
        for (const Relayout& rl : relayouts) {
            std::vector<RunFigures> v;
            for (int r = 0; r < runs; ++r) {
                v.push_back(timedRun(rl.start));
                print(rl.name, r + 1, v.back());
                rl.undo();
                Spin([&] { return true; });
            }
            const double m = medianOf(v, &RunFigures::seconds);
            relayoutMedians[rl.name] = m;
            std::printf("%-24s median wall %.3f s, %.1f pictures/s; %.3f x the first render\n", rl.name, m, n / m,
                        m / first);
        }
    }
    if (!sheet.isEmpty()) host->view->IEBitmap().ToImage().save(sheet);
    host.reset();

    if (!interleave)
        for (int r = 0; r < runs; ++r)
            if (!floorRun(r)) break;
    const double floor = Median(floors);
    if (floor > 0) {
        std::printf("%-24s median wall %.3f s, %.1f pictures/s, CPU %.2f s (djpeg -scale %s, %d processes)\n",
                    "floor-djpeg-par (ours)", floor, n / floor, Median(floorCpus), qPrintable(scale),
                    qm::UsableCores());
        std::printf("# %s first render / decode floor: %.2f\n", ours, first / floor);
        // CPU seconds say less about the machine's other work than wall seconds do.
        std::printf("# %s first render CPU / decode floor CPU: %.2f\n", ours,
                    medianOf(firsts, &RunFigures::cpuSeconds) / Median(floorCpus));
        if (modes.size() > 1)
            for (const QString& mode : modes)
                std::printf("# %s-%s first render / decode floor: %.2f (median wall %.3f s)\n", ours, qPrintable(mode),
                            medianOf(byMode[mode], &RunFigures::seconds) / floor,
                            medianOf(byMode[mode], &RunFigures::seconds));
        if (byMode.count(QStringLiteral("off")) && byMode.count(QStringLiteral("cold")))
            std::printf("# cold / off: %.3f\n",
                        medianOf(byMode[QStringLiteral("cold")], &RunFigures::seconds) /
                            medianOf(byMode[QStringLiteral("off")], &RunFigures::seconds));
    }

    std::map<QString, double> medians;
    if (peers != QLatin1String("-") && !isGrid) {
        QTemporaryDir out;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RUNS"), QString::number(runs));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("bash"), {peers, dir, out.path()});
        p.waitForFinished(-1);
        const QString text = QString::fromLocal8Bit(p.readAllStandardOutput());
        std::printf("%s", qPrintable(text));
        const QRegularExpression median(QStringLiteral("^(\\S+)\\s+median wall ([0-9.]+) s"),
                                        QRegularExpression::MultilineOption);
        for (auto it = median.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            medians[m.captured(1)] = m.captured(2).toDouble();
        }
        std::printf("# ratios: our first render / peer wall (below 1: we are faster)\n");
        for (const auto& [name, wall] : medians)
            if (wall > 0) benchkit::PrintRatioRow(qPrintable(name), first, wall);
    }
    return 0;
}
