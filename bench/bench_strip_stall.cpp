// bench_strip_stall DIR [COUNT]
// The longest stall of the UI thread's event loop while the strip loads COUNT thumbnails
// (default 1,000): a 5 ms repeating timer records how late each tick comes, while the
// strip is filled and then paged down, a page each time everything in view is drawn,
// until COUNT entries have been in view. The same timer over an idle loop of the same
// length, in the same run, is the floor.
#include "StripBenchSupport.h"

#include <QScrollBar>
#include <QTimer>

using namespace stripbench;

namespace {

struct Lateness {
    std::vector<double> ms;
    std::vector<qint64> at;   // when each tick came, ns on the run's clock
    double Max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    // The ticks after the first one that came after `ns`, and that first one's lateness.
    Lateness After(qint64 ns, double* first) const
    {
        Lateness l;
        *first = 0;
        bool seenFirst = false;
        for (size_t i = 0; i < ms.size(); ++i) {
            if (at[i] <= ns) continue;
            if (!seenFirst) {
                seenFirst = true;
                *first = ms[i];
                continue;
            }
            l.ms.push_back(ms[i]);
            l.at.push_back(at[i]);
        }
        return l;
    }
    double Percentile(double p) const
    {
        if (ms.empty()) return 0;
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
    }
};

// Ticks a 5 ms timer while `work` runs the loop; collects how much later than due each came.
Lateness Measure(const std::function<void()>& work, QElapsedTimer& clock)
{
    Lateness late;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        late.ms.push_back(std::max(0.0, (now - last) / 1e6 - 5.0));
        late.at.push_back(now);
        last = now;
    });
    timer.start();
    work();
    timer.stop();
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
    WarmCache(dir);
    auto strip = MakeStrip(600);
    Spin([] { return true; }, 50);
    std::printf("# %s, strip %d loader threads, window height 600\n", qPrintable(dir), strip->LoaderThreads());

    QElapsedTimer wall;
    int seen = 0;
    qint64 filled = 0;
    const Lateness busy = Measure(
        [&] {
            strip->FillFromDirectory(dir);
            filled = wall.nsecsElapsed();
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
        },
        wall);
    const double seconds = wall.nsecsElapsed() / 1e9;
    QElapsedTimer idleClock;
    const Lateness idle = Measure(
        [&] {
            QElapsedTimer t;
            t.start();
            Spin([&] { return t.nsecsElapsed() / 1e9 >= std::min(seconds, 10.0); });
        },
        idleClock);
    // The first tick after the fill also carries the fill itself, which blocks by design
    // until the listing is read (bench_strip_fill measures it).
    double fillTick = 0;
    const Lateness loading = busy.After(filled, &fillTick);
    std::printf("%d thumbnails in view one after another in %.2f s (%.0f /s)\n", seen, seconds, seen / seconds);
    std::printf("%-26s %8s %8s %8s\n", "5 ms timer lateness, ms", "max", "p99", "p50");
    std::printf("fill of %d entries returned after %.2f ms\n", strip->ImageCount(), filled / 1e6);
    std::printf("%-26s %8.2f %8.2f %8.2f\n", "while loading", loading.Max(), loading.Percentile(0.99),
                loading.Percentile(0.5));
    std::printf("%-26s %8.2f\n", "the tick holding the fill", fillTick);
    std::printf("%-26s %8.2f %8.2f %8.2f\n", "idle loop", idle.Max(), idle.Percentile(0.99), idle.Percentile(0.5));
    return 0;
}
