// AutoEnhance and Undo of a 24-megapixel picture against ImageMagick in the same run, and
// what a full undo history costs in resident memory.
//
//   bench_enhance [--width W] [--height H] [--history N] [--runs R] [--keep DIR]
//
// Times are medians of R runs (wall clock). Memory is resident set size from /proc (VmRSS,
// and VmHWM after resetting it through clear_refs); ImageMagick's peak is its maxrss.
#include "bench/kit/Corpus.h"
#include "bench/kit/Figures.h"
#include "bench/kit/Memory.h"
#include "output/AutoEnhance.h"
#include "output/ImageProc.h"
#include "platform/Bitmap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

// POSIX leaves it to the program to declare this variable; Spawn hands it to the child, so
// whatever qputenv sets earlier reaches ImageMagick.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The clock is steady, so a change of the system time during a run cannot distort the figures.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

using benchkit::Median;
using benchkit::ResetPeak;
using benchkit::StatusKb;

double Mb(qint64 kb) { return double(kb) / 1024.0; }

// Writes a binary PPM: a text header, then width * 3 bytes from the start of each row, so bytes a
// row may hold beyond its pixels stay out of the file. A file that cannot be opened gives false.
bool WritePpm(const QString& path, const qm::Bitmap& b)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(QStringLiteral("P6\n%1 %2\n255\n").arg(b.Width()).arg(b.Height()).toLatin1());
    for (int y = 0; y < b.Height(); ++y) f.write(reinterpret_cast<const char*>(b.ScanLine(y)), qint64(b.Width()) * 3);
    return f.error() == QFileDevice::NoError;
}

// Result of one child process. The -1 values stand until the child has been started and waited
// for; status is also -1 when a signal ended it.
struct Run {
    double seconds = -1;
    long maxRssKb = -1;
    int status = -1;
};

