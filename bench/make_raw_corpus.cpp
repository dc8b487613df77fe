// make_raw_corpus SRC DST [EXT]
// A raw folder for the tile-run benchmarks: for each JPEG of SRC (a corpus made by
// corpus/make-photos.sh), DST gets a DNG of the same name with extension EXT
// (default dng; "mix" cycles through the nine raw names, all DNGs inside) holding a 12-bit
// RGGB sensor image of the photo's size and the photo itself, byte for byte, as its embedded
// preview. Every fourth file is a portrait shot (orientation 6, every eighth 8). The floor
// of the folder's previews is then djpeg over SRC: bench_tile_run DST - 3 - --floor-dir SRC.
#include "tests/support/DngWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SRC DST [dng|nef|...|mix]\n", argv[0]);
        return 2;
    }
    const QDir src(QString::fromLocal8Bit(argv[1]));
    const QString dst = QString::fromLocal8Bit(argv[2]);
    const QString ext = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("dng");
    QDir().mkpath(dst);
    const QStringList jpegs = src.entryList({"*.jpg", "*.JPG", "*.jpeg", "*.Jpg"}, QDir::Files, QDir::Name);
    const char* const mix[] = {"CR2", "CR3", "NEF", "ARW", "DNG", "ORF", "RW2", "RAF", "PEF"};
    std::atomic<int> next{0}, failed{0};
    auto work = [&] {
        for (int i = next++; i < jpegs.size(); i = next++) {
            QFile in(src.filePath(jpegs[i]));
            const QSize size = QImageReader(in.fileName()).size();
            if (!in.open(QIODevice::ReadOnly) || !size.isValid()) {
                ++failed;
                continue;
            }
            qmtest::DngLayout layout;
            layout.sensorWidth = size.width();
            layout.sensorHeight = size.height();
            layout.previewJpeg = in.readAll();
            layout.previewWidth = size.width();
            layout.previewHeight = size.height();
            layout.orientation = i % 8 == 3 ? 8 : i % 4 == 1 ? 6 : 1;
            const QString e = ext == QLatin1String("mix") ? QString::fromLatin1(mix[i % 9]) : ext;
            const QString name = QFileInfo(jpegs[i]).completeBaseName() + QLatin1Char('.') + e;
            QFile out(dst + QLatin1Char('/') + name);
            const QByteArray bytes = qmtest::MakeDng(layout);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) ++failed;
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::max(1u, std::min(4u, std::thread::hardware_concurrency())); ++t)
        pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    std::printf("%d raw files in %s (%d failed)\n", int(jpegs.size()) - failed, qPrintable(dst), int(failed));
    return failed ? 1 : 0;
}
