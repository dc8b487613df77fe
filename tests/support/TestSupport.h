#pragma once
// Shared test fixtures: a private home folder, scripted dialogs, generated pictures.
#include "app/Form1.h"
#include "platform/Dialogs.h"

#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qmtest {

// Points HOME (and so the settings and desktop folders) at a fresh temporary folder with a
// Desktop in it, for as long as it lives.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return dir_.path(); }
    QString desktop() const;         // with a trailing separator
    QString iniPath() const;         // where the settings file lives
    QString makeFolder(const QString& name) const;  // a folder under the home, returned with no trailing separator
private:
    QTemporaryDir dir_;
    QByteArray oldHome_;
    QByteArray oldConfig_;
};

struct ShownMessage {
    QString text;
    QString title;
    qm::MsgIcon icon = qm::MsgIcon::None;
    qm::MsgButtons buttons = qm::MsgButtons::Ok;
};

// Dialogs that answer from a script and record what was shown.
class FakeDialogs : public qm::Dialogs {
public:
    // Answers, consumed in order; an empty queue means "cancelled" / "No".
    std::deque<std::optional<QString>> folderAnswers;
    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    std::deque<qm::MsgResult> messageAnswers;
    // Called inside a preview; return true to confirm. May change the params.
    std::function<bool(qm::PrintPreviewParams&)> previewAnswer;

    std::vector<ShownMessage> messages;
    std::vector<QString> errors;
    std::vector<qm::FolderDialogOptions> folderRequests;
    std::vector<qm::SaveDialogOptions> saveRequests;
    std::vector<QString> openFilters;
    int printerSetups = 0;
    std::vector<qm::PrintPreviewParams> imagePreviews;      // params as passed in
    std::vector<qm::PrintPreviewParams> thumbnailPreviews;
    std::vector<QStringList> thumbnailPreviewFiles;
    std::vector<QStringList> wizardFiles;
    std::vector<int> previewOrientations;                   // QPageLayout::Orientation at each preview

    std::optional<QString> SelectFolder(QWidget* owner, const qm::FolderDialogOptions& options) override;
    std::optional<QString> OpenPicture(QWidget* owner, const QString& filter) override;
    std::optional<QString> SavePicture(QWidget* owner, const qm::SaveDialogOptions& options) override;
    qm::MsgResult MessageBox(const QString& text, const QString& title, qm::MsgIcon icon, qm::MsgButtons buttons) override;
    void ShowError(const QString& message) override;
    void PrinterSetup(QWidget* owner, QPrinter& printer) override;
    bool PrintPreviewImage(QWidget* owner, QPrinter& printer, qm::PrintPreviewParams& params, const qm::Bitmap& picture) override;
    bool PrintPreviewThumbnails(QWidget* owner, QPrinter& printer, qm::PrintPreviewParams& params, const QStringList& files) override;
    void PhotoPrintingWizard(QWidget* owner, QPrinter& printer, const QStringList& files) override;
};

// A window on a private home with scripted dialogs.
struct FormFixture {
    TempHome home;
    FakeDialogs dialogs;
    std::unique_ptr<TForm1> form;
    void create();          // builds the window (FormCreate runs)
    void destroy();         // closes it (FormDestroy runs)
};

// Pictures for tests.
QImage GradientImage(int width, int height);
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

} // namespace qmtest
