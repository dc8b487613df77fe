// bench_memory_budget MODE DIR [--budget-mb N]
// The process's peak resident memory while the real window (offscreen) decodes the pictures
// of DIR in one way, against its resident memory before the folder: how far the decode budget
// bounds what hostile pictures (a GIF whose frame extents make a huge canvas, a progressive
// JPEG whose coefficients are all kept) cost.
//   MODE strip   fill the strip and wait until its thumbnails are displayed
//        viewer  Fill, then show every picture at full size in the viewer (Thumbnail off)
//        tile | grid | flash   Fill, then the run, until its end
//        print   Fill, then paint the strip's thumbnail pages to a PDF file
//        all     Fill, then tile, grid, flash and the thumbnail pages at once
//   --budget-mb N   the decode budget in MiB instead of the process's own (a huge N stands
//                   for a program without one)
// Prints the budget, the base, the peak and what the window reported. Run it under
// `prlimit --as=BYTES` to see whether the address-space limit is survived.
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "bench/BenchSupport.h"
#include "output/PagePainter.h"
#include "output/PrintPreviewParams.h"
#include "platform/DecodeBudget.h"
#include "platform/ImageIO.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using benchsupport::StatusKb;

bool Spin(const std::function<bool()>& done, int timeoutMs = 1800000)
{
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(timeoutMs, &loop, [&] { loop.exit(1); });
    return loop.exec() == 0;
}

// Quiet (every question cancelled, what was said kept), except that the thumbnail preview
// really paints its pages (to a PDF file).
class PrintingDialogs : public qm::Dialogs {
public:
    QString pdf;
    int painted = 0;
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
    void PhotoPrintingWizard(QWidget*, QPrinter&, const QStringList&) override {}
    bool PrintPreviewThumbnails(QWidget*, QPrinter& printer, qm::PrintPreviewParams& params,
                                const QStringList& files) override
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        qm::ThumbnailCache cache;
        if (qm::PaintThumbnailPages(printer, params, files, cache)) ++painted;
        return false;
    }
};

} // namespace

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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("Desktop"));
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    QApplication app(argc, argv);
    qm::InitImaging();

    std::unique_ptr<qm::DecodeBudget> own;
    std::unique_ptr<qm::ScopedProcessBudget> scope;
    if (budgetMiB > 0) {
        own = std::make_unique<qm::DecodeBudget>(budgetMiB << 20);
        scope = std::make_unique<qm::ScopedProcessBudget>(*own);
    }
    const qint64 budget = qm::DecodeBudget::Process().Capacity();

    PrintingDialogs dialogs;
    dialogs.pdf = home.filePath(QStringLiteral("thumbnails.pdf"));
    auto form = std::make_unique<TForm1>(dialogs);
    form->Loop1->setChecked(false);
    form->Delay1->setText(QStringLiteral("1"));
    form->resize(1200, 900);
    form->show();
    Spin([] { return false; }, 300);
    const qint64 baseKb = StatusKb("VmRSS:");
    benchsupport::ResetPeak();

    bool displayed = false;
    QObject::connect(form->ImageEnMView1, &qm::ThumbStrip::AllDisplayed, [&] { displayed = true; });
    auto idle = [&] {
        return form->ATileThread == nullptr && form->AFullImageThread == nullptr && form->AFlashThread == nullptr &&
               form->Tile2->isEnabled();
    };
    bool ok = true;
    if (mode == QLatin1String("strip")) {
        form->ImageEnMView1->FillFromDirectory(dir);
        ok = Spin([&] { return displayed; });
    } else {
        form->AFolder = dir;
        form->Fill2Click();
        ok = Spin([&] { return displayed; });
        const int n = form->ImageEnMView1->ImageCount();
        if (mode == QLatin1String("viewer")) {
            form->Thumbnail1->setChecked(false);
            for (int k = 0; k < n; ++k) {
                form->ImageEnMView1->SetSelectedImage(k);
                form->ImageEnMView1ImageSelect(k);
            }
        }
        if (mode == QLatin1String("tile") || mode == QLatin1String("all")) form->Tile2Click();
        if (mode == QLatin1String("grid") || mode == QLatin1String("all")) form->VerticalGrid2Click();
        if (mode == QLatin1String("flash") || mode == QLatin1String("all")) {
            form->Flash1->setChecked(true);
            form->Flash1Click();
        }
        if (mode == QLatin1String("print") || mode == QLatin1String("all")) form->PrintThumbnails2Click();
        ok = ok && Spin(idle);
    }
    const qint64 peakKb = StatusKb("VmHWM:");
    std::printf("%-6s %3d pictures  budget %6lld MiB  base %6.0f MiB  peak %7.0f MiB  above base %7.0f MiB  %s%s\n",
                qPrintable(mode), form->ImageEnMView1->ImageCount(), budget >> 20, baseKb / 1024.0, peakKb / 1024.0,
                (peakKb - baseKb) / 1024.0, ok ? "ended" : "DID NOT END",
                dialogs.errors.isEmpty() ? "" : qPrintable(QStringLiteral("; shown: ") + dialogs.errors.first()));
    std::fflush(stdout);
    form->close();
    form.reset();
    return ok ? 0 : 1;
}
