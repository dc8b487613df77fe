#pragma once
// Printing tests: reading printed PDF pages back as pictures (poppler's pdftoppm) and
// acting inside a modal dialog while its exec() runs.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <vector>

namespace qmtest {

// Every page of the PDF rendered at `dpi`, in page order; empty when it cannot be read.
inline std::vector<QImage> ReadPdfPages(const QString& pdf, int dpi)
{
    const QString prefix = pdf + QStringLiteral(".page");
    QProcess p;
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), pdf, prefix});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    const QFileInfo info(prefix);
    // pdftoppm pads the page numbers to the same width, so name order is page order.
    const QStringList names =
        QDir(info.path()).entryList({info.fileName() + QStringLiteral("-*.png")}, QDir::Files, QDir::Name);
    std::vector<QImage> pages;
    for (const QString& n : names)
        pages.push_back(QImage(info.path() + QLatin1Char('/') + n).convertToFormat(QImage::Format_RGB32));
    return pages;
}

// Bounding box of the pixels darker than `threshold` (grey level) inside `within`.
inline QRect DarkBounds(const QImage& page, int threshold = 160, QRect within = QRect())
{
    if (within.isNull()) within = page.rect();
    within &= page.rect();
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = within.left(); x <= within.right(); ++x) {
            if (qGray(row[x]) >= threshold) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Runs `act` once on the first modal dialog of type T that becomes active (from inside its
// exec()). Keep the returned timer alive for as long as the dialog may still come.
template <class T> std::unique_ptr<QTimer> WhenModal(std::function<void(T*)> act)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(5);
    QTimer* t = timer.get();
    QObject::connect(t, &QTimer::timeout, t, [t, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            t->stop();
            act(dialog);
        }
    });
    t->start();
    return timer;
}

}   // namespace qmtest
