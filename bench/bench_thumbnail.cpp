// Thumbnail hot path: one photo decoded for a box and made into a shadowed thumbnail, against
// the decode floor of libjpeg-turbo at 1/8 scale (in process, and the djpeg program itself),
// all on the calling thread. Run pinned to one core:
//   taskset -c 2 bench_thumbnail --photo=DIR/IMG.jpg
// Without --photo the first *.jpg of bench/corpus-thumb (under the working folder) is used.
#include "bench/kit/Corpus.h"
#include "bench/kit/ScaledJpeg.h"
#include "imaging/PictureHelpers.h"
#include "imaging/SoftShadow.h"
#include "platform/ImageIO.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

QString g_photo;

void BM_LibjpegEighth(benchmark::State& state)
{
    std::vector<unsigned char> pixels;
    // The file is read each time, as the other rows read it.
    for (auto _ : state) {
        const QByteArray data = benchkit::ReadBytes(g_photo);
        benchkit::DecodeScaledJpeg(reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), 8,
                                   pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_DjpegProgramEighth(benchmark::State& state)
{
    for (auto _ : state) {
        const int rc = QProcess::execute(QStringLiteral("djpeg"),
                                         {QStringLiteral("-scale"), QStringLiteral("1/8"), QStringLiteral("-outfile"),
                                          QStringLiteral("/dev/null"), g_photo});
        if (rc != 0) state.SkipWithError("djpeg failed (Debian libjpeg-turbo-progs)");
    }
}

void ThumbnailFor(benchmark::State& state, int boxW, int boxH)
{
    for (auto _ : state) {
        qm::Bitmap b;
        qm::LoadImageForDisplay(b, g_photo, boxW, boxH, true);
        qm::MakeThumbnail(b, boxW, boxH);
        benchmark::DoNotOptimize(b.ScanLine(0));
    }
}

void BM_TileThumbnail(benchmark::State& state) { ThumbnailFor(state, 240, 190); }
void BM_GridThumbnail(benchmark::State& state) { ThumbnailFor(state, 784, 500); }

void BM_DecodeForTile(benchmark::State& state)
{
    for (auto _ : state) {
        qm::Bitmap b;
        qm::LoadImageForDisplay(b, g_photo, 240, 190, true);
        benchmark::DoNotOptimize(b.ScanLine(0));
    }
}

// MakeThumbnail alone on the decoded picture: resampling, outline, shadow.
void BM_MakeThumbnailOnly(benchmark::State& state)
{
    qm::Bitmap decoded;
    qm::LoadImageForDisplay(decoded, g_photo, 240, 190, true);
    for (auto _ : state) {
        qm::Bitmap b = decoded;
        qm::MakeThumbnail(b, 240, 190);
        benchmark::DoNotOptimize(b.ScanLine(0));
    }
}

void BM_ShadowOnly(benchmark::State& state)
{
    const qm::Bitmap picture(int(state.range(0)), int(state.range(1)), qRgb(40, 60, 90));
    for (auto _ : state) {
        qm::Bitmap b = picture;
        qm::AddSoftShadow(b, 4, 4, qRgb(0, 0, 0), qRgb(255, 255, 255));
        benchmark::DoNotOptimize(b.ScanLine(0));
    }
}

QString FindPhoto(int& argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--photo=", 0) == 0) {
            const QString p = QString::fromLocal8Bit(argv[i] + 8);
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            return p;
        }
    }
    return benchkit::JpegsIn(QStringLiteral("bench/corpus-thumb")).value(0);
}

}   // namespace

BENCHMARK(BM_LibjpegEighth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DjpegProgramEighth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileThumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeForTile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridThumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeThumbnailOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShadowOnly)->Args({212, 159})->Args({756, 472})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    g_photo = FindPhoto(argc, argv);
    if (g_photo.isEmpty() || !QFileInfo::exists(g_photo)) {
        std::fprintf(stderr,
                     "no photo: pass --photo=FILE, make bench/corpus-thumb with bench/corpus/make-photos.sh, "
                     "or run bench/run.sh thumbnail\n");
        return 2;
    }
    qm::InitImaging();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
