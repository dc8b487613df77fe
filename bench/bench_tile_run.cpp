// bench_tile_run DIR PEERS_SCRIPT [RUNS] [SHEET.png]
// The real tile run in an offscreen window at the default layout (6 columns, 240 x 190,
// padding 2): from the click on Tile to the end of ThreadTerminate, on the pictures of DIR,
// median of RUNS (default 3). Then the peers of PEERS_SCRIPT (montage, vipsthumbnail and the
// djpeg decode floor) on the same folder in the same run, and the ratios. SHEET.png, when
// given, receives the last sheet so that it can be looked at.
#include "app/Form1.h"
#include "platform/Dialogs.h"
#include "platform/ImageIO.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// Every question answered "cancel": the run asks none unless it fails.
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

bool Spin(const std::function<bool()>& done, qint64 timeoutMs = 1800000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIR PEERS_SCRIPT [RUNS] [SHEET.png]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window reads and writes its settings under HOME: give it a private one.
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("Desktop"));
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    QApplication app(argc, argv);
    qm::InitImaging();

    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString peers = QString::fromLocal8Bit(argv[2]);
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const QString sheet = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();

    QuietDialogs dialogs;
    auto form = std::make_unique<TForm1>(dialogs);
    form->Loop1->setChecked(false);
    bool displayed = false;
    QObject::connect(form->ImageEnMView1, &qm::ThumbStrip::AllDisplayed, [&] { displayed = true; });
    form->ImageEnMView1->FillFromDirectory(dir);
    const int n = form->ImageEnMView1->ImageCount();
    if (n == 0) {
        std::fprintf(stderr, "no pictures in %s\n", qPrintable(dir));
        return 1;
    }
    // Let the strip's own loading settle so that it does not share the cores with the run.
    Spin([&] { return displayed; });
    for (int k = 0; k < n; ++k) {
        QFile f(form->ImageEnMView1->ImageFileName(k));
        if (f.open(QIODevice::ReadOnly)) while (!f.read(1 << 20).isEmpty()) {}
    }

    std::printf("# tile run: %d pictures in %s, %d cores, %d runs\n", n, qPrintable(dir), QThread::idealThreadCount(),
                runs);
    std::vector<double> walls;
    for (int r = 0; r < runs; ++r) {
        int drawn = 0;
        form->OnCellDrawn = [&](int) { ++drawn; };
        QElapsedTimer t;
        t.start();
        form->Tile2Click();
        // ThreadTerminate clears the reference as its third step and ends with the commands.
        if (!Spin([&] { return form->ATileThread == nullptr && form->Tile2->isEnabled(); })) {
            std::fprintf(stderr, "the tile run did not end\n");
            return 1;
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        walls.push_back(s);
        std::printf("%-20s run %d %8.2f s  %d drawn\n", "quiltmere-tile", r + 1, s, drawn);
        std::fflush(stdout);
    }
    if (!dialogs.errors.isEmpty()) std::printf("# errors: %s\n", qPrintable(dialogs.errors.join(QStringLiteral("; "))));
    const double ours = Median(walls);
    std::printf("%-20s median wall %.2f s, %.1f pictures/s\n", "quiltmere-tile", ours, n / ours);
    if (!sheet.isEmpty()) form->ImageEnView1->IEBitmap().ToImage().save(sheet);
    form->close();
    form.reset();

    // The peers on the same folder, in this same run.
    QTemporaryDir out;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUNS"), QString::number(runs));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("bash"), {peers, dir, out.path()});
    p.waitForFinished(-1);
    const QString text = QString::fromLocal8Bit(p.readAllStandardOutput());
    std::printf("%s", qPrintable(text));
    std::map<QString, double> medians;
    const QRegularExpression median(QStringLiteral("^(\\S+)\\s+median wall ([0-9.]+) s"),
                                    QRegularExpression::MultilineOption);
    for (auto it = median.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        medians[m.captured(1)] = m.captured(2).toDouble();
    }
    std::printf("# ratios: our wall / peer wall (below 1: we are faster)\n");
    for (const auto& [name, wall] : medians)
        if (wall > 0) std::printf("%-20s %.2f\n", qPrintable(name), ours / wall);
    return 0;
}
