// bench_decode_parallel DIR [THREADS] [RUNS]
// Where a parallel tile run loses against one djpeg process per core: the JPEGs of DIR decoded
// for the tile box by THREADS threads of one process (default: the usable cores), each thread
// taking the next file, in four ways:
//   cell         what a cell decodes with (Decode for a 240 x 190 cell: libjpeg-turbo for
//                plain JPEGs, then a box average to the fitted size)
//   viewer       the viewer's decode (Decode for a 240 x 190 box, upright): JPEGs go to the
//                general reader, through libvips
//   vips-memory  libvips jpegload at shrink 8, pixels fetched with write_to_memory (libvips
//                runs the pipeline on its own worker thread while the caller waits)
//   vips-region  the same load, pixels fetched by a region on the calling thread
//   libjpeg      libjpeg-turbo at 1/8 scale on the calling thread (what djpeg does)
// Wall and CPU seconds per way (median of RUNS, default 3), as pictures per second.
// libvips' headers (through glib's) before Qt's, whose `signals` keyword they use as a name.
#include <vips/vips8>

#include "bench/kit/Args.h"
#include "bench/kit/Clocks.h"
#include "bench/kit/Corpus.h"
#include "bench/kit/Figures.h"
#include "bench/kit/ScaledJpeg.h"
#include "imaging/decode/CellDecode.h"
#include "imaging/decode/Decode.h"
#include "platform/Cores.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

using benchkit::Median;
using benchkit::ProcessCpuSeconds;

size_t WithLibjpeg(const QString& path)
{
    const QByteArray data = benchkit::ReadBytes(path);
    std::vector<unsigned char> pixels;
    return benchkit::DecodeScaledJpeg(reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), 8,
                                      pixels);
}

vips::VImage Shrunk(const QString& path)
{
    return vips::VImage::jpegload(QFile::encodeName(path).constData(),
                                  vips::VImage::option()->set("shrink", 8)->set("access", VIPS_ACCESS_SEQUENTIAL));
}

size_t WithVipsMemory(const QString& path)
{
    size_t size = 0;
    void* p = Shrunk(path).write_to_memory(&size);
    g_free(p);
    return size;
}

size_t WithVipsRegion(const QString& path)
{
    vips::VImage image = Shrunk(path);
    vips::VRegion region = image.region(0, 0, image.width(), image.height());
    return size_t(VIPS_REGION_SIZEOF_LINE(region.get_region())) * size_t(image.height());
}

size_t WithViewer(const QString& path)
{
    return qm::Decode(qm::DecodeRequest::File(path, qm::DecodePurpose::Viewer, QSize(240, 190))).picture.ByteSize();
}

size_t WithCell(const QString& path)
{
    return qm::Decode(qm::DecodeRequest::File(path, qm::DecodePurpose::Cell, QSize(240, 190))).picture.ByteSize();
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [THREADS] [RUNS]\n", argv[0]);
        return 2;
    }
    qm::InitImaging();   // one libvips thread per pipeline, no operation cache, as the program runs it
    const QStringList files = benchkit::JpegsIn(QString::fromLocal8Bit(argv[1]));
    if (files.isEmpty()) {
        std::fprintf(stderr, "no JPEGs in %s\n", argv[1]);
        return 1;
    }
    const int threads = benchkit::ArgInt(argc, argv, 2, qm::UsableCores());
    const int runs = benchkit::ArgInt(argc, argv, 3, 3);
    benchkit::WarmFiles(files);

    struct Way {
        const char* name;
        std::function<size_t(const QString&)> decode;
    };
    const Way ways[] = {{"cell", WithCell},
                        {"viewer", WithViewer},
                        {"vips-memory", WithVipsMemory},
                        {"vips-region", WithVipsRegion},
                        {"libjpeg", WithLibjpeg}};
    std::printf("# %lld JPEGs, %d threads, median of %d runs\n", qlonglong(files.size()), threads, runs);
    std::printf("%-12s %8s %8s %12s\n", "# way", "wall s", "cpu s", "pictures/s");
    for (const Way& way : ways) {
        std::vector<double> walls, cpus;
        for (int r = 0; r < runs; ++r) {
            std::atomic<int> next{0};
            std::atomic<size_t> bytes{0};
            const double cpu0 = ProcessCpuSeconds();
            QElapsedTimer t;
            t.start();
            std::vector<std::thread> pool;
            for (int k = 0; k < threads; ++k)
                pool.emplace_back([&] {
                    for (int i = next++; i < files.size(); i = next++) bytes += way.decode(files[i]);
                });
            for (std::thread& th : pool) th.join();
            walls.push_back(double(t.nsecsElapsed()) / 1e9);
            cpus.push_back(ProcessCpuSeconds() - cpu0);
            if (bytes == 0) std::printf("# %s decoded nothing\n", way.name);
        }
        const double wall = Median(walls);
        std::printf("%-12s %8.3f %8.2f %12.1f\n", way.name, wall, Median(cpus), files.size() / wall);
        std::fflush(stdout);
    }
    return 0;
}
