// What repeated saving does to a JPEG: save, re-open, save again, generation after
// generation, with the writer's own choice (the source's quality, read from its tables)
// and with a fixed quality 80 (the former default) side by side.
//
//   bench_save_chain [--generations N] FILE.jpg...
//
// Per generation: file size, and PSNR and SSIM (luma, 8 x 8 windows every 4 pixels) of the
// re-opened picture against the source as decoded.
#include "imaging/decode/Decode.h"
#include "platform/Bitmap.h"
#include "platform/JpegQuality.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Gives one unrounded double per pixel, row after row without gaps, so Ssim can index it as y *
// width + x. Each row is fetched through ScanLine, and pixels are three bytes wide.
std::vector<double> Luma(const qm::Bitmap& b)
{
    std::vector<double> y(size_t(b.Width()) * size_t(b.Height()));
    for (int row = 0; row < b.Height(); ++row) {
        const uint8_t* p = b.ScanLine(row);
        for (int x = 0; x < b.Width(); ++x)
            y[size_t(row) * size_t(b.Width()) + size_t(x)] =
                0.299 * p[3 * x] + 0.587 * p[3 * x + 1] + 0.114 * p[3 * x + 2];
    }
    return y;
}

// Compares every colour byte, not luma. Both pictures must have the same size, because the loops
// take their bounds from a alone.
double Psnr(const qm::Bitmap& a, const qm::Bitmap& b)
{
    double sum = 0;
    const size_t n = size_t(a.Width()) * size_t(a.Height()) * 3;
    for (int row = 0; row < a.Height(); ++row) {
        const uint8_t* p = a.ScanLine(row);
        const uint8_t* q = b.ScanLine(row);
        for (int i = 0; i < a.Width() * 3; ++i) {
            const double d = double(p[i]) - double(q[i]);
            sum += d * d;
        }
    }
    const double mse = sum / double(n);
    // Identical pictures have no error and give infinity instead of a division by zero. If every
    // byte is off by 1, mse is 1 and the result is about 48.13 dB.
    return mse == 0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / mse);
}

double Ssim(const qm::Bitmap& a, const qm::Bitmap& b)
{
    const std::vector<double> ya = Luma(a), yb = Luma(b);
    const int w = a.Width(), h = a.Height();
    // These come to 6.5025 and 58.5225. They keep the quotient below defined for black or flat
    // windows, where means and variances are zero.
    const double c1 = std::pow(0.01 * 255, 2), c2 = std::pow(0.03 * 255, 2);
    double total = 0;
    int windows = 0;
    // Windows overlap by half and must fit entirely. A width of 18 gives x0 = 0, 4 and 8, so the
    // last two columns are not measured.
    for (int y0 = 0; y0 + 8 <= h; y0 += 4)
        for (int x0 = 0; x0 + 8 <= w; x0 += 4) {
            double ma = 0, mb = 0;
            for (int y = y0; y < y0 + 8; ++y)
                for (int x = x0; x < x0 + 8; ++x) {
                    ma += ya[size_t(y) * size_t(w) + size_t(x)];
                    mb += yb[size_t(y) * size_t(w) + size_t(x)];
                }
            ma /= 64;
            mb /= 64;
            double va = 0, vb = 0, cov = 0;
            for (int y = y0; y < y0 + 8; ++y)
                for (int x = x0; x < x0 + 8; ++x) {
                    const double da = ya[size_t(y) * size_t(w) + size_t(x)] - ma;
                    const double db = yb[size_t(y) * size_t(w) + size_t(x)] - mb;
                    va += da * da;
                    vb += db * db;
                    cov += da * db;
                }
            // Sample variance and covariance: 64 pixels less one for the mean taken from them.
            va /= 63;
            vb /= 63;
            cov /= 63;
            total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    // A picture under 8 pixels in either direction has no window and scores 1.0 without being
    // compared.
    return windows ? total / windows : 1.0;
}

// Returns 0 when the file cannot be opened or no tables are found, so a 0 in the printed table
// means unknown.
int QualityOf(const QString& path)
{
    const int fd = ::open(QFileInfo(path).absoluteFilePath().toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const QByteArray header = qm::ReadJpegHeaderSegments(fd);
    ::close(fd);
    const auto tables = qm::ReadJpegTables(reinterpret_cast<const uint8_t*>(header.constData()), size_t(header.size()));
    return tables ? qm::EstimateJpegQuality(*tables) : 0;
}

// The output picture is replaced even when decoding fails, so check the result before using it.
bool Decode(const QString& path, qm::Bitmap& out)
{
    qm::DecodeResult read = qm::Decode(qm::DecodeRequest::File(path, qm::DecodePurpose::Viewer));
    out = std::move(read.picture);
    return read.Ok();
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int generations = 5;
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        // As the last argument, with no number after it, the option is taken for a file name. A
        // value that is not a number becomes 0, which leaves only the source row.
        if (std::strcmp(argv[i], "--generations") == 0 && i + 1 < argc) generations = std::atoi(argv[++i]);
        else files << QString::fromLocal8Bit(argv[i]);
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: bench_save_chain [--generations N] FILE.jpg...\n");
        return 2;
    }
    QTemporaryDir work;
    std::printf("| file | writer | generation | quality written | size KB | PSNR dB | SSIM |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const QString& file : files) {
        qm::Bitmap source;
        if (!Decode(file, source)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
            continue;
        }
        std::printf("| %s (%dx%d, quality %d) | source | 0 | %d | %.0f | | |\n", qPrintable(QFileInfo(file).fileName()),
                    source.Width(), source.Height(), QualityOf(file), QualityOf(file),
                    double(QFileInfo(file).size()) / 1024.0);
        // 0 selects the writer's own choice. Both chains start from the same decoded source.
        for (const int fixed : {0, 80}) {
            qm::Bitmap current = source;
            for (int g = 1; g <= generations; ++g) {
                // The setting is part of the name, as in gen0-1.jpg and gen80-1.jpg, so the chains
                // never overwrite each other.
                const QString target = work.filePath(QStringLiteral("gen%1-%2.jpg").arg(fixed).arg(g));
                qm::ImageIO io(&current);
                io.Params.JpegQuality = fixed;
                io.SaveToFile(target);
                qm::Bitmap reopened;
                // An unreadable source is merely skipped, but a generation that cannot be read
                // back ends the run, as the next one would have nothing to start from.
                if (!Decode(target, reopened)) return 1;
                // Measured against the source, not the previous generation, so the figures show
                // accumulated loss.
                std::printf("| | %s | %d | %d | %.0f | %.2f | %.4f |\n", fixed ? "fixed 80" : "source's quality", g,
                            QualityOf(target), double(QFileInfo(target).size()) / 1024.0, Psnr(source, reopened),
                            Ssim(source, reopened));
                // The next save starts from the decoded pixels, which carries the loss forward.
                // This must follow the measurements, since it empties reopened.
                current = std::move(reopened);
            }
        }
    }
    return 0;
}
