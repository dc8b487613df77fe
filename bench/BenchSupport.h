#pragma once
// Pieces shared by the benchmarks that drive the real window: dialogs that answer nothing
// and the process's peak resident memory.
#include "platform/Dialogs.h"

#include <QFile>
#include <QStringList>

namespace benchsupport {

// Every question answered "cancel": a run asks none unless it fails; what was said is kept.
class QuietDialogs : public qm::Dialogs {
public:
    QStringList errors;
    std::optional<QString> SelectFolder(QWidget*, const qm::FolderDialogOptions&) override { return {}; }
    std::optional<QString> OpenPicture(QWidget*, const QString&) override { return {}; }
    std::optional<QString> SavePicture(QWidget*, const qm::SaveDialogOptions&) override { return {}; }
    qm::MsgResult MessageBox(const QString& text, const QString&, qm::MsgIcon, qm::MsgButtons) override
    {
        errors << text;
        return qm::MsgResult::Cancel;
    }
    void ShowError(const QString& message) override { errors << message; }
    void PrinterSetup(QWidget*, QPrinter&) override {}
    bool PrintPreviewImage(QWidget*, QPrinter&, qm::PrintPreviewParams&, const qm::Bitmap&) override { return false; }
    bool PrintPreviewThumbnails(QWidget*, QPrinter&, qm::PrintPreviewParams&, const QStringList&) override { return false; }
    void PhotoPrintingWizard(QWidget*, QPrinter&, const QStringList&) override {}
};

// A "Key:   123 kB" line of /proc/self/status in kB, or -1.
inline qint64 StatusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Resets VmHWM to the current resident size (Linux's clear_refs).
inline bool ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace benchsupport