// Runs a command found through PATH and blocks until it ends. The time covers starting the process
// as well as its work.
Run Spawn(const QStringList& args)
{
    std::vector<QByteArray> owned;
    std::vector<char*> argv;
    for (const QString& a : args) owned.push_back(a.toLocal8Bit());
    // argv only borrows these pointers, so owned is filled first and has to live until the child
    // has been spawned. The closing nullptr ends the list as exec expects.
    for (QByteArray& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    Run r;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return r;
    int status = 0;
    struct rusage usage { };
    // wait4 reports the usage of this one child, so the peak of an earlier child does not leak
    // into the figure. On Linux ru_maxrss is in kilobytes, as Mb expects.
    if (wait4(pid, &status, 0, &usage) != pid) return r;
    r.seconds = Seconds(start);
    r.maxRssKb = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Sorts by time and returns one whole run, so seconds, memory and status belong to the same
// process. With 3 runs it takes index 1, with 4 runs index 2, the slower of the middle two. runs
// must be at least 1.
Run MedianRun(const QStringList& args, int runs)
{
    std::vector<Run> all;
    for (int i = 0; i < runs; ++i) all.push_back(Spawn(args));
    std::sort(all.begin(), all.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    return all[all.size() / 2];
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int width = 6000, height = 4000, history = 99, runs = 3;
    QString keep;
    const QStringList args = app.arguments();
    // An option takes the argument after it. The bound i + 1 means an option standing last without
    // a value is ignored, and unknown arguments are passed over.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--width")) width = args[++i].toInt();
        else if (args[i] == QLatin1String("--height")) height = args[++i].toInt();
        else if (args[i] == QLatin1String("--history")) history = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs")) runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--keep")) keep = args[++i];
    }
    QTemporaryDir work;
    const QString dir = keep.isEmpty() ? work.path() : keep;
    QDir().mkpath(dir);

    const qm::Bitmap original = benchkit::PhotoLikePicture(width, height);
    // At 3 bytes a pixel the default 6000 x 4000 comes to 72,000,000 bytes, or 68.7 MB; the
    // history figures below use this as their unit.
    const double pictureMb = double(original.ByteSize()) / (1024.0 * 1024.0);
    std::printf("picture %d x %d (%.1f MP, %.1f MB in memory)\n", width, height, width * double(height) / 1e6,
                pictureMb);

    // ---- ours ----
    qm::Bitmap picture = original;
    // proc works on picture through this pointer, so assigning original to picture is enough to
    // start again with the same proc.
    qm::ImageProc proc(&picture);
    // The limit is at least the number of entries the history phase pushes later.
    proc.UndoLimit = std::max(99, history);
    // This plan is only printed; it uses the same 0.35 and 80 as the timed calls.
    const qm::EnhancePlan plan = qm::PlanEnhancement(qm::MeasureForEnhancement(original), 0.35, 80);
    std::printf("plan: levels %.0f..%.0f, gamma %.3f, saturation x%.3f%s\n", plan.levelsLow, plan.levelsHigh,
                plan.gamma, plan.saturation, plan.identity ? " (identity!)" : "");

    std::vector<double> enhance, save, undo;
    qint64 enhancePeakKb = 0, undoPeakKb = 0;
    for (int i = 0; i < runs; ++i) {
        picture = original;
        auto t = Clock::now();
        proc.SaveUndo(QStringLiteral("AutoEnhance 0"));
        save.push_back(Seconds(t));
        // Read after SaveUndo and just before the peak is reset, so the difference from VmHWM is
        // what the enhancement alone adds at its highest point.
        qint64 before = StatusKb("VmRSS:");
        ResetPeak();
        t = Clock::now();
        proc.AutoImageEnhance3(0.35, 80);
        enhance.push_back(Seconds(t));
        enhancePeakKb = std::max(enhancePeakKb, StatusKb("VmHWM:") - before);
        before = StatusKb("VmRSS:");
        ResetPeak();
        t = Clock::now();
        proc.Undo();
        undo.push_back(Seconds(t));
        undoPeakKb = std::max(undoPeakKb, StatusKb("VmHWM:") - before);
        proc.ClearUndo();
        // Compared outside the timed spans; a mismatch ends the program before any figures are
        // printed.
        if (!(picture == original)) {
            std::printf("FAILED: Undo did not restore the picture\n");
            return 1;
        }
    }
    // An untimed pass for the output file, since the loop left the picture undone. Afterwards
    // picture goes back to original, which is what the history phase saves.
    picture = original;
    proc.AutoImageEnhance3(0.35, 80);
    const QString oursOut = dir + QStringLiteral("/ours.ppm");
    WritePpm(oursOut, picture);
    picture = original;

    // ---- ImageMagick, on the same picture ----
    const QString in = dir + QStringLiteral("/in.ppm"), imOut = dir + QStringLiteral("/magick.ppm");
    WritePpm(in, original);
    // Limits raised as for the other peers, so the pixel cache stays in memory.
    const QString policy = dir + QStringLiteral("/im-policy");
    QDir().mkpath(policy);
    {
        QFile f(policy + QStringLiteral("/policy.xml"));
        if (f.open(QIODevice::WriteOnly))
            f.write("<policymap>\n  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
                    "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
                    "  <policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
                    "  <policy domain=\"resource\" name=\"disk\" value=\"32GiB\"/>\n</policymap>\n");
    }
    // Has to come before the first Spawn, because the child gets the environment as it is at that
    // moment.
    qputenv("MAGICK_CONFIGURE_PATH", policy.toLocal8Bit());
    const Run im =
        MedianRun({QStringLiteral("convert"), in, QStringLiteral("-auto-level"), QStringLiteral("-auto-gamma"),
                   QStringLiteral("-modulate"), QStringLiteral("100,120"), imOut},
                  runs);
    // The same command without any operation, to measure reading and writing alone. It writes
    // under another name so that magick.ppm survives.
    const Run imCopy = MedianRun({QStringLiteral("convert"), in, imOut + QStringLiteral(".copy.ppm")}, runs);
    QFile::remove(imOut + QStringLiteral(".copy.ppm"));

    std::printf("\n%-46s %10s %12s\n", "step", "seconds", "peak MB");
    std::printf("%-46s %10s %12s\n", "", "", "(ours: above");
    std::printf("%-46s %10s %12s\n", "", "", "the picture)");
    std::printf("%-46s %10.3f %12.1f\n", "ours: AutoImageEnhance3(0.35, 80), in memory", Median(enhance),
                Mb(enhancePeakKb));
    std::printf("%-46s %10.3f %12s\n", "ours: SaveUndo (raw copy to a file)", Median(save), "");
    std::printf("%-46s %10.3f %12.1f\n", "ours: Undo (read the copy back)", Median(undo), Mb(undoPeakKb));
    if (im.status == 0) {
        std::printf("%-46s %10.3f %12.1f\n", "magick: convert in -auto-level -auto-gamma", im.seconds, Mb(im.maxRssKb));
        std::printf("%-46s %10s %12s\n", "        -modulate 100,120 out (PPM in/out)", "", "");
        std::printf("%-46s %10.3f %12.1f\n", "magick: convert in out (read + write only)", imCopy.seconds,
                    Mb(imCopy.maxRssKb));
        // With 1.2 s for the whole command and 0.5 s for the copy, 0.7 s is left as work. The
        // floor keeps the divisor positive when the copy took as long or longer.
        const double imWork = std::max(1e-6, im.seconds - imCopy.seconds);
        std::printf("\nratio ours / magick whole command: %.3f (target <= 1.5)\n", Median(enhance) / im.seconds);
        std::printf("ratio ours / magick without its read and write: %.3f\n", Median(enhance) / imWork);
    } else {
        std::printf("magick: convert failed (status %d): is ImageMagick installed?\n", im.status);
    }

    // ---- a full history ----
    proc.ClearAllUndo();
    // Taken once the undo entries are cleared, so the growth below comes from the pushes.
    const qint64 baseRss = StatusKb("VmRSS:");
    ResetPeak();
    const auto t = Clock::now();
    for (int i = 0; i < history; ++i) proc.SaveUndo(QStringLiteral("AutoEnhance %1").arg(i));
    const double pushAll = Seconds(t);
    const qint64 afterRss = StatusKb("VmRSS:");
    // Read before Undo, so the peak covers the pushes only.
    const qint64 peakRss = StatusKb("VmHWM:");
    auto u = Clock::now();
    proc.Undo();
    const double undoFull = Seconds(u);
    u = Clock::now();
    proc.ClearAllUndo();
    const double clearAll = Seconds(u);
    // The size on disk is calculated, not measured: 99 entries of 68.7 MB give about 6.6 GB.
    std::printf("\nhistory of %d entries (%.1f GB on disk): %.2f s to push, %.3f s to undo one, %.3f s to clear\n",
                history, history * pictureMb / 1024.0, pushAll, undoFull, clearAll);
    // Growth is given in pictures: at the default size, 70,313 kB more resident memory prints as
    // +1.00.
    std::printf("resident memory: %.1f MB before, %.1f MB after (+%.2f pictures), peak +%.2f pictures (target <= 2)\n",
                Mb(baseRss), Mb(afterRss), Mb(afterRss - baseRss) / pictureMb, Mb(peakRss - baseRss) / pictureMb);
    if (!keep.isEmpty()) std::printf("\npictures kept in %s (in.ppm, ours.ppm, magick.ppm)\n", qPrintable(dir));
    return 0;
}
