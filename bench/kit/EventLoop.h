#pragma once
// The event loop as the benchmarks drive it: turning it until something holds, measuring how
// late it answers (the worst stall a user would feel), and a private home for the programs
// that open windows, so that no run reads or writes the user's settings and caches.
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <vector>

namespace benchkit {

// Runs the real event loop until `done` holds (looked at every millisecond); false after
// `timeoutMs`.
bool Spin(const std::function<bool()>& done, int timeoutMs = 1800000);
// Turns the loop for `ms` milliseconds.
void SpinFor(int ms);

// A repeating timer on the UI thread; each tick records how much later than due it came.
class StallMeter {
public:
    struct Tick {
        qint64 atNs;   // on the meter's clock, since Start
        double lateMs;
    };
    explicit StallMeter(int intervalMs = 5);
    // Forgets the ticks, restarts the clock and the timer.
    void Start();
    void Stop();
    qint64 ElapsedNs() const { return clock_.nsecsElapsed(); }
    double WorstMs() const;
    double PercentileMs(double p) const;
    const std::vector<Tick>& Ticks() const { return ticks_; }

private:
    int intervalMs_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    std::vector<Tick> ticks_;
};

// The offscreen platform unless QT_QPA_PLATFORM names another (call before QApplication).
void UseOffscreenUnlessSet();

// HOME in a temporary folder (with a Desktop) for the object's life, XDG_CONFIG_HOME and
// XDG_CACHE_HOME unset: the window's settings and the desktop's thumbnail cache live under it.
class PrivateHome {
public:
    PrivateHome();
    QString Path() const { return dir_.path(); }
    QString FilePath(const QString& name) const { return dir_.filePath(name); }
    // Where the desktop's shared thumbnail cache is under this home.
    QString SharedThumbnailRoot() const { return dir_.path() + QStringLiteral("/.cache/thumbnails"); }

private:
    QTemporaryDir dir_;
};

}   // namespace benchkit
