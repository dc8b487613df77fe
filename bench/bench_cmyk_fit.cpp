// bench_cmyk_fit DIR [WxH] [RUNS]
// The CMYK JPEGs of DIR (read into memory first) made into cells for the box (default
// 240 x 190, the tile) in two orders, on the calling thread:
//   fit-first   what a cell does (DecodeJpegBytes): the decoded CMYK box-averaged to the
//               fitted size, then the colour transform on the fitted pixels
//   convert-first  the same decode, every decoded pixel through the same transform, then
//               ResampleNone to the fitted size (the order the general decoder keeps)
//   decode alone   the same decode without the transform: the floor of both
// and the general decoder (LoadImageForDisplay) for reference. Per order: the thread's CPU
// seconds for the folder (median of RUNS, default 3; the three ways take turns photo by
// photo, so that a shared machine's load falls on each alike), and over all pixels the
// differences per channel
// between the orders and against the general decoder: largest, mean, and the share above 2
// and above 10 levels (10: what the cell-path tests allow).
// libvips' headers (through glib's) before Qt's, whose `signals` keyword they use as a name.
#include <vips/vips8>

#include "bench/kit/Args.h"
#include "bench/kit/Clocks.h"
#include "bench/kit/Corpus.h"
#include "bench/kit/Figures.h"
#include "imaging/PictureHelpers.h"
#include "imaging/decode/CellDecode.h"
#include "imaging/decode/CmykTransform.h"
#include "platform/ImageIO.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

namespace {

using benchkit::Median;
using benchkit::ThreadCpuSeconds;

// The convert-first order: decoded at the largest shrink that still covers width x height,
// converted pixel by pixel (ink inverted, as the cells read it), then box-averaged.
// With `convert` false, the decode alone (the floor of both orders, in process).
bool ConvertFirst(const QByteArray& data, int width, int height, qm::Bitmap& out, bool convert = true)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()), (unsigned long)data.size());
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.num_components != 4) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    QByteArray profile;
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccSize) && icc) {
        profile = QByteArray(reinterpret_cast<const char*>(icc), int(iccSize));
        std::free(icc);
    }
    const int w = int(cinfo.image_width), h = int(cinfo.image_height);
    int shrink = 1;
    for (int s : {8, 4, 2})
        if ((w + s - 1) / s >= width && (h + s - 1) / s >= height) {
            shrink = s;
            break;
        }
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(shrink);
    cinfo.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&cinfo);
    const auto transform = qm::CmykTransformFor(profile);
    qm::Bitmap decoded;
    decoded.Allocate(int(cinfo.output_width), int(cinfo.output_height));
    std::vector<unsigned char> row(size_t(cinfo.output_width) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = int(cinfo.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        if (!convert) continue;
        for (unsigned char& v : row) v = (unsigned char)(255 - v);
        qm::CmykToRgb(transform, row.data(), decoded.ScanLine(y), cinfo.output_width);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (!convert) return true;
    out = decoded.Width() > width || decoded.Height() > height ? qm::ResampleNone(decoded, width, height) : decoded;
    return true;
}

struct Differences {
    long long samples = 0, sum = 0, above2 = 0, above10 = 0;
    int largest = 0;
    void Add(const qm::Bitmap& a, const qm::Bitmap& b)
    {
        if (a.Width() != b.Width() || a.Height() != b.Height()) {
            std::fprintf(stderr, "sizes differ: %d x %d against %d x %d\n", a.Width(), a.Height(), b.Width(),
                         b.Height());
            return;
        }
        for (int y = 0; y < a.Height(); ++y) {
            const uint8_t *p = a.ScanLine(y), *q = b.ScanLine(y);
            for (int i = 0; i < 3 * a.Width(); ++i) {
                const int d = std::abs(int(p[i]) - int(q[i]));
                ++samples;
                sum += d;
                above2 += d > 2;
                above10 += d > 10;
                largest = std::max(largest, d);
            }
        }
    }
    void Print(const char* name) const
    {
        const double n = double(std::max(1LL, samples));
        std::printf("%-32s largest %3d  mean %.3f  >2: %.3f %%  >10: %.4f %%\n", name, largest, double(sum) / n,
                    100.0 * double(above2) / n, 100.0 * double(above10) / n);
    }
};

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (VIPS_INIT(argv[0])) return 1;
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_cmyk_fit DIR [WxH] [RUNS]\n");
        return 2;
    }
    const QSize box = benchkit::ParseBox(args.value(2), QSize(240, 190));
    const int boxW = box.width(), boxH = box.height();
    const int runs = benchkit::ArgInt(argc, argv, 3, 3);
    const QStringList files = benchkit::FilesIn(args[1]);

    std::vector<QByteArray> bytes;
    for (const QString& file : files) {
        bytes.push_back(benchkit::ReadBytes(file));
        if (bytes.back().isEmpty()) return 1;
    }

    std::vector<qm::Bitmap> fitFirst(size_t(files.size())), convertFirst(size_t(files.size()));
    std::vector<double> fitCpu, convertCpu, decodeCpu;
    for (int r = 0; r < runs; ++r) {
        double fit = 0, convert = 0, decode = 0;
        for (int i = 0; i < files.size(); ++i) {
            double t = ThreadCpuSeconds();
            qm::CellPicture cell;
            if (!qm::DecodeJpegBytes(bytes[size_t(i)], boxW, boxH, 0, cell)) {
                std::fprintf(stderr, "%s: not on the cells' JPEG path\n", qPrintable(files[i]));
                return 1;
            }
            fit += ThreadCpuSeconds() - t;
            fitFirst[size_t(i)] = std::move(cell.picture);
            const int w = fitFirst[size_t(i)].Width(), h = fitFirst[size_t(i)].Height();
            t = ThreadCpuSeconds();
            if (!ConvertFirst(bytes[size_t(i)], w, h, convertFirst[size_t(i)])) {
                std::fprintf(stderr, "%s: no CMYK JPEG\n", qPrintable(files[i]));
                return 1;
            }
            convert += ThreadCpuSeconds() - t;
            t = ThreadCpuSeconds();
            qm::Bitmap unused;
            ConvertFirst(bytes[size_t(i)], w, h, unused, false);
            decode += ThreadCpuSeconds() - t;
        }
        fitCpu.push_back(fit);
        convertCpu.push_back(convert);
        decodeCpu.push_back(decode);
    }
    Differences orders, fitGeneral, convertGeneral;
    for (int i = 0; i < files.size(); ++i) {
        qm::Bitmap general;
        if (!qm::LoadImageForDisplay(general, files[i], boxW, boxH, true)) continue;
        orders.Add(fitFirst[size_t(i)], convertFirst[size_t(i)]);
        fitGeneral.Add(fitFirst[size_t(i)], general);
        convertGeneral.Add(convertFirst[size_t(i)], general);
    }
    std::printf("%lld photos, box %d x %d, median of %d runs on one thread\n", (long long)files.size(), boxW, boxH,
                runs);
    std::printf("%-32s %.3f CPU s\n", "fit-first (the cells')", Median(fitCpu));
    std::printf("%-32s %.3f CPU s\n", "convert-first", Median(convertCpu));
    std::printf("%-32s %.3f CPU s\n", "decode alone (CMYK at the shrink)", Median(decodeCpu));
    orders.Print("fit-first / convert-first");
    fitGeneral.Print("fit-first / general decoder");
    convertGeneral.Print("convert-first / general decoder");
    return 0;
}
