#include "tools/sheet/SheetTool.h"

#include "platform/AtomicFile.h"
#include "platform/Bitmap.h"
#include "platform/Cores.h"
#include "platform/Error.h"
#include "platform/FileNames.h"
#include "platform/ImageIO.h"
#include "platform/LibraryMessages.h"
#include "platform/Threads.h"
#include "render/DecodePool.h"
#include "render/SharedCell.h"
#include "tools/sheet/BandWriter.h"
#include "tools/sheet/OutputTarget.h"
#include "tools/sheet/PageWriter.h"
#include "tools/sheet/Phases.h"
#include "tools/sheet/PictureFacts.h"
#include "tools/sheet/Presets.h"
#include "tools/sheet/Progress.h"
#include "tools/sheet/SheetInputs.h"
#include "tools/sheet/SheetMark.h"
#include "tools/sheet/SheetOutput.h"
#include "tools/sheet/SheetPlan.h"
#include "tools/sheet/SheetRenderer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#ifndef QM_VERSION
#define QM_VERSION "0"
#endif

namespace qm::sheet {

namespace {

void Print(std::FILE* f, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    std::fflush(f);
}

void Note(std::FILE* err, const QString& message) { Print(err, QStringLiteral("quiltmere-sheet: %1\n").arg(message)); }

int Usage(std::FILE* err, const QString& message)
{
    Print(err, QStringLiteral("quiltmere-sheet: %1\nTry 'quiltmere-sheet --help'.\n").arg(message));
    return kExitUsage;
}

int TerminalColumns(std::FILE* f)
{
    winsize ws{};
    if (::ioctl(::fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// Header facts for every file, read on `jobs` threads (only stat when no header is needed).
std::vector<PictureFacts> ReadAllFacts(const QStringList& files, bool wantHeader, int jobs)
{
    std::vector<PictureFacts> facts(size_t(files.size()));
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int k; (k = next.fetch_add(1)) < files.size();) facts[size_t(k)] = ReadPictureFacts(files[k], wantHeader);
    };
    const int threads = wantHeader ? std::clamp(jobs, 1, int(files.size())) : 1;
    // Threads the system refuses leave their share to the ones running and this one.
    std::vector<std::thread> pool(size_t(std::max(0, threads - 1)));
    for (std::thread& t : pool)
        if (!TryStartThread(t, work)) break;
    work();
    for (auto& t : pool)
        if (t.joinable()) t.join();
    return facts;
}

// The progress bar on a terminal, at most ten times a second.
class ProgressBar {
public:
    ProgressBar(std::FILE* err, int total, bool wanted)
        : err_(err), total_(total), on_(wanted && ::isatty(::fileno(err)) && total > 0)
    {
        clock_.start();
    }
    void Done(int done)
    {
        if (!on_ || (done < total_ && clock_.elapsed() - last_ < 100)) return;
        last_ = clock_.elapsed();
        Print(err_,
              QLatin1Char('\r') + ProgressLine(done, total_, clock_.elapsed() / 1000.0, TerminalColumns(err_) - 1) +
                  QStringLiteral("\x1b[K"));
    }
    void Interrupt()   // before an error line
    {
        if (on_) Print(err_, QStringLiteral("\r\x1b[K"));
    }
    void Finish()
    {
        if (on_) Print(err_, QStringLiteral("\n"));
    }

private:
    std::FILE* err_;
    const int total_;
    const bool on_;
    QElapsedTimer clock_;
    qint64 last_ = -1000;
};

// The new file a band-encoded page goes to as its bytes are made, so that little is left to
// write and sync after the last cell; none for a stream, nor when it cannot be made here (the
// page's bytes are then written at the end, and that write says why it failed).
std::unique_ptr<AtomicFileWriter> FileWrittenAsMade(const QString& path)
{
    if (path.isEmpty() || IsStreamTarget(path)) return nullptr;
    try {
        return std::make_unique<AtomicFileWriter>(path);
    } catch (const std::exception&) {
        return nullptr;
    }
}

SheetFonts Fonts(int dpi, bool paged)
{
    // On pages the text is sized in points at the page's resolution; on a sheet in pixels,
    // as the window's status texts are.
    SheetFonts f;
    const auto px = [&](double points, int pixels) { return paged ? int(points * dpi / 72.0) : pixels; };
    f.caption = QFont(QStringLiteral("DejaVu Sans"));
    f.caption.setPixelSize(px(7, 12));
    f.title = f.caption;
    f.title.setPixelSize(px(12, 20));
    f.title.setBold(true);
    f.footer = f.caption;
    f.footer.setPixelSize(px(8, 12));
    return f;
}

std::optional<OutputFormat> FormatOf(const SheetOptions& o)
{
    if (!o.format.isEmpty()) return OutputFormatFor(QStringLiteral("x.") + o.format);
    if (o.output == QLatin1String("-")) return OutputFormatFor(QStringLiteral("x.png"));
    return OutputFormatFor(EncoderName(o.output));
}

struct Reporting {
    std::FILE* out = nullptr;   // the sheet itself for -o -
    std::FILE* err = nullptr;
    bool progress = true;
};

// Collected inputs to a written sheet: the part the command line and the window share.
int MakeSheet(const SheetOptions& o, SheetInputs inputs, bool keepOrder, const QStringList& watched,
              const Reporting& rep)
{
    std::FILE* err = rep.err;
    const bool toStream = o.output == QLatin1String("-");
    const auto format = FormatOf(o);
    if (!format)
        return Usage(err,
                     QStringLiteral("%1: the output's extension must be .png, .jpg, .tif, .webp or .pdf (or give "
                                    "--format)")
                         .arg(o.output));
    const bool pdf = format->kind == OutputKind::Pdf;
    if (pdf && !o.page) return Usage(err, QStringLiteral("a PDF is made of pages: give --page (A4, Letter or WxHmm)"));
    const int jobs = o.jobs > 0 ? o.jobs : std::max(1, UsableCores());

    for (const QString& p : inputs.problems) Note(err, p);
    if (inputs.files.isEmpty()) {
        Note(err, QStringLiteral("no pictures to make a sheet of; nothing written"));
        return kExitNothing;
    }
    QStringList& files = inputs.files;
    const int count = int(files.size());

    const SheetFonts fonts = Fonts(o.dpi, bool(o.page));
    PlanResult planned;
    try {
        planned = PlanSheet(o, count, MeasureText(o, fonts, bool(o.page)));
    } catch (const Error& e) {
        return Usage(err, QStringLiteral("the sheet is too large to lay out (%1)").arg(QString::fromUtf8(e.what())));
    }
    if (!planned.error.isEmpty()) return Usage(err, planned.error);
    const SheetPlan& plan = planned.plan;
    if (!pdf) {
        const QString tooBig = CheckSheetFits(*format, plan.pageWidth, plan.pageHeight);
        if (!tooBig.isEmpty()) return Usage(err, tooBig);
        if (int64_t(plan.pageWidth) * plan.pageHeight > kMaxPixels)
            return Usage(err,
                         QStringLiteral("the sheet would be %1 x %2 pixels, more than one picture may hold: "
                                        "flow it over pages with --page")
                             .arg(plan.pageWidth)
                             .arg(plan.pageHeight));
    }
    QStringList outputs;
    if (plan.paged && !pdf) {
        if (!toStream && IsStreamTarget(o.output))
            return Usage(
                err,
                QStringLiteral("%1 is a stream: a series of pages needs a file name, or write a PDF").arg(o.output));
        if (toStream && plan.pageCount > 1)
            return Usage(err,
                         QStringLiteral("%1 pages do not fit in one %2 on standard output: write --format pdf, "
                                        "or a file for a series")
                             .arg(plan.pageCount)
                             .arg(format->name));
        if (!toStream)
            for (int page = 0; page < plan.pageCount; ++page) outputs << SeriesName(o.output, page, plan.pageCount);
    } else if (!toStream) {
        outputs << o.output;
    }
    const QString refused = CheckOutputTargets(outputs, files, o.inputs.isEmpty() ? files : o.inputs);
    if (!refused.isEmpty()) return Usage(err, refused);
    if (o.skipExisting && OutputsUpToDate(outputs, files, watched)) {
        if (rep.progress) Note(err, QStringLiteral("%1 is newer than its inputs; left alone").arg(o.output));
        return inputs.problems.isEmpty() ? kExitOk : kExitUnreadable;
    }

    const bool needHeader = o.sort == SortKey::Date || NeedsHeader(o.captions);
    std::vector<PictureFacts> facts = ReadAllFacts(files, needHeader, jobs);
    if (o.sort || !keepOrder) SortInputs(files, facts, o.sort.value_or(SortKey::Name));

    MarkPhase("planned");   // listed, laid out, the facts for the captions read
    DecodePool pool(std::max(1, jobs), DecodePool::Priority::Normal);
    SheetRenderer renderer(pool, o, plan, files, facts, fonts, BandFacts{o.title, CommonFolder(files), MadeOn()});
    ProgressBar progress(err, count, rep.progress);
    QStringList unreadable;
    int done = 0;
    const auto onCell = [&](int index, bool read) {
        if (++done == 1) MarkPhase("first-cell");
        if (done == count) MarkPhase("last-cell");
        // One line a file: an unread one gives its reader's reason, a read one what the
        // libraries said about it, if anything.
        const HeldLibraryMessage said = TakeLibraryMessage(files[index]);
        if (!read) {
            unreadable << files[index];
            if (rep.progress) {
                progress.Interrupt();
                Note(err, QStringLiteral("cannot read %1: %2").arg(files[index], renderer.WhyUnread(index)));
            }
        } else if (said.count > 0 && rep.progress) {
            progress.Interrupt();
            Print(err, LibraryMessageLine(files[index], said.first, said.count) + QLatin1Char('\n'));
        }
        progress.Done(done);
    };

    std::unique_ptr<PageWriter> writer;
    if (pdf) {
        const PdfSettings settings{o.title, o.page->widthMm, o.page->heightMm, o.dpi};
        writer = toStream ? PageWriter::PdfTo(rep.out, settings) : PageWriter::Pdf(o.output, settings);
    } else {
        writer = toStream ? PageWriter::RasterTo(rep.out, format->kind) : PageWriter::Raster(outputs, format->kind);
    }
    // PNG and JPEG pages are encoded while they are drawn, band by band as their rows are done.
    const std::optional<BandFormat> streamed = format->kind == OutputKind::Png ? BandFormatFor(QStringLiteral("x.png"))
        : format->kind == OutputKind::Jpeg                                     ? BandFormatFor(QStringLiteral("x.jpg"))
                                                                               : std::nullopt;
    bool written = true;
    try {
        for (int page = 0; page < plan.pageCount && written; ++page) {
            Bitmap canvas;
            // Before the bands, whose encoder thread writes into it.
            std::unique_ptr<AtomicFileWriter> file;
            std::unique_ptr<BandWriter> bands;
            const std::function<void(int)> rowsFinal = [&](int rows) {
                if (!bands) {
                    file = FileWrittenAsMade(toStream ? QString() : outputs.at(page));
                    BandWriter::Sink sink;
                    if (file)
                        sink = [f = file.get()](const QByteArray& bytes) {
                            f->Append(bytes.constData(), size_t(bytes.size()));
                        };
                    bands = std::make_unique<BandWriter>(*streamed, canvas, SheetXmp(), std::move(sink));
                }
                bands->RowsFinal(rows);
            };
            std::vector<PageText> texts;
            renderer.RenderPage(page, canvas, onCell, streamed ? rowsFinal : nullptr,
                                writer->TextApart() ? &texts : nullptr);
            EncodedPage encoded;
            if (bands) {
                try {
                    encoded.bytes = bands->Finish();
                } catch (const std::exception& e) {
                    throw Error(QStringLiteral("cannot write %1: %2")
                                    .arg(toStream ? QStringLiteral("standard output") : outputs.at(page),
                                         QString::fromUtf8(e.what())));
                }
                bands.reset();
                encoded.file = std::move(file);
                canvas = Bitmap();   // the file is made: the page's pixels are not needed any more
            }
            MarkPhase("encoded");   // the page drawn, and a band-encoded page's file made
            written = writer->Write(std::move(canvas), std::move(encoded), std::move(texts));
        }
        written = writer->Finish() && written;
        MarkPhase("written");   // synced and in place
    } catch (const std::exception& e) {
        writer.reset();
        progress.Interrupt();
        Note(err, QString::fromUtf8(e.what()));
        return kExitFailed;
    }
    if (o.writeCache) FlushSharedCellEntries();   // the entries are written before the tool ends
    if (!written) {
        progress.Interrupt();
        Note(err, writer->Error());
        return kExitFailed;
    }
    progress.Finish();
    return unreadable.isEmpty() && inputs.problems.isEmpty() ? kExitOk : kExitUnreadable;
}

}   // namespace

int RunSheetTool(const QStringList& args, std::FILE* out, std::FILE* err, std::FILE* in)
{
    // A preset is the layout the command line starts from: its options win over the preset's.
    ParseResult parsed = ParseOptions(args);
    if (parsed.error.isEmpty() && !parsed.options.preset.isEmpty() && !parsed.options.help && !parsed.options.version) {
        QString error;
        const auto base = LoadPreset(parsed.options.preset, SheetOptions{}, &error);
        if (!base) return Usage(err, error);
        parsed = ParseSheetArgs(args, *base);
    } else {
        parsed = ParseSheetArgs(args);
    }
    if (!parsed.error.isEmpty()) return Usage(err, parsed.error);
    SheetOptions o = parsed.options;
    if (o.help) {
        Print(out, UsageText());
        return kExitOk;
    }
    if (o.version) {
        Print(out, QStringLiteral("quiltmere-sheet %1\n").arg(QStringLiteral(QM_VERSION)));
        return kExitOk;
    }

    if (!o.savePreset.isEmpty()) {
        const QString badName = CheckPresetName(o.savePreset);
        if (!badName.isEmpty()) return Usage(err, badName);
        QString error;
        if (!SavePreset(o.savePreset, o, &error)) {
            Note(err, QStringLiteral("cannot save the preset: %1").arg(error));
            return kExitFailed;
        }
        if (o.inputs.isEmpty() && o.filesFrom.isEmpty()) return kExitOk;   // only the layout was asked for
    }

    // An earlier sheet of this output is no cell; every other picture is never written over.
    const EarlierSheets earlier(o.output);
    const auto earlierSheet = [&](const QString& file) { return earlier.Is(file); };
    MarkPhase("started");   // Qt, the options
    SheetInputs inputs = CollectInputs(o, earlierSheet);
    // Besides the pictures and their folders, what --skip-existing compares the sheet with.
    QStringList watched = o.inputs;
    for (const QString& list : o.filesFrom) {
        QString problem;
        const std::optional<QStringList> listed = ReadFileList(list, o.nulSeparated, in, &problem);
        if (!listed) {
            inputs.problems << problem;
            continue;
        }
        if (list != QLatin1String("-")) watched << list;
        SheetOptions one = o;
        one.inputs = *listed;
        SheetInputs more = CollectInputs(one, earlierSheet);
        inputs.files << more.files;
        inputs.problems << more.problems;
    }
    // Named files keep the order they were given in.
    const bool named = !o.filesFrom.isEmpty() ||
        std::any_of(o.inputs.begin(), o.inputs.end(), [](const QString& in) { return QFileInfo(in).isFile(); });
    return MakeSheet(o, std::move(inputs), named, watched, Reporting{out, err, !o.quiet});
}

int MakeSheetOf(const QStringList& files, const SheetOptions& options, std::FILE* err)
{
    SheetInputs inputs;
    inputs.files = files;
    return MakeSheet(options, std::move(inputs), true, {}, Reporting{nullptr, err, false});
}

}   // namespace qm::sheet
