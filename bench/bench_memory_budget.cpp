// bench_memory_budget MODE DIR [--budget-mb N]
// The process's peak resident memory while the strip, the viewer and the runs (offscreen, as
// the window has them) decode the pictures
// of DIR in one way, against its resident memory before the folder: how far the decode budget
// bounds what hostile pictures (a GIF whose frame extents make a huge canvas, a progressive
// JPEG whose coefficients are all kept) cost.
//   MODE strip   fill the strip and wait until its thumbnails are displayed
//        viewer  Fill, then show every picture at full size in the viewer (as with Thumbnail off)
//        tile | grid | flash   Fill, then the run, until its end
//        print   Fill, then paint the strip's thumbnail pages to a PDF file
//        all     Fill, then tile, grid, flash and the thumbnail pages at once
//   --budget-mb N   the decode budget in MiB instead of the process's own (a huge N stands
//                   for a program without one)
// Prints the budget, the base, the peak and what a run failed with. Run it under
// `prlimit --as=BYTES` to see whether the address-space limit is survived.
#include "bench/BenchHost.h"
#include "bench/kit/EventLoop.h"
#include "bench/kit/Memory.h"
#include "output/PagePainter.h"
#include "output/PrintPreviewParams.h"
#include "platform/DecodeBudget.h"
#include "platform/ImageIO.h"

#include <QApplication>
#include <QDir>
#include <QPrinter>
#include <cstdio>
#include <memory>

namespace {

using benchkit::Spin;
using benchkit::StatusKb;

// The thumbnail pages as Print Thumbnails paints them (landscape, the preview's starting
// settings), into a PDF file.
bool PaintThumbnailPdf(const QString& pdf, const QStringList& files)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageOrientation(QPageLayout::Landscape);
    qm::PrintPreviewParams params;
    params.Position = qm::PrintPosition::ppTopLeft;
    params.Size = qm::PrintSize::psFitToPage;
    params.Width = 11;
    params.Height = 8.5;
    params.MarginTop = params.MarginLeft = params.MarginRight = params.MarginBottom = 0.5;
    params.PrintThumbnails = true;
    qm::ThumbnailCache cache;
    return qm::PaintThumbnailPages(printer, params, files, cache);
}

}   // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int k = 1; k < argc; ++k) args << QString::fromLocal8Bit(argv[k]);
    qint64 budgetMiB = 0;
    QStringList positional;
    for (int k = 0; k < args.size(); ++k) {
        if (args[k] == QLatin1String("--budget-mb") && k + 1 < args.size()) budgetMiB = args[++k].toLongLong();
        else positional << args[k];
    }
    const QStringList modes = {"strip", "viewer", "tile", "grid", "flash", "print", "all"};
    if (positional.size() < 2 || !modes.contains(positional[0])) {
        std::fprintf(stderr, "usage: %s strip|viewer|tile|grid|flash|print|all DIR [--budget-mb N]\n", argv[0]);
        return 2;
    }
    const QString mode = positional[0];
    const QString dir = QDir(positional[1]).absolutePath() + QLatin1Char('/');
    benchkit::UseOffscreenUnlessSet();
    const benchkit::PrivateHome home;
    QApplication app(argc, argv);
    qm::InitImaging();

    std::unique_ptr<qm::DecodeBudget> own;
    std::unique_ptr<qm::ScopedProcessBudget> scope;
    if (budgetMiB > 0) {
        own = std::make_unique<qm::DecodeBudget>(budgetMiB << 20);
        scope = std::make_unique<qm::ScopedProcessBudget>(*own);
    }
    const qint64 budget = qm::DecodeBudget::Process().Capacity();

    const QString pdf = home.FilePath(QStringLiteral("thumbnails.pdf"));
    auto host = std::make_unique<benchkit::BenchHost>();
    host->flash.delayMs = 1;
    host->window.resize(1200, 900);
    host->window.show();
    benchkit::SpinFor(300);
    const qint64 baseKb = StatusKb("VmRSS:");
    benchkit::ResetPeak();

    bool displayed = false;
    QObject::connect(host->strip, &qm::ThumbStrip::AllDisplayed, [&] { displayed = true; });
    bool ok = true;
    host->strip->FillFromDirectory(dir);
    ok = Spin([&] { return displayed; });
    if (mode != QLatin1String("strip")) {
        const int n = host->strip->ImageCount();
        if (mode == QLatin1String("viewer")) {
            for (int k = 0; k < n; ++k) {
                host->strip->SetSelectedImage(k);
                if (qm::Bitmap* full = host->strip->GetTIEBitmap(k)) {
                    host->view->IEBitmap().Assign(*full);
                    host->view->ImageChanged();
                    host->strip->ReleaseBitmap(k, true);
                }
            }
        }
        // The window shows the first picture after a fill: the grid's cells follow its extent.
        host->view->IEBitmap().Allocate(host->view->ClientWidth(), host->view->ClientHeight());
        host->view->ImageChanged();
        if (mode == QLatin1String("tile") || mode == QLatin1String("all")) host->StartTile();
        if (mode == QLatin1String("grid") || mode == QLatin1String("all")) host->StartGrid();
        if (mode == QLatin1String("flash") || mode == QLatin1String("all")) host->StartFlash();
        if (mode == QLatin1String("print") || mode == QLatin1String("all"))
            if (!PaintThumbnailPdf(pdf, host->Files())) host->errors << QStringLiteral("no thumbnail pages");
        ok = ok && Spin([&] { return host->Idle(); });
    }
    const qint64 peakKb = StatusKb("VmHWM:");
    std::printf("%-6s %3d pictures  budget %6lld MiB  base %6.0f MiB  peak %7.0f MiB  above base %7.0f MiB  %s%s\n",
                qPrintable(mode), host->strip->ImageCount(), budget >> 20, baseKb / 1024.0, peakKb / 1024.0,
                (peakKb - baseKb) / 1024.0, ok ? "ended" : "DID NOT END",
                host->errors.isEmpty() ? "" : qPrintable(QStringLiteral("; failed: ") + host->errors.first()));
    std::fflush(stdout);
    host.reset();
    return ok ? 0 : 1;
}
