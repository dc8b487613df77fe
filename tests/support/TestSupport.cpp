/*
 * Gives tests surroundings they can change and then get back: the guard classes alter the
 * environment, a mount or a process limit in their constructors and undo it in their destructors.
 * Environment and limits belong to the whole process, so guards of one kind that overlap must end
 * in reverse order. The free functions make input files, run the event loop, and read folders,
 * controls and pixels back for checks.
 */
#include "tests/support/TestSupport.h"

#include "platform/Bitmap.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QThread>
#include <QWidget>
#include <csignal>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>

namespace qmtest {

TempHome::TempHome() : oldHome_(qgetenv("HOME")), oldConfig_(qgetenv("XDG_CONFIG_HOME"))
{
    qputenv("HOME", dir_.path().toUtf8());
    // Left set, this would take precedence over HOME for the settings folder, and iniPath() would
    // point to the wrong place.
    qunsetenv("XDG_CONFIG_HOME");
    QDir(dir_.path()).mkpath(QStringLiteral("Desktop"));
}

TempHome::~TempHome()
{
    qputenv("HOME", oldHome_);
    // qgetenv gives an empty array for unset and for empty alike, so a variable that was set but
    // empty comes back unset.
    if (oldConfig_.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", oldConfig_);
}

QString TempHome::desktop() const { return dir_.path() + QStringLiteral("/Desktop/"); }

QString TempHome::iniPath() const { return dir_.path() + QStringLiteral("/.config/Kestrelby/Quiltmere/Quiltmere.ini"); }

QString TempHome::makeFolder(const QString& name) const
{
    QDir(dir_.path()).mkpath(name);
    return dir_.path() + QLatin1Char('/') + name;
}

QImage GradientImage(int width, int height)
{
    QImage img(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Runs from 0 to 255 across the row: width 5 gives 0, 63, 127, 191, 255. The max keeps
            // a picture one pixel wide from dividing by zero.
            row[3 * x] = uchar(255 * x / std::max(1, width - 1));
            row[3 * x + 1] = uchar(255 * y / std::max(1, height - 1));
            row[3 * x + 2] = uchar(128);
        }
    }
    return img;
}

void WriteImage(const QString& path, const QImage& image, const char* format)
{
    // A failed ASSERT returns from this helper alone; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(image.save(path, format)) << path.toStdString();
}

void WriteJpeg(const QString& path, int width, int height) { WriteImage(path, GradientImage(width, height), "JPEG"); }

void WriteTextFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

SmallDisk::SmallDisk()
{
    mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0, "size=64k") == 0;
}

SmallDisk::~SmallDisk()
{
    // Detaching works even while a file there is still open, and comes before dir_ removes the
    // folder.
    if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

FileSizeLimit::FileSizeLimit(long long bytes)
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    oldSoft_ = limit.rlim_cur;
    // Writing past the limit raises SIGXFSZ, which by default ends the process; ignored, the write
    // fails with EFBIG instead.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // The hard limit stays as it was, so the destructor may raise the soft one again without
    // privileges.
    limit.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(oldSoft_);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler_);
}

std::map<QString, QByteArray> Snapshot(const QString& root)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // Folders get an entry too, so a newly made empty one shows up when two snapshots are
        // compared.
        files[base.relativeFilePath(path)] = it.fileInfo().isDir() ? QByteArray("<folder>")
            : f.open(QIODevice::ReadOnly)                          ? f.readAll()
                                                                   : QByteArray("<unreadable>");
    }
    return files;
}

QObject* Control(QObject* root, const QString& name)
{
    // findChild looks at descendants, not at the object it is called on.
    if (root->objectName() == name) return root;
    return root->findChild<QObject*>(name);
}

bool IsEnabled(QObject* root, const QString& name)
{
    QObject* o = Control(root, name);
    if (!o) {
        ADD_FAILURE() << "no control named " << name.toStdString();
        return false;
    }
    if (auto* a = qobject_cast<QAction*>(o)) return a->isEnabled();
    if (auto* w = qobject_cast<QWidget*>(o)) return w->isEnabled();
    return o->property("enabled").toBool();
}

double MeanDifference(const qm::Bitmap& a, const qm::Bitmap& b, int* worst)
{
    *worst = 0;
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const QRgb p = a.Pixel(x, y), q = b.Pixel(x, y);
            // Channels count separately: a single pixel off by 3, 0 and 6 gives a mean of 3 and a
            // worst of 6.
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                *worst = std::max(*worst, std::abs(d));
                sum += std::abs(d);
            }
        }
    return sum / (3.0 * a.Width() * a.Height());
}

}   // namespace qmtest
