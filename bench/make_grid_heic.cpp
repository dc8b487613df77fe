// make_grid_heic IN OUT [QUALITY]
// A HEIC as phones write it (a grid of 512 x 512 HEVC tiles, no embedded thumbnail) of the
// picture IN, for the corpus kind heicgrid (corpus/make-kinds.sh). QUALITY: libheif's, default
// 50 as the kind heic.
#include "tests/support/HeifGridWriter.h"

#include <QFile>
#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IN OUT [QUALITY]\n", argv[0]);
        return 2;
    }
    const QImage in = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB888);
    if (in.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    qmtest::HeifGridOptions options;
    if (argc > 3) options.quality = std::atoi(argv[3]);
    std::string error;
    const std::vector<uint8_t> heic =
        qmtest::WriteGridHeif(in.constBits(), in.width(), in.height(), int(in.bytesPerLine()), options, &error);
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (heic.empty() || !out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char*>(heic.data()), qint64(heic.size())) != qint64(heic.size())) {
        std::fprintf(stderr, "%s: %s\n", argv[0], heic.empty() ? error.c_str() : "cannot write");
        return 1;
    }
    return 0;
}
