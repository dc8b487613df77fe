/*
 * Lists and reads a folder's files and builds a synthetic picture. JpegsIn and WarmFolder both go
 * through FilesIn, so they share its name order and its leaving out of sub-folders. A file that
 * cannot be opened is passed over without an error.
 */
#include "bench/kit/Corpus.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace benchkit {

QStringList FilesIn(const QString& dir)
{
    const QDir d(dir);
    QStringList files;
    for (const QString& name : d.entryList(QDir::Files, QDir::Name)) files << d.filePath(name);
    return files;
}

QStringList JpegsIn(const QString& dir)
{
    QStringList jpegs;
    for (const QString& file : FilesIn(dir))
        if (file.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ||
            file.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive))
            jpegs << file;
    return jpegs;
}

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WarmFiles(const QStringList& files)
{
    for (const QString& file : files) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) continue;
        // Reads 1 MiB at a time into a temporary, so a large file is not held in memory whole; an
        // empty read ends the loop, at the end of the file or on an error.
        while (!f.read(1 << 20).isEmpty()) { }
    }
}

void WarmFolder(const QString& dir) { WarmFiles(FilesIn(dir)); }

qm::Bitmap PhotoLikePicture(int width, int height)
{
    qm::Bitmap b(width, height);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = b.ScanLine(y);
        const double fy = double(y) / height;
        for (int x = 0; x < width; ++x) {
            const double fx = double(x) / width;
            const double light = 0.5 + 0.25 * std::sin(6.0 * fx + 2.0 * fy) + 0.2 * std::sin(11.0 * fy - 3.0 * fx);
            // The unsigned product wraps at 32 bits, and the state runs on from pixel to pixel and
            // row to row, so the picture depends on this order of the loops.
            seed = seed * 1664525u + 1013904223u;
            // Bits 16 to 23 give 0 to 255, so the grain runs from -6.4 to 6.35.
            const double grain = (double((seed >> 16) & 255) - 128.0) / 20.0;
            const double base = 30 + 110 * light + grain;
            const double hue = 4.0 * fx + 3.0 * fy;
            row[3 * x] = uint8_t(std::clamp(base * (1 + 0.15 * std::cos(hue)), 0.0, 255.0));
            row[3 * x + 1] = uint8_t(std::clamp(base * (1 + 0.15 * std::cos(hue + 2.09)), 0.0, 255.0));
            row[3 * x + 2] = uint8_t(std::clamp(base * (1 + 0.15 * std::cos(hue + 4.19)), 0.0, 255.0));
        }
    }
    return b;
}

}   // namespace benchkit
