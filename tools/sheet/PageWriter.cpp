/*
 * Takes finished pages one at a time and writes them as a PDF, as image files or to an open
 * stream, normally on a thread of its own. The base class owns the thread, a one-page slot and the
 * error state; the derived writers supply Begin, WritePage, End and Abandon, which run in that
 * order on a single thread. When no thread can be started, the same steps run inside Write and
 * Finish on the caller's thread. The first failure is kept, stops further pages and is what Finish
 * reports.
 */
#include "tools/sheet/PageWriter.h"

#include "platform/ImageIO.h"
#include "platform/Threads.h"
#include "tools/sheet/OutputTarget.h"
#include "tools/sheet/SheetMark.h"

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace qm::sheet {

namespace {

int ImageFormatOf(OutputKind kind)
{
    switch (kind) {
    case OutputKind::Jpeg:
        return ioJPEG;
    case OutputKind::Tiff:
        return ioTIFF;
    case OutputKind::WebP:
        return ioWebP;
    case OutputKind::Png:
    case OutputKind::Pdf:
        break;
    }
    return ioPNG;
}

// One document for all pages, painted through QPdfWriter into a device chosen in Begin: exactly
// one of `stream_` and `file_` is set there. Pixels and texts are painted separately, so the texts
// stay text in the PDF.
class PdfPageWriter final : public PageWriter {
public:
    PdfPageWriter(const QString& path, std::FILE* out, const PdfSettings& settings)
        : path_(out ? QStringLiteral("standard output") : path), out_(out), settings_(settings)
    { }
    // Finish has to run here and not in the base destructor: the thread calls the virtual steps
    // and uses the members below, and both are gone once this destructor is through.
    ~PdfPageWriter() override { Finish(); }

private:
    bool Begin(QString* error) override
    {
        // The file, the writer and the painter live on the writer thread only. A stream target
        // (a FIFO, standard output) takes the PDF as it is made; a file gets it once complete.
        if (out_) {
            // What is already buffered in the FILE must go out first, since the PDF bypasses that
            // buffer and writes to the descriptor.
            std::fflush(out_);
            stream_ = std::make_unique<QFile>();
            // The handle belongs to the caller, so it stays open when the QFile goes.
            if (!stream_->open(::fileno(out_), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
                *error = QStringLiteral("cannot write %1: %2").arg(path_, stream_->errorString());
                return false;
            }
        } else if (IsStreamTarget(path_)) {
            try {
                const int fd = OpenStreamTarget(path_);
                stream_ = std::make_unique<QFile>();
                // From a successful open on, the QFile closes the descriptor; until then it has to
                // be closed by hand.
                if (!stream_->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
                    ::close(fd);
                    *error = QStringLiteral("cannot write %1: %2").arg(path_, stream_->errorString());
                    return false;
                }
            } catch (const std::exception& e) {
                *error = QString::fromUtf8(e.what());
                return false;
            }
        } else {
            file_ = std::make_unique<QSaveFile>(path_);
            if (!file_->open(QIODevice::WriteOnly)) {
                *error = QStringLiteral("cannot write %1: %2").arg(path_, file_->errorString());
                return false;
            }
        }
        writer_ = stream_ ? std::make_unique<QPdfWriter>(stream_.get()) : std::make_unique<QPdfWriter>(file_.get());
        writer_->setCreator(QStringLiteral("quiltmere-sheet"));
        writer_->setDocumentXmpMetadata(SheetXmp());
        writer_->setTitle(settings_.title);
        // The resolution makes one painter unit one dot at `dpi`, the unit in which pages are
        // drawn. A 210 mm wide page at 300 dpi is about 2480 units across, so a bitmap of 2480
        // pixels fills it.
        writer_->setResolution(settings_.dpi);
        writer_->setPageSize(QPageSize(QSizeF(settings_.widthMm, settings_.heightMm), QPageSize::Millimeter));
        // Without margins the painter's origin is the corner of the sheet, where the bitmap is
        // placed.
        writer_->setPageMargins(QMarginsF(0, 0, 0, 0));
        painter_ = std::make_unique<QPainter>();
        if (!painter_->begin(writer_.get())) {
            *error = QStringLiteral("cannot write %1: the PDF writer did not start").arg(path_);
            return false;
        }
        return true;
    }
    bool TextApart() const override { return true; }
    bool WritePage(int index, const Bitmap& page, EncodedPage&, const std::vector<PageText>& texts, QString*) override
    {
        // Starting the painter has already opened the first page; a new one here for index 0 would
        // leave a blank sheet in front.
        if (index > 0) writer_->newPage();
        painter_->drawImage(QRect(0, 0, page.Width(), page.Height()), page.View());
        PaintTexts(*painter_, texts);
        // Device errors do not show here; End finds them in the stream's error state or in the
        // commit.
        return true;
    }
    // May follow a Begin that failed halfway, so any of the members can be null. The painter and
    // the writer go before their device because ending them still writes to it. A file target
    // keeps its old content; bytes already sent to a stream cannot be taken back.
    void Abandon() override
    {
        painter_.reset();
        writer_.reset();
        if (file_) file_->cancelWriting();
        file_.reset();
        stream_.reset();
    }
    bool End(QString* error) override
    {
        // Ending the painter writes the closing part of the PDF, so it must come before the flush
        // or the commit, or the document would be cut short.
        painter_->end();
        painter_.reset();
        writer_.reset();
        if (stream_) {
            const bool ok = stream_->flush() && stream_->error() == QFileDevice::NoError;
            if (!ok) *error = QStringLiteral("cannot write %1: %2").arg(path_, stream_->errorString());
            stream_.reset();
            return ok;
        }
        // Only here does the new file take the target's place; an earlier write error makes the
        // commit fail and leaves the target as it was.
        if (!file_->commit()) {
            *error = QStringLiteral("cannot write %1: %2").arg(path_, file_->errorString());
            return false;
        }
        return true;
    }

    const QString path_;
    std::FILE* const out_;
    const PdfSettings settings_;
    // Declared device first, painter last: members are destroyed in reverse, so the painter and
    // the writer never outlive the device they use.
    std::unique_ptr<QSaveFile> file_;
    std::unique_ptr<QFile> stream_;
    std::unique_ptr<QPdfWriter> writer_;
    std::unique_ptr<QPainter> painter_;
};

// One file per page, with `paths_` indexed by page number. Each page is complete when WritePage
// returns, so Begin and End have nothing to do, and pages written before a failure stay in place.
class RasterPageWriter final : public PageWriter {
public:
    RasterPageWriter(const QStringList& paths, OutputKind kind) : paths_(paths), kind_(kind) { }
    ~RasterPageWriter() override { Finish(); }

private:
    bool Begin(QString*) override { return true; }
    bool WritePage(int index, const Bitmap& page, EncodedPage& encoded, const std::vector<PageText>&,
                   QString* error) override
    {
        try {
            // Written beside the target and renamed over it once complete, or into a stream.
            if (encoded.file) {
                // Already encoded into its own file while it was drawn: only the commit is left.
                encoded.file->Commit();
                return true;
            }
            if (!encoded.bytes.isEmpty()) {
                WriteOutput(paths_.at(index), encoded.bytes);
                return true;
            }
            // No encoded form came with the page, so it is encoded here, from a copy because
            // `page` is const.
            Bitmap copy = page;
            ImageIO io(&copy);
            io.Params.Xmp = SheetXmp();
            WriteOutput(paths_.at(index), io.EncodeFor(paths_.at(index), ImageFormatOf(kind_)));
            return true;
        } catch (const std::exception& e) {
            // The writers' messages name the file already ("Cannot write OUT: ...").
            QString why = QString::fromUtf8(e.what());
            // Keeps the file name from appearing twice: "Cannot write a.png: reason" only loses
            // its capital, while a bare "reason" becomes "cannot write a.png: reason".
            if (why.startsWith(QLatin1String("cannot write "), Qt::CaseInsensitive)) why[0] = why[0].toLower();
            else why = QStringLiteral("cannot write %1: %2").arg(paths_.at(index), why);
            *error = why;
            return false;
        }
    }
    bool End(QString*) override { return true; }

    const QStringList paths_;
    const OutputKind kind_;
};

// One page written to an open stream (standard output), encoded while drawn or here.
class StreamPageWriter final : public PageWriter {
public:
    StreamPageWriter(std::FILE* out, OutputKind kind) : out_(out), kind_(kind) { }
    ~StreamPageWriter() override { Finish(); }

private:
    bool Begin(QString*) override { return true; }
    bool WritePage(int, const Bitmap& page, EncodedPage& encoded, const std::vector<PageText>&, QString* error) override
    {
        const QString name = QStringLiteral("standard output");
        try {
            // Text still buffered in the FILE would otherwise land after the picture, which goes
            // straight to the descriptor.
            std::fflush(out_);
            if (!encoded.bytes.isEmpty()) {
                WriteThroughDescriptor(::fileno(out_), encoded.bytes, name);
                return true;
            }
            Bitmap copy = page;
            ImageIO io(&copy);
            io.Params.Xmp = SheetXmp();
            WriteThroughDescriptor(::fileno(out_), io.EncodeFor(name, ImageFormatOf(kind_)), name);
            return true;
        } catch (const std::exception& e) {
            *error = QString::fromUtf8(e.what());
            return false;
        }
    }
    bool End(QString*) override { return true; }

    std::FILE* const out_;
    const OutputKind kind_;
};

}   // namespace

// Rectangles are in the painter's current coordinates. The last text's font and pen stay set on
// the painter afterwards.
void PaintTexts(QPainter& painter, const std::vector<PageText>& texts)
{
    for (const PageText& t : texts) {
        painter.setFont(t.font);
        painter.setPen(t.colour);
        painter.drawText(t.rect, t.flags, t.text);
    }
}

std::unique_ptr<PageWriter> PageWriter::Pdf(const QString& path, const PdfSettings& pdf)
{
    return std::make_unique<PdfPageWriter>(path, nullptr, pdf);
}

std::unique_ptr<PageWriter> PageWriter::Raster(const QStringList& paths, OutputKind kind)
{
    return std::make_unique<RasterPageWriter>(paths, kind);
}

// The caller keeps ownership of `out` and must leave it open until the writer has finished.
std::unique_ptr<PageWriter> PageWriter::PdfTo(std::FILE* out, const PdfSettings& pdf)
{
    return std::make_unique<PdfPageWriter>(QString(), out, pdf);
}

std::unique_ptr<PageWriter> PageWriter::RasterTo(std::FILE* out, OutputKind kind)
{
    return std::make_unique<StreamPageWriter>(out, kind);
}

PageWriter::PageWriter() = default;

PageWriter::~PageWriter()
{
    // Derived destructors finish first; this only guards against a thread left running.
    if (thread_.joinable()) thread_.join();
}

// True means the page was accepted, not that it is on disk: with a thread, a failure shows in a
// later Write or in Finish. The slot holds one page, so the caller waits here when it draws faster
// than pages are written, which bounds memory to one page waiting and one being written.
bool PageWriter::Write(Bitmap&& page, EncodedPage encoded, std::vector<PageText> texts)
{
    std::unique_lock lock(mutex_);
    if (!started_) {
        started_ = true;
        // Started with the first page, so a run that makes none never calls Begin and creates no
        // output.
        here_ = !TryStartThread(
            thread_, [this] { Loop(); }, "qm-pages");
    }
    if (here_) {
        if (failed_) return false;
        // WriteHere takes the mutex itself to record a failure, and it is not recursive.
        lock.unlock();
        return WriteHere(&page, encoded, texts);
    }
    // The failure is part of the condition because the thread ends after one: nobody would empty
    // the slot again.
    changed_.wait(lock, [this] { return !pending_ || failed_; });
    if (failed_) return false;
    pending_.emplace(std::move(page), std::move(encoded));
    pendingTexts_ = std::move(texts);
    changed_.notify_all();
    return true;
}

// Waits for accepted pages to be written and the output to be completed. It must be the last step:
// the thread is gone afterwards, and a page handed over then would stay in the slot. Calling it
// again only returns the same result.
bool PageWriter::Finish()
{
    {
        std::unique_lock lock(mutex_);
        if (!started_) {
            // Not one page: nothing to write (and nothing replaced).
            started_ = true;
            finishing_ = true;
            return !failed_;
        }
        finishing_ = true;
        if (here_) {
            // Finish may come twice (the destructor makes sure): the output completes once.
            if (failed_ || hereEnded_) return !failed_;
            hereEnded_ = true;
            lock.unlock();
            EncodedPage none;
            // A null page stands for the end of the output and leads to End.
            return WriteHere(nullptr, none, {});
        }
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return !failed_;
}

// Returned as a copy taken under the lock, since the writer thread may be setting it.
QString PageWriter::Error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

// The threadless counterpart of Loop, spread over calls: for two pages the first runs Begin and
// WritePage(0), the second WritePage(1), and Finish runs End. The `here...` members need no lock
// because only the caller's thread uses them. After a failure `failed_` keeps Write and Finish
// from coming back here.
bool PageWriter::WriteHere(const Bitmap* page, EncodedPage& encoded, const std::vector<PageText>& texts)
{
    QString error;
    bool ok = true;
    if (!hereBegun_) {
        hereBegun_ = true;
        ok = Begin(&error);
    }
    if (ok) ok = page ? WritePage(hereIndex_++, *page, encoded, texts, &error) : End(&error);
    if (ok) return true;
    Abandon();
    std::lock_guard lock(mutex_);
    failed_ = true;
    error_ = error;
    return false;
}

// The thread's whole life: Begin, pages in the order they came, then End, or Abandon after the
// first failure. The steps run without the mutex, so slow encoding and disk work do not block
// Write or Error.
void PageWriter::Loop()
{
    QString error;
    bool ok = Begin(&error);
    for (int index = 0; ok;) {
        Bitmap page;
        EncodedPage encoded;
        std::vector<PageText> texts;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return pending_ || finishing_; });
            // A waiting page is taken even when `finishing_` is set, so the last page handed over
            // before Finish is still written.
            if (!pending_) break;
            page = std::move(pending_->first);
            encoded = std::move(pending_->second);
            texts = std::move(pendingTexts_);
            // The slot is freed before the page is written, which lets the caller hand over the
            // next one meanwhile.
            pending_.reset();
            changed_.notify_all();
        }
        ok = WritePage(index++, page, encoded, texts, &error);
    }
    // The output is completed or dropped before the result is published, so `failed_` also covers
    // an error from End, such as a commit that did not succeed.
    if (ok) ok = End(&error);
    if (!ok) Abandon();
    std::lock_guard lock(mutex_);
    if (!ok) {
        failed_ = true;
        error_ = error;
        // Drops a page that arrived while the failing one was being written; the notification
        // below then wakes a Write still waiting for the slot.
        pending_.reset();
    }
    changed_.notify_all();
}

}   // namespace qm::sheet
