#pragma once
// Helpers for driving the real workers in a window on generated pictures.
#include "render/FlashThread.h"
#include "render/TileThread.h"
#include "render/WorkerThread.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace qmtest {

// Workers delete themselves through deleteLater; flush those so the registry tells the truth.
inline bool NoWorkersAlive()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return qm::TWorkerThread::Alive().empty();
}

// Fills the strip and waits for its AllDisplayed (which enables the commands), so that it
// does not arrive in the middle of a run.
inline bool FillAndSettle(TForm1& form, const QString& folder)
{
    bool displayed = false;
    QMetaObject::Connection c =
        QObject::connect(form.ImageEnMView1, &qm::ThumbStrip::AllDisplayed, [&] { displayed = true; });
    form.ImageEnMView1->FillFromDirectory(folder);
    const bool ok = form.ImageEnMView1->ImageCount() == 0 || WaitUntil([&] { return displayed; });
    QObject::disconnect(c);
    return ok;
}

inline QString Caption(TForm1& f) { return f.LabelThread1->text(); }

inline QColor WindowColour(QWidget* w) { return w->palette().color(QPalette::Window); }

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

} // namespace qmtest
