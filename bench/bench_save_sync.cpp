// What syncing costs a save: a 24-megapixel picture saved as JPEG and as TIFF, and the same
// bytes written by the whole-file writer with and without its two syncs (the file before the
// rename, the folder after it), in the same run.
//
//   bench_save_sync [--width W] [--height H] [--runs R] [--dir DIR]
//
// DIR (default: a fresh folder in the current one) should be on the disk that matters: a
// tmpfs syncs for free. Every timed step starts after a global sync(), so no step pays for
// the write-back of the one before. Times are medians of R runs (wall clock).
#include "bench/kit/Corpus.h"
#include "bench/kit/Figures.h"
#include "platform/AtomicFile.h"
#include "platform/Bitmap.h"
#include "platform/ImageIO.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using benchkit::Median;

template <typename F> double Timed(F&& f)
{
    ::sync();
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int width = 6000, height = 4000, runs = 5;
    QString dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--width")) width = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--height")) height = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--dir")) dir = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir own(QDir::currentPath() + QStringLiteral("/bench-save-sync-XXXXXX"));
    if (dir.isEmpty()) dir = own.path();
    QDir().mkpath(dir);
    qm::InitImaging();

    qm::Bitmap picture = benchkit::PhotoLikePicture(width, height);
    qm::ImageIO io(&picture);
    std::printf("picture %d x %d (%.1f MP), %d runs, folder %s\n\n", width, height, width * height / 1e6, runs,
                qPrintable(dir));
    std::printf("| format | file MB | save (encode + write + syncs) s | write, no sync s | write, synced s | "
                "sync cost s | sync share of the save |\n|---|---|---|---|---|---|---|\n");
    for (const char* ext : {"jpg", "tif"}) {
        const QString target = dir + QStringLiteral("/picture.") + QLatin1String(ext);
        std::vector<double> save, plain, synced;
        QByteArray bytes;
        for (int r = 0; r < runs; ++r) {
            save.push_back(Timed([&] { io.SaveToFile(target); }));
            if (bytes.isEmpty()) bytes = benchkit::ReadBytes(target);
            plain.push_back(Timed([&] { qm::WriteFileAtomically(target, bytes, qm::Durability::Unsynced); }));
            synced.push_back(Timed([&] { qm::WriteFileAtomically(target, bytes, qm::Durability::Synced); }));
        }
        const double cost = Median(synced) - Median(plain);
        std::printf("| %s | %.1f | %.3f | %.3f | %.3f | %.3f | %.0f %% |\n", ext, bytes.size() / 1e6, Median(save),
                    Median(plain), Median(synced), cost, 100.0 * cost / Median(save));
        QFile::remove(target);
    }
    return 0;
}
