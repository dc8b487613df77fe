/*
 * Drives Qt's event loop from straight-line code and measures how late it answers. Spin runs a
 * nested loop that a 1 ms timer polls, and SpinFor is built on it. StallMeter's timer needs a
 * running loop to tick, so it records nothing unless something spins between Start and Stop.
 */
#include "bench/kit/EventLoop.h"

#include "bench/kit/Figures.h"

#include <QDir>
#include <QEventLoop>

#include <algorithm>

namespace benchkit {

bool Spin(const std::function<bool()>& done, int timeoutMs)
{
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    poll.start(1);
    // The loop is the context object, so a timeout still pending when Spin returns early goes away
    // with it and never calls into a dead loop.
    QTimer::singleShot(timeoutMs, &loop, [&] { loop.exit(1); });
    return loop.exec() == 0;
}

void SpinFor(int ms)
{
    QElapsedTimer t;
    t.start();
    Spin([&] { return t.elapsed() >= ms; });
}

StallMeter::StallMeter(int intervalMs) : intervalMs_(intervalMs)
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        const qint64 now = clock_.nsecsElapsed();
        // Lateness is the gap since the previous tick less the interval: at 5 ms, ticks at 5 and
        // 17 ms record 0 and 7. An early tick counts as 0.
        ticks_.push_back({now, std::max(0.0, double(now - last_) / 1e6 - intervalMs_)});
        last_ = now;
    });
}

void StallMeter::Start()
{
    ticks_.clear();
    clock_.start();
    last_ = 0;
    timer_.start();
}

void StallMeter::Stop() { timer_.stop(); }

double StallMeter::WorstMs() const
{
    double worst = 0;
    for (const Tick& t : ticks_) worst = std::max(worst, t.lateMs);
    return worst;
}

double StallMeter::PercentileMs(double p) const
{
    std::vector<double> late;
    late.reserve(ticks_.size());
    for (const Tick& t : ticks_) late.push_back(t.lateMs);
    return Percentile(std::move(late), p);
}

void UseOffscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

PrivateHome::PrivateHome()
{
    QDir(dir_.path()).mkpath(QStringLiteral("Desktop"));
    qputenv("HOME", dir_.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CACHE_HOME");
}

}   // namespace benchkit
