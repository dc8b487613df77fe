#pragma once
// Folders of plain-coloured pictures whose sorted order is known, and comparing colours.
#include "tests/support/TestSupport.h"

#include <QColor>
#include <QImage>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace qmtest {

// Plain-coloured pictures (PNG keeps the colour exact) named so that the sorted order is known.
struct PictureFolder {
    QString path;
    QStringList files;   // in sorted order
    void Make(const TempHome& home, const std::vector<QRgb>& colours, int width = 400, int height = 300,
              const QString& name = QStringLiteral("pics"))
    {
        path = home.makeFolder(name);
        files.clear();
        for (size_t k = 0; k < colours.size(); ++k) {
            QImage image(width, height, QImage::Format_RGB888);
            image.fill(QColor::fromRgb(colours[k]));
            const QString file = path + QStringLiteral("/p%1.png").arg(int(k), 3, 10, QLatin1Char('0'));
            WriteImage(file, image, "PNG");
            files << file;
        }
    }
};

inline std::vector<QRgb> DistinctColours(int n)
{
    std::vector<QRgb> out;
    for (int k = 0; k < n; ++k) out.push_back(QColor::fromHsv((k * 360 / std::max(1, n)) % 360, 255, 200).rgb());
    return out;
}

// The colour is near `want` (lossy scaling may blend a little).
inline bool Near(QRgb got, QRgb want, int tolerance = 12)
{
    return std::abs(qRed(got) - qRed(want)) <= tolerance && std::abs(qGreen(got) - qGreen(want)) <= tolerance &&
        std::abs(qBlue(got) - qBlue(want)) <= tolerance;
}

}   // namespace qmtest
