#pragma once
// Shared test fixtures: a private home folder, generated pictures, a full disk, waiting.

#include "platform/ProcessStatus.h"

#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qm {
class Bitmap;
}

namespace qmtest {

// Points HOME (and so the settings and desktop folders) at a fresh temporary folder with a
// Desktop in it, for as long as it lives.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return dir_.path(); }
    QString desktop() const;                         // with a trailing separator
    QString iniPath() const;                         // where the settings file lives
    QString makeFolder(const QString& name) const;   // a folder under the home, returned with no trailing separator
private:
    QTemporaryDir dir_;
    QByteArray oldHome_;
    QByteArray oldConfig_;
};

// Pictures for tests.
QImage GradientImage(int width, int height);
// The mean difference of two pictures of one size over their channels; the largest in `worst`.
double MeanDifference(const qm::Bitmap& a, const qm::Bitmap& b, int* worst);
// A figure of this process's status in kB ("VmHWM:": the peak since the last reset).
using qm::StatusKb;
// Writes a picture; the format follows the extension unless `format` is given ("JPEG", "PNG").
void WriteImage(const QString& path, const QImage& image, const char* format = nullptr);
void WriteJpeg(const QString& path, int width, int height);
void WriteTextFile(const QString& path, const QByteArray& content);

// A tiny file system (a 64 KB tmpfs) for as long as it lives, to make a disk run full.
// Mounting needs root; `mounted()` is false where it is not permitted.
class SmallDisk {
public:
    SmallDisk();
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

// Runs the event loop until `done` holds or the time is up; returns whether it held.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// While it lives, writes past `bytes` into any file fail (EFBIG): a full disk that even root
// cannot write through, unlike permissions.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long oldSoft_ = 0;
    void (*oldHandler_)(int) = nullptr;
};

// Every file under `root` (relative path -> content), to show that nothing was written.
std::map<QString, QByteArray> Snapshot(const QString& root);

// Enabled state of a control (widget or action) by its object name.
bool IsEnabled(QObject* root, const QString& name);
QObject* Control(QObject* root, const QString& name);

}   // namespace qmtest
