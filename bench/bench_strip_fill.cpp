// bench_strip_fill [DIR] [RUNS]
// Time for FillFromDirectory to return to the event loop on a folder of 10,000 pictures,
// next to a shell listing that does the same work (stat every entry, sort by name without
// regard to case) in the same run. Without DIR, a folder of 10,000 small JPEGs with
// mixed-case names is generated in a temporary folder.
#include "StripBenchSupport.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

using namespace stripbench;

int main(int argc, char** argv)
{
    auto app = StartApp(argc, argv);
    QTemporaryDir temp;
    QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int runs = ArgInt(argc, argv, 2, 7);
    if (dir.isEmpty()) {
        dir = temp.path();
        QByteArray jpeg;
        QBuffer buf(&jpeg);
        buf.open(QIODevice::WriteOnly);
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(qRgb(90, 140, 200));
        img.save(&buf, "JPEG");
        const char* prefixes[] = {"IMG_", "dsc", "Photo_", "pic", "Beach-"};
        const char* exts[] = {"jpg", "JPG", "jpeg", "Jpg"};
        for (int i = 1; i <= 10000; ++i) {
            QFile f(QStringLiteral("%1/%2%3.%4").arg(dir, prefixes[i % 5]).arg(i).arg(exts[i % 4]));
            if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
                return 1;
            }
        }
    }
    const int files = int(QDir(dir).entryList(QDir::Files).size());
    std::printf("# folder %s: %d files; %d runs, medians in ms\n", qPrintable(dir), files, runs);

    auto strip = MakeStrip(600);
    bool displayed = false;
    QObject::connect(strip.get(), &qm::ThumbStrip::AllDisplayed, [&] { displayed = true; });
    std::vector<double> listing, fill, untilDisplayed, peer;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const auto entries = qm::ListPictureFolder(dir);
        listing.push_back(t.nsecsElapsed() / 1e6);
        if (int(entries.size()) != files) std::fprintf(stderr, "listing found %zu of %d files\n", entries.size(), files);

        strip->Clear();
        Spin([] { return true; });
        displayed = false;
        t.restart();
        strip->FillFromDirectory(dir);
        fill.push_back(t.nsecsElapsed() / 1e6);
        if (!Spin([&] { return displayed; })) {
            std::fprintf(stderr, "AllDisplayed never came\n");
            return 1;
        }
        untilDisplayed.push_back(t.nsecsElapsed() / 1e6);

        peer.push_back(1000 * TimeShell(QStringLiteral("find %1 -maxdepth 1 -type f -printf '%f %s %T@\\n' | sort -f")
                                            .arg(ShellQuote(dir))));
    }
    const double f = Median(fill), p = Median(peer);
    std::printf("%-34s %9.1f\n", "ListPictureFolder", Median(listing));
    std::printf("%-34s %9.1f   (%d entries)\n", "FillFromDirectory returns", f, strip->ImageCount());
    std::printf("%-34s %9.1f\n", "fill until AllDisplayed", Median(untilDisplayed));
    std::printf("%-34s %9.1f\n", "peer: find -printf | sort -f", p);
    std::printf("ratio fill / peer: %.2f\n", p > 0 ? f / p : 0.0);
    return 0;
}
