#pragma once
// Shared pieces of the strip benchmarks: the application on the offscreen platform, a strip
// placed like the window's, timing helpers and running a peer command. Header-only so each
// bench_strip_*.cpp stays one program.
#include "platform/ImageIO.h"
#include "platform/PictureFormats.h"
#include "widgets/ThumbStrip.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace stripbench {

inline std::unique_ptr<QApplication> StartApp(int& argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = std::make_unique<QApplication>(argc, argv);
    qm::InitImaging();
    qm::RegisterPictureFormats();
    return app;
}

// The strip as the window has it: 175 pixels wide, no frame, shown.
inline std::unique_ptr<qm::ThumbStrip> MakeStrip(int height)
{
    auto strip = std::make_unique<qm::ThumbStrip>();
    strip->setFrameShape(QFrame::NoFrame);
    strip->resize(175, height);
    strip->show();
    return strip;
}

// Turns the event loop until `done` holds; false after `timeoutMs`.
inline bool Spin(const std::function<bool()>& done, qint64 timeoutMs = 600000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

inline double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Wall seconds of a shell command, or a negative value when it failed.
inline double TimeShell(const QString& command)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return -1;
    return double(t.nsecsElapsed()) / 1e9;
}

// Reads every file once so that each run starts from a warm page cache.
inline void WarmCache(const QString& dir)
{
    for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files)) {
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly)) continue;
        while (!f.read(1 << 20).isEmpty()) { }
    }
}

inline QString ShellQuote(const QString& s)
{
    QString q = s;
    q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

inline int ArgInt(int argc, char** argv, int index, int fallback)
{
    return argc > index ? std::max(1, QString::fromLocal8Bit(argv[index]).toInt()) : fallback;
}

}   // namespace stripbench
