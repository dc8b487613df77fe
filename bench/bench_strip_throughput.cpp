// bench_strip_throughput DIR [THREADS] [RUNS]
// Thumbnails per second of the strip with THREADS loader threads (default: all cores), all
// entries in view at once, from FillFromDirectory until AllDisplayed; next to vipsthumbnail
// on the same files with THREADS parallel processes of one thread each (the libvips peer of
// peers/tile-sheet.sh), box 150 x 100. Runs alternate on a warm page cache.
#include "StripBenchSupport.h"

#include "platform/Cores.h"
#include "platform/StripLayout.h"

#include <QTemporaryDir>

using namespace stripbench;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [THREADS] [RUNS]\n", argv[0]);
        return 2;
    }
    auto app = StartApp(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int threads = ArgInt(argc, argv, 2, qm::UsableCores());
    const int runs = ArgInt(argc, argv, 3, 3);
    const auto entries = qm::ListPictureFolder(dir);
    const int n = int(entries.size());
    if (n == 0) {
        std::fprintf(stderr, "no pictures in %s\n", qPrintable(dir));
        return 1;
    }
    WarmFolder(dir);
    QTemporaryDir out;
    // The peer gets the very files the strip lists, in the same order.
    QFile list(out.filePath(QStringLiteral("files.txt")));
    if (!list.open(QIODevice::WriteOnly)) return 1;
    for (const auto& e : entries) list.write(e.path.toLocal8Bit() + '\n');
    list.close();
    const int perProcess = (n + threads - 1) / threads;
    const QString vips = QStringLiteral("rm -f %1/*.v; tr '\\n' '\\0' < %2 | VIPS_CONCURRENCY=1 xargs -0 -P %3 -n %4 "
                                        "vipsthumbnail --size 150x100 -o %1/%s.v")
                             .arg(ShellQuote(out.path()), ShellQuote(list.fileName()))
                             .arg(threads)
                             .arg(perProcess);

    qm::StripMetrics m;
    m.textHeight = QFontMetrics(QApplication::font()).height() + 4;
    auto strip = MakeStrip(qm::StripContentHeight(m, n) + 10);   // every entry in view
    strip->SetLoaderThreads(threads);
    strip->SetCacheBudget(qint64(n) * 150 * 100 * 4 * 2);
    bool displayed = false;
    QObject::connect(strip.get(), &qm::ThumbStrip::AllDisplayed, [&] { displayed = true; });

    std::printf("# %d pictures in %s, %d threads / processes, %d runs\n", n, qPrintable(dir), threads, runs);
    std::vector<double> ours, peer;
    for (int r = 0; r < runs; ++r) {
        strip->Clear();
        displayed = false;
        QElapsedTimer t;
        t.start();
        strip->FillFromDirectory(dir);
        if (!Spin([&] { return displayed; })) {
            std::fprintf(stderr, "AllDisplayed never came\n");
            return 1;
        }
        const double s = t.nsecsElapsed() / 1e9;
        int loaded = 0;
        for (int i = 0; i < strip->ImageCount(); ++i) loaded += strip->State(i) == qm::ThumbState::Loaded;
        if (loaded != n) std::fprintf(stderr, "only %d of %d thumbnails loaded\n", loaded, n);
        ours.push_back(s);
        const double v = TimeShell(vips);
        if (v < 0) {
            std::fprintf(stderr, "vipsthumbnail failed: %s\n", qPrintable(vips));
            return 1;
        }
        peer.push_back(v);
        std::printf("run %d: strip %.2f s, vipsthumbnail %.2f s\n", r + 1, s, v);
    }
    const double so = Median(ours), sv = Median(peer);
    std::printf("strip          %8.1f thumbnails/s (median %.2f s)\n", n / so, so);
    std::printf("vipsthumbnail  %8.1f thumbnails/s (median %.2f s)\n", n / sv, sv);
    std::printf("ratio strip / vipsthumbnail: %.2f\n", sv / so);
    return 0;
}
