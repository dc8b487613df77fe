// bench_window_tile DIR [RUNS] [--second-visit]
// The tile sheet through the real window (offscreen), as a user makes it: the strip filled
// from DIR, the Tile button, then the Columns, Padding and Width arrows one step each (live
// re-layouts of the decoded photos). Everything the window does per cell counts: its status
// panels, progress bar and viewer paints, which a host without a window leaves out
// (bench_tile_run). Each first render starts in a new window (empty decode cache) with the
// desktop's shared thumbnail cache emptied. Prints per run the wall seconds from the click to
// the run's end, the event loop's worst stall (a 5 ms timer's lateness) and the medians.
// --second-visit: each run's first render is made twice, taking turns, once without writing
// the desktop's thumbnail entries (as before the runs wrote them) and once writing them; then
// a restart (a new window, empty decode cache) renders again from those entries, and the djpeg
// floor is timed; the medians are put against the floor.
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "bench/kit/Args.h"
#include "bench/kit/EventLoop.h"
#include "bench/kit/Figures.h"
#include "bench/kit/Shell.h"
#include "platform/ImageIO.h"
#include "platform/SharedThumbnails.h"
#include "render/DecodedCache.h"
#include "render/RunServices.h"
#include "render/WorkerThread.h"
#include "widgets/ThumbStrip.h"
#include "widgets/UpDown.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using benchkit::Median;
using benchkit::Spin;

// Ended runs delete themselves later: that is taken as it comes, so that they are gone.
bool NoRuns()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return qm::TWorkerThread::Alive().empty();
}

struct Figures {
    double seconds = 0, worstStallMs = 0;
    double firstDrawMs = -1, lastDrawMs = -1;   // since the click
};

// Set by the window's cell hook: when the current run's cells were drawn.
benchkit::StallMeter* g_runMeter = nullptr;
Figures* g_current = nullptr;

