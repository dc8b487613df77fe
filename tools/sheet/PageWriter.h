#pragma once
// Writing the pages of a sheet while the next one is made: a writer thread takes each finished
// page (the PDF writer's compression or a raster encoder takes as long as decoding a page's
// pictures), so at most two pages are in memory whatever the number of pages.
#include "platform/AtomicFile.h"
#include "platform/Bitmap.h"
#include "tools/sheet/SheetOutput.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class QPainter;

namespace qm::sheet {

// A line of text on a page: painted into the pixels of a raster page, written as text (that
// can be searched and selected) on a PDF page.
struct PageText {
    QRect rect;
    QFont font;
    QColor colour;
    int flags = 0;   // Qt::AlignmentFlag | Qt::TextFlag
    QString text;
};
void PaintTexts(QPainter& painter, const std::vector<PageText>& texts);

// A raster page encoded while it was drawn: the file's bytes, or the new file beside the target
// they were written to already, which the writer puts in the target's place.
struct EncodedPage {
    QByteArray bytes;
    std::unique_ptr<AtomicFileWriter> file;
    bool Empty() const { return bytes.isEmpty() && !file; }
};

struct PdfSettings {
    QString title;
    double widthMm = 0, heightMm = 0;
    int dpi = 300;
};

class PageWriter {
public:
    // One PDF of `pdf`'s pages at `path`, or one raster file a page at `paths`.
    static std::unique_ptr<PageWriter> Pdf(const QString& path, const PdfSettings& pdf);
    static std::unique_ptr<PageWriter> Raster(const QStringList& paths, OutputKind kind);
    // The same into an open stream (standard output): the PDF, or one raster page of `kind`.
    static std::unique_ptr<PageWriter> PdfTo(std::FILE* stream, const PdfSettings& pdf);
    static std::unique_ptr<PageWriter> RasterTo(std::FILE* stream, OutputKind kind);
    virtual ~PageWriter();

    // Hands the page over (waits while the page before is still being written). False once a
    // write failed: Error() says why, and nothing more is written. `encoded`, when given, is
    // the raster file of the page already made (encoded while it was drawn): it is written as
    // it is, or put in place. `texts` are the page's lines for a writer that keeps them apart
    // (TextApart).
    bool Write(Bitmap&& page, EncodedPage encoded = {}, std::vector<PageText> texts = {});
    // Whether Write wants the texts apart from the pixels (a PDF) or painted in them.
    virtual bool TextApart() const { return false; }
    // Writes what is pending and completes the output (the PDF's rename into place). False
    // with Error() on failure; the target is then left as it was.
    bool Finish();
    QString Error() const;

protected:
    PageWriter();
    // On the writer thread, in page order.
    virtual bool Begin(QString* error) = 0;
    virtual bool WritePage(int index, const Bitmap& page, EncodedPage& encoded, const std::vector<PageText>& texts,
                           QString* error) = 0;
    virtual bool End(QString* error) = 0;
    // After a failure: drops what was begun, leaving the target as it was.
    virtual void Abandon() { }

private:
    void Loop();
    // Without a thread of its own (the system refused one) the pages are written on the
    // caller's thread, in turn; `page` null completes the output.
    bool WriteHere(const Bitmap* page, EncodedPage& encoded, const std::vector<PageText>& texts);
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::pair<Bitmap, EncodedPage>> pending_;
    std::vector<PageText> pendingTexts_;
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
