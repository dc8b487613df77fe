// bench_strip_stall DIR [COUNT]
// The longest stall of the UI thread's event loop while the strip loads COUNT thumbnails
// (default 1,000): a 5 ms repeating timer records how late each tick comes, while the
// strip is filled and then paged down, a page each time everything in view is drawn,
// until COUNT entries have been in view. The same timer over an idle loop of the same
// length, in the same run, is the floor.
#include "StripBenchSupport.h"

#include <QScrollBar>

using namespace stripbench;

namespace {

// The lateness of the ticks after the first one that came after `ns`, and that first one's.
std::vector<double> LatenessAfter(const std::vector<benchkit::StallMeter::Tick>& ticks, qint64 ns, double* first)
{
    std::vector<double> late;
    *first = 0;
    bool seenFirst = false;
    for (const auto& tick : ticks) {
        if (tick.atNs <= ns) continue;
        if (!seenFirst) {
            seenFirst = true;
            *first = tick.lateMs;
            continue;
        }
        late.push_back(tick.lateMs);
    }
    return late;
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [COUNT]\n", argv[0]);
        return 2;
    }
    auto app = StartApp(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int wanted = ArgInt(argc, argv, 2, 1000);
    WarmFolder(dir);
    auto strip = MakeStrip(600);
    Spin([] { return true; }, 50);
    std::printf("# %s, strip %d loader threads, window height 600\n", qPrintable(dir), strip->LoaderThreads());

    benchkit::StallMeter meter;
    int seen = 0;
    qint64 filled = 0;
    meter.Start();
    strip->FillFromDirectory(dir);
    filled = meter.ElapsedNs();
    const int count = std::min(wanted, strip->ImageCount());
    QScrollBar* bar = strip->verticalScrollBar();
    auto allFinal = [&] {
        for (int i = strip->FirstVisible(); i <= strip->LastVisible(); ++i) {
            const auto s = strip->State(i);
            if (s == qm::ThumbState::NotLoaded || s == qm::ThumbState::Loading) return false;
        }
        return true;
    };
    Spin([&] {
        if (!allFinal()) return false;
        seen = std::max(seen, strip->LastVisible() + 1);
        if (seen >= count || bar->value() >= bar->maximum()) return true;
        bar->setValue(bar->value() + bar->pageStep());
        return false;
    });
    meter.Stop();
    const double seconds = meter.ElapsedNs() / 1e9;
    // The first tick after the fill also carries the fill itself, which blocks by design
    // until the listing is read (bench_strip_fill measures it).
    double fillTick = 0;
    const std::vector<double> loading = LatenessAfter(meter.Ticks(), filled, &fillTick);
    meter.Start();
    benchkit::SpinFor(int(1000 * std::min(seconds, 10.0)));
    meter.Stop();
    std::printf("%d thumbnails in view one after another in %.2f s (%.0f /s)\n", seen, seconds, seen / seconds);
    std::printf("%-26s %8s %8s %8s\n", "5 ms timer lateness, ms", "max", "p99", "p50");
    std::printf("fill of %d entries returned after %.2f ms\n", strip->ImageCount(), filled / 1e6);
    std::printf("%-26s %8.2f %8.2f %8.2f\n", "while loading", benchkit::Worst(loading),
                benchkit::Percentile(loading, 0.99), benchkit::Percentile(loading, 0.5));
    std::printf("%-26s %8.2f\n", "the tick holding the fill", fillTick);
    std::printf("%-26s %8.2f %8.2f %8.2f\n", "idle loop", meter.WorstMs(), meter.PercentileMs(0.99),
                meter.PercentileMs(0.5));
    return 0;
}
