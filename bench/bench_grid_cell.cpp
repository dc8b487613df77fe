// bench_grid_cell DIR [BOX_W BOX_H] [RUNS]
// Where a grid cell's CPU goes, on the calling thread alone (run it pinned: taskset -c N): the
// JPEGs of DIR, each made as the grid makes a cell for the box (default 791 x 500, the grid's
// box at an 800 x 500 extent), in stages, against libjpeg-turbo's own decode at the same scale
// (what `djpeg -scale 1/4` does short of writing its output):
//   libjpeg      the scaled decode alone, into one reused buffer
//   decode       DecodePlainJpeg: the decode fitted to the box (the picture a cache entry holds)
//   cell         RenderThumbnailCell on an empty cache (and an empty desktop thumbnail cache):
//                decode, thumbnail, outline, shadow
//   thumbnail    MakeThumbnailFrom alone on the decoded picture (a re-layout's cell)
// and, on the first picture, the steps of the fit alone:
//   resample1    the scaled decode resampled to its fit (done row by row inside `decode`)
//   resample2    that resampled to the thumbnail's fit inside border and shadow
//   shadow       the shadow added to a picture of that size
// Median CPU milliseconds a picture over RUNS (default 3) passes.
#include "bench/kit/Clocks.h"
#include "bench/kit/Corpus.h"
#include "bench/kit/Figures.h"
#include "bench/kit/ScaledJpeg.h"
#include "imaging/PictureHelpers.h"
#include "imaging/SoftShadow.h"
#include "imaging/decode/CellDecode.h"
#include "platform/SharedThumbnails.h"
#include "render/DecodedCache.h"
#include "render/Layout.h"
#include "render/ThumbnailCell.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using benchkit::Median;

double ThreadCpuMs() { return benchkit::ThreadCpuSeconds() * 1e3; }

// libjpeg-turbo at the scale a decode for the box takes, rows into one buffer (as djpeg).
void Libjpeg(const QString& path, int boxW, int boxH, std::vector<unsigned char>& pixels)
{
    benchkit::DecodeJpegFileForBox(QFile::encodeName(path).constData(), boxW, boxH, pixels);
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [BOX_W BOX_H] [RUNS]\n", argv[0]);
        return 2;
    }
    // The desktop's thumbnail cache as a first render finds it: empty (and not the user's).
    QTemporaryDir sharedRoot;
    qm::SetSharedThumbnailRootOverride(sharedRoot.path());
    const int boxW = argc > 3 ? std::atoi(argv[2]) : 791;
    const int boxH = argc > 3 ? std::atoi(argv[3]) : 500;
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;
    const QStringList files = benchkit::JpegsIn(QString::fromLocal8Bit(argv[1]));
    if (files.isEmpty()) {
        std::fprintf(stderr, "no JPEGs in %s\n", argv[1]);
        return 1;
    }
    benchkit::WarmFiles(files);

    std::vector<unsigned char> buffer;
    std::vector<qm::CellPicture> decoded(size_t(files.size()));
    for (int k = 0; k < files.size(); ++k) qm::DecodePlainJpeg(files[k], boxW, boxH, decoded[size_t(k)]);
    // The first picture as the scaled decode gives it (a box of that size takes no fit), and
    // its fit inside border and shadow, for the stages alone.
    const qm::CellPicture& first = decoded[0];
    int shrink = 1;
    for (int k : {8, 4, 2})
        if ((first.originalWidth + k - 1) / k >= first.picture.Width() &&
            (first.originalHeight + k - 1) / k >= first.picture.Height()) {
            shrink = k;
            break;
        }
    qm::CellPicture scaled;
    qm::DecodePlainJpeg(files[0], (first.originalWidth + shrink - 1) / shrink,
                        (first.originalHeight + shrink - 1) / shrink, scaled);
    const qm::Bitmap& fitted = first.picture;
    const int room = qm::ShadowRoom(qm::kBlurRadius, qm::kShadowOffset);
    const double inner = std::min(double(boxW - room) / fitted.Width(), double(boxH - room) / fitted.Height());
    const qm::Bitmap thumbFit = qm::ResampleNone(fitted, std::max(1, int(fitted.Width() * inner + 0.5)),
                                                 std::max(1, int(fitted.Height() * inner + 0.5)));
    struct Stage {
        const char* name;
        std::function<void(int)> run;
    };
    const std::vector<Stage> stages = {
        {"libjpeg", [&](int k) { Libjpeg(files[k], boxW, boxH, buffer); }},
        {"decode",
         [&](int k) {
             qm::CellPicture out;
             qm::DecodePlainJpeg(files[k], boxW, boxH, out);
         }},
        {"cell",
         [&](int k) {
             qm::DecodedCache cache(qm::DecodedCache::kDefaultBudget);
             qm::Bitmap out;
             qm::RenderThumbnailCell(cache, out, files[k], boxW, boxH);
         }},
        {"thumbnail",
         [&](int k) {
             qm::Bitmap b;
             qm::ThumbnailStyle style;
             style.blurRadius = qm::kBlurRadius;
             style.shadowOffset = qm::kShadowOffset;
             qm::MakeThumbnailFrom(decoded[size_t(k)].picture, b, boxW, boxH, style);
         }},
        {"resample1", [&](int) { qm::ResampleNone(scaled.picture, fitted.Width(), fitted.Height()); }},
        {"resample2", [&](int) { qm::ResampleNone(fitted, thumbFit.Width(), thumbFit.Height()); }},
        {"shadow",
         [&](int) {
             qm::Bitmap b = thumbFit;
             qm::AddSoftShadow(b, 4, 4, qRgb(0, 0, 0), qRgb(255, 255, 255));
         }},
    };
    std::printf("# scaled %d x %d, fitted %d x %d, thumbnail %d x %d\n", scaled.picture.Width(),
                scaled.picture.Height(), fitted.Width(), fitted.Height(), thumbFit.Width(), thumbFit.Height());
    std::printf("# %lld JPEGs of %s, box %d x %d, median of %d passes, CPU ms a picture\n",
                static_cast<long long>(files.size()), argv[1], boxW, boxH, runs);
    for (const Stage& s : stages) {
        std::vector<double> perPass;
        for (int r = 0; r < runs; ++r) {
            const double t0 = ThreadCpuMs();
            for (int k = 0; k < files.size(); ++k) s.run(k);
            perPass.push_back((ThreadCpuMs() - t0) / double(files.size()));
        }
        std::printf("%-10s %8.2f\n", s.name, Median(perPass));
        std::fflush(stdout);
    }
    return 0;
}