// The lateness of a 5 ms timer while `start` runs and the run it started ends.
Figures Timed(const std::function<void()>& start)
{
    benchkit::StallMeter meter;
    Figures f;
    meter.Start();
    g_runMeter = &meter;
    g_current = &f;
    start();
    Spin(NoRuns, 600000);
    g_current = nullptr;
    f.seconds = double(meter.ElapsedNs()) / 1e9;
    meter.Stop();
    f.worstStallMs = meter.WorstMs();
    return f;
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [RUNS] [--second-visit]\n", argv[0]);
        return 2;
    }
    benchkit::UseOffscreenUnlessSet();
    const benchkit::PrivateHome home;   // the window's settings and the desktop's thumbnail cache
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quiltmere"));
    qm::InitImaging();
    const QString sharedRoot = home.SharedThumbnailRoot();
    qm::SetSharedThumbnailRootOverride(sharedRoot);
    const QString dir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const int runs = benchkit::ArgInt(argc, argv, 2, 3);
    const bool secondVisit = argc > 3 && QLatin1String(argv[3]) == QLatin1String("--second-visit");

    struct Step {
        const char* name;
        std::function<void(TForm1&)> start, undo;
    };
    const std::vector<Step> relayouts = {
        {"window-relayout-columns", [](TForm1& f) { f.UpDown1->StepUp(); }, [](TForm1& f) { f.UpDown1->StepDown(); }},
        {"window-relayout-padding", [](TForm1& f) { f.UpDown4->StepUp(); }, [](TForm1& f) { f.UpDown4->StepDown(); }},
        {"window-relayout-narrower", [](TForm1& f) { f.UpDown2->StepDown(); }, [](TForm1& f) { f.UpDown2->StepUp(); }},
    };
    std::vector<double> first, firstStall, second, floors, firstNoWrites;
    std::vector<std::vector<double>> relayout(relayouts.size()), relayoutStall(relayouts.size());
    int pictures = 0;
    std::printf("# tile sheet through the window: %s, %d runs\n", qPrintable(dir), runs);
    std::printf("# %-26s %4s %8s %9s %14s\n", "row", "run", "wall s", "stall ms", "draws from ms");
    for (int r = 0; r < runs; ++r) {
        auto form = std::make_unique<TForm1>(qm::QtDialogs());
        form->show();
        form->Loop1->setChecked(false);
        form->OnCellDrawn = [](int) {
            if (!g_current) return;
            g_current->lastDrawMs = double(g_runMeter->ElapsedNs()) / 1e6;
            if (g_current->firstDrawMs < 0) g_current->firstDrawMs = g_current->lastDrawMs;
        };
        bool displayed = false;
        QObject::connect(form->ImageEnMView1, &qm::ThumbStrip::AllDisplayed, [&] { displayed = true; });
        form->ImageEnMView1->FillFromDirectory(dir);
        pictures = form->ImageEnMView1->ImageCount();
        if (pictures == 0 || !Spin([&] { return displayed; })) {
            std::fprintf(stderr, "no pictures in %s\n", qPrintable(dir));
            return 1;
        }
        QDir(sharedRoot).removeRecursively();   // the cells decode their photos
        if (secondVisit) {
            form->Services().Cache().SetWritesShared(false);
            const Figures n = Timed([&] { form->Tile2Click(); });
            firstNoWrites.push_back(n.seconds);
            std::printf("  %-26s %4d %8.3f %9.1f %6.0f-%.0f\n", "window-tile-no-writes", r + 1, n.seconds,
                        n.worstStallMs, n.firstDrawMs, n.lastDrawMs);
            form->Services().Cache().Clear();
            QDir(sharedRoot).removeRecursively();
            form->Services().Cache().SetWritesShared(true);
        }
        const Figures f = Timed([&] { form->Tile2Click(); });
        first.push_back(f.seconds);
        firstStall.push_back(f.worstStallMs);
        std::printf("  %-26s %4d %8.3f %9.1f %6.0f-%.0f\n", "window-tile", r + 1, f.seconds, f.worstStallMs,
                    f.firstDrawMs, f.lastDrawMs);
        for (size_t k = 0; k < relayouts.size(); ++k) {
            const Figures g = Timed([&] { relayouts[k].start(*form); });
            relayout[k].push_back(g.seconds);
            relayoutStall[k].push_back(g.worstStallMs);
            std::printf("  %-26s %4d %8.3f %9.1f %6.0f-%.0f\n", relayouts[k].name, r + 1, g.seconds, g.worstStallMs,
                        g.firstDrawMs, g.lastDrawMs);
            Timed([&] { relayouts[k].undo(*form); });
        }
        form->close();
        if (!secondVisit) continue;
        // A restart: a new window with an empty decode cache, the desktop's cache as the
        // first visit left it; then the decode floor.
        form = std::make_unique<TForm1>(qm::QtDialogs());
        form->show();
        form->Loop1->setChecked(false);
        displayed = false;
        QObject::connect(form->ImageEnMView1, &qm::ThumbStrip::AllDisplayed, [&] { displayed = true; });
        form->ImageEnMView1->FillFromDirectory(dir);
        if (!Spin([&] { return displayed; })) return 1;
        const Figures s = Timed([&] { form->Tile2Click(); });
        second.push_back(s.seconds);
        std::printf("  %-26s %4d %8.3f %9.1f %6.0f-%.0f\n", "window-tile-second-visit", r + 1, s.seconds,
                    s.worstStallMs, s.firstDrawMs, s.lastDrawMs);
        form->close();
        const double fl =
            benchkit::TimeShell(QStringLiteral("find %1 -maxdepth 1 -type f -iname '*.jp*g' -print0 | "
                                               "xargs -0 -P \"$(nproc)\" -n 1 djpeg -scale 1/8 -outfile /dev/null")
                                    .arg(benchkit::ShellQuote(dir)));
        floors.push_back(fl);
        std::printf("  %-26s %4d %8.3f\n", "floor-djpeg-par", r + 1, fl);
    }
    const double m = Median(first);
    if (secondVisit) {
        const double fl = Median(floors), sv = Median(second);
        std::printf("%-28s median wall %.3f s; %.3f x the floor; the first render %.3f x the floor\n",
                    "window-tile-second-visit", sv, sv / fl, m / fl);
        std::printf("%-28s median wall %.3f s (djpeg -scale 1/8, one process per core)\n", "floor-djpeg-par", fl);
        std::printf("%-28s median wall %.3f s; writing the entries takes the first render to %.3f x\n",
                    "window-tile-no-writes", Median(firstNoWrites), m / Median(firstNoWrites));
    }
    std::printf("%-28s median wall %.3f s, %.1f pictures/s; worst stall %.1f ms\n", "window-tile", m, pictures / m,
                benchkit::Worst(firstStall));
    for (size_t k = 0; k < relayouts.size(); ++k) {
        const double mk = Median(relayout[k]);
        std::printf("%-28s median wall %.3f s; %.3f x the first render; worst stall %.1f ms\n", relayouts[k].name, mk,
                    mk / m, benchkit::Worst(relayoutStall[k]));
    }
    return 0;
}
