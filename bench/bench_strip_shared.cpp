// bench_strip_shared DIR [RUNS]
// The strip with the desktop's shared thumbnail cache, on the pictures of DIR (1,000 photos
// for the figures in bench/README.md), median of RUNS (default 3), the page cache warm:
//   first start   an empty shared cache: Fill until the visible thumbnails are shown, then
//                 paging through the whole strip until every thumbnail is shown and written
//   second start  a new strip on the cache the first one left: Fill until the visible
//                 thumbnails are shown, and paging through until all of them are
//   no cache      the same second start with the shared cache switched off (every
//                 thumbnail decoded, as before the cache was used), side by side
#include "StripBenchSupport.h"
#include "platform/SharedThumbnails.h"

#include <QScrollBar>
#include <QTemporaryDir>

using namespace stripbench;

namespace {

bool Final(qm::ThumbState s)
{
    return s == qm::ThumbState::Loaded || s == qm::ThumbState::Broken || s == qm::ThumbState::TooLarge;
}

bool VisibleDone(const qm::ThumbStrip& strip)
{
    for (int i = strip.FirstVisible(); i <= strip.LastVisible(); ++i)
        if (!Final(strip.State(i))) return false;
    return true;
}

// Pages down through the whole strip, each page waited for; false on a time-out.
bool PageThrough(qm::ThumbStrip& strip)
{
    QScrollBar* bar = strip.verticalScrollBar();
    for (;;) {
        if (!Spin([&] { return VisibleDone(strip); })) return false;
        if (bar->value() >= bar->maximum()) return true;
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
    }
}

int FilesIn(const QString& folder) { return int(QDir(folder).entryList(QDir::Files).size()); }

struct Start {
    double visibleMs = 0;   // Fill until AllDisplayed
    double allMs = 0;       // Fill until every thumbnail is shown (and, first start, written)
};

Start Run(const QString& dir, const QString& largeFolder, int expectWritten)
{
    auto strip = MakeStrip(495);   // the window's strip at its design size
    bool displayed = false;
    QObject::connect(strip.get(), &qm::ThumbStrip::AllDisplayed, [&] { displayed = true; });
    Spin([] { return true; });
    Start s;
    QElapsedTimer t;
    t.start();
    strip->FillFromDirectory(dir);
    if (!Spin([&] { return displayed; })) {
        std::fprintf(stderr, "AllDisplayed never came\n");
        std::exit(1);
    }
    s.visibleMs = double(t.nsecsElapsed()) / 1e6;
    if (!PageThrough(*strip)) {
        std::fprintf(stderr, "paging through the strip timed out\n");
        std::exit(1);
    }
    if (expectWritten > 0 && !Spin([&] { return FilesIn(largeFolder) >= expectWritten; })) {
        std::fprintf(stderr, "only %d of %d entries were written\n", FilesIn(largeFolder), expectWritten);
        std::exit(1);
    }
    s.allMs = double(t.nsecsElapsed()) / 1e6;
    return s;
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [RUNS]\n", argv[0]);
        return 2;
    }
    auto app = StartApp(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int runs = ArgInt(argc, argv, 2, 3);
    QTemporaryDir cache;
    const QString root = cache.path() + QStringLiteral("/thumbnails");
    qm::SetSharedThumbnailRootOverride(root);
    const QString large = root + QStringLiteral("/large");
    const int n = int(qm::ListPictureFolder(dir).size());
    WarmFolder(dir);
    std::printf("# %d pictures in %s; %d runs, medians in ms; strip 175 x 495, %d loader threads\n", n, qPrintable(dir),
                runs, MakeStrip(495)->LoaderThreads());

    std::vector<double> firstVisible, firstAll, secondVisible, secondAll, offVisible, offAll;
    for (int r = 0; r < runs; ++r) {
        QDir(root).removeRecursively();
        qm::SetSharedThumbnailsEnabled(true);
        const Start first = Run(dir, large, n);
        const Start second = Run(dir, large, 0);
        qm::SetSharedThumbnailsEnabled(false);
        const Start off = Run(dir, large, 0);
        qm::SetSharedThumbnailsEnabled(true);
        std::printf("run %d: first %.1f / %.1f, second %.1f / %.1f, no cache %.1f / %.1f (visible / all)\n", r + 1,
                    first.visibleMs, first.allMs, second.visibleMs, second.allMs, off.visibleMs, off.allMs);
        std::fflush(stdout);
        firstVisible.push_back(first.visibleMs);
        firstAll.push_back(first.allMs);
        secondVisible.push_back(second.visibleMs);
        secondAll.push_back(second.allMs);
        offVisible.push_back(off.visibleMs);
        offAll.push_back(off.allMs);
    }
    std::printf("%-44s %10s %12s\n", "# row", "visible ms", "all ms");
    std::printf("%-44s %10.1f %12.1f\n", "first start (empty cache, writes all)", Median(firstVisible),
                Median(firstAll));
    std::printf("%-44s %10.1f %12.1f\n", "second start (shared cache)", Median(secondVisible), Median(secondAll));
    std::printf("%-44s %10.1f %12.1f\n", "second start, shared cache off", Median(offVisible), Median(offAll));
    std::printf("# entries written: %d in large/\n", FilesIn(large));
    const double ov = Median(offVisible), oa = Median(offAll);
    if (ov > 0 && oa > 0)
        std::printf("# second start / cache off: visible %.2f, all %.2f\n", Median(secondVisible) / ov,
                    Median(secondAll) / oa);
    return 0;
}
