// bench_decode_parallel DIR [THREADS] [RUNS]
// Where a parallel tile run loses against one djpeg process per core: the JPEGs of DIR decoded
// for the tile box by THREADS threads of one process (default: the usable cores), each thread
// taking the next file, in four ways:
//   cell         what a cell decodes with (DecodeForCell for 240 x 190: libjpeg-turbo for
//                plain JPEGs, then a box average to the fitted size)
//   decodefile   the general decode path (DecodeFile for 240 x 190, upright, through libvips)
//   vips-memory  libvips jpegload at shrink 8, pixels fetched with write_to_memory (libvips
//                runs the pipeline on its own worker thread while the caller waits)
//   vips-region  the same load, pixels fetched by a region on the calling thread
//   libjpeg      libjpeg-turbo at 1/8 scale on the calling thread (what djpeg does)
// Wall and CPU seconds per way (median of RUNS, default 3), as pictures per second.
// libvips' headers (through glib's) before Qt's, whose `signals` keyword they use as a name.
#include <vips/vips8>

#include "imaging/decode/CellDecode.h"
#include "imaging/decode/GeneralReader.h"
#include "platform/Cores.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <jpeglib.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::vector<unsigned char> ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return std::vector<unsigned char>(b.begin(), b.end());
}

size_t WithLibjpeg(const QString& path)
{
    const std::vector<unsigned char> data = ReadAll(path);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), data.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    std::vector<unsigned char> pixels(size_t(cinfo.output_width) * cinfo.output_components * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {pixels.data() +
                            size_t(cinfo.output_scanline) * cinfo.output_width * cinfo.output_components};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels.size();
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

size_t WithDecodeFile(const QString& path)
{
    qm::Bitmap out;
    qm::LoadRequest request;
    request.boxWidth = 240;
    request.boxHeight = 190;
    request.adjustOrientation = true;
    qm::DecodeFile(path, out, request);
    return out.ByteSize();
}

size_t WithCell(const QString& path)
{
    qm::CellPicture out;
    qm::DecodeForCell(path, 240, 190, out);
    return out.picture.ByteSize();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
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
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    QStringList files;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        if (name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ||
            name.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive))
            files << dir.filePath(name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "no JPEGs in %s\n", argv[1]);
        return 1;
    }
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : qm::UsableCores();
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    for (const QString& f : files) ReadAll(f);   // warm the page cache

    struct Way {
        const char* name;
        std::function<size_t(const QString&)> decode;
    };
    const Way ways[] = {{"cell", WithCell},
                        {"decodefile", WithDecodeFile},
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
            const double cpu0 = CpuSeconds();
            QElapsedTimer t;
            t.start();
            std::vector<std::thread> pool;
            for (int k = 0; k < threads; ++k)
                pool.emplace_back([&] {
                    for (int i = next++; i < files.size(); i = next++) bytes += way.decode(files[i]);
                });
            for (std::thread& th : pool) th.join();
            walls.push_back(double(t.nsecsElapsed()) / 1e9);
            cpus.push_back(CpuSeconds() - cpu0);
            if (bytes == 0) std::printf("# %s decoded nothing\n", way.name);
        }
        const double wall = Median(walls);
        std::printf("%-12s %8.3f %8.2f %12.1f\n", way.name, wall, Median(cpus), files.size() / wall);
        std::fflush(stdout);
    }
    return 0;
}
