#pragma once
// Writing the pages of a sheet while the next one is made: a writer thread takes each finished
// page (the PDF writer's compression or a raster encoder takes as long as decoding a page's
// pictures), so at most two pages are in memory whatever the number of pages.
#include "platform/Bitmap.h"

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace qm::sheet {

struct PdfSettings {
    QString title;
    double widthMm = 0, heightMm = 0;
    int dpi = 300;
};

class PageWriter {
public:
    // One PDF of `pdf`'s pages at `path`, or one raster file a page at `paths`.
    static std::unique_ptr<PageWriter> Pdf(const QString& path, const PdfSettings& pdf);
    static std::unique_ptr<PageWriter> Raster(const QStringList& paths);
    virtual ~PageWriter();

    // Hands the page over (waits while the page before is still being written). False once a
    // write failed: Error() says why, and nothing more is written. `encoded`, when given, is
    // the raster file of the page already made (encoded while it was drawn): it is written as
    // it is.
    bool Write(Bitmap&& page, QByteArray encoded = {});
    // Writes what is pending and completes the output (the PDF's rename into place). False
    // with Error() on failure; the target is then left as it was.
    bool Finish();
    QString Error() const;

protected:
    PageWriter();
    // On the writer thread, in page order.
    virtual bool Begin(QString* error) = 0;
    virtual bool WritePage(int index, const Bitmap& page, const QByteArray& encoded, QString* error) = 0;
    virtual bool End(QString* error) = 0;
    // After a failure: drops what was begun, leaving the target as it was.
    virtual void Abandon() { }

private:
    void Loop();
    // Without a thread of its own (the system refused one) the pages are written on the
    // caller's thread, in turn; `page` null completes the output.
    bool WriteHere(const Bitmap* page, const QByteArray& encoded);
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::pair<Bitmap, QByteArray>> pending_;
    bool finishing_ = false;
    bool failed_ = false;
    bool started_ = false;
    bool here_ = false;   // no writer thread: Write and Finish do the work
    bool hereBegun_ = false;
    bool hereEnded_ = false;
    int hereIndex_ = 0;
    QString error_;
    std::thread thread_;
};

}   // namespace qm::sheet
