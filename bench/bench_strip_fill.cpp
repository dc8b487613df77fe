// bench_strip_fill [DIR | --mix NAME[,NAME...]] [RUNS]
// Time for FillFromDirectory to return to the event loop on a folder of 10,000 files, next to
// a shell listing that does the same work (stat every entry, sort by name without regard to
// case) in the same run. With DIR, that folder. Otherwise one generated folder per mix
// (default: all), 10,000 small files each with the names phones and cameras give them:
//   jpeg    JPEGs with mixed-case names
//   webp    WebP pictures
//   heic    HEIC pictures
//   phone   HEIC, JPG, PNG screenshots, live-photo MOVs and AAE edit sidecars
//   camera  raw files of nine makes (DNGs inside), JPGs shot beside them, XMP sidecars,
//           MP4 clips and THM clip thumbnails
// Sidecars and videos have extensions no reader knows: they are the files the fill sniffs.
// libvips first: glib names struct members "signals", which Qt defines away.
#include <vips/vips8>

#include "StripBenchSupport.h"

#include "tests/support/DngWriter.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

using namespace stripbench;

namespace {

constexpr int kFiles = 10000;

QByteArray Encoded(const char* suffix)
{
    vips::VImage image = vips::VImage::black(64, 48, vips::VImage::option()->set("bands", 3)) + 120;
    image = image.cast(VIPS_FORMAT_UCHAR);
    void* data = nullptr;
    size_t size = 0;
    image.write_to_buffer(suffix, &data, &size);
    QByteArray bytes(static_cast<const char*>(data), qsizetype(size));
    g_free(data);
    return bytes;
}

struct Kind {
    const char* prefix;
    const char* ext;
    QByteArray content;
    int weight;   // share of the folder, out of the kinds' total
};

// Writes `count` files cycling through the kinds by weight; false on a write error.
bool WriteMix(const QString& dir, const std::vector<Kind>& kinds, int count)
{
    int total = 0;
    for (const Kind& k : kinds) total += k.weight;
    for (int i = 0; i < count; ++i) {
        int slot = i % total;
        const Kind* kind = &kinds.front();
        for (const Kind& k : kinds) {
            if (slot < k.weight) {
                kind = &k;
                break;
            }
            slot -= k.weight;
        }
        QFile f(QStringLiteral("%1/%2%3.%4")
                    .arg(dir, QLatin1String(kind->prefix))
                    .arg(i + 1, 4, 10, QLatin1Char('0'))
                    .arg(QLatin1String(kind->ext)));
        if (!f.open(QIODevice::WriteOnly) || f.write(kind->content) != kind->content.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            return false;
        }
    }
    return true;
}

std::vector<Kind> MixKinds(const QString& mix)
{
    const QByteArray jpeg = Encoded(".jpg");
    if (mix == QLatin1String("jpeg"))
        return {
            {"IMG_", "jpg", jpeg, 1}, {"dsc", "JPG", jpeg, 1}, {"Photo_", "jpeg", jpeg, 1}, {"pic", "Jpg", jpeg, 1}};
    if (mix == QLatin1String("webp")) return {{"IMG_", "webp", Encoded(".webp"), 1}};
    const QByteArray heic = Encoded(".heic");
    if (mix == QLatin1String("heic")) return {{"IMG_", "HEIC", heic, 1}};
    const QByteArray mov("\0\0\0\x14"
                         "ftypqt  \0\0\0\0qt  \0\0\0\x08wide",
                         28);
    if (mix == QLatin1String("phone"))
        return {{"IMG_", "HEIC", heic, 60},
                {"IMG_", "JPG", jpeg, 15},
                {"IMG_", "PNG", Encoded(".png"), 5},
                {"IMG_", "MOV", mov, 12},
                {"IMG_", "AAE", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>", 8}};
    if (mix == QLatin1String("camera")) {
        qmtest::DngLayout layout;
        layout.previewJpeg = jpeg;
        layout.previewWidth = 64;
        layout.previewHeight = 48;
        const QByteArray raw = qmtest::MakeDng(layout);
        const QByteArray mp4("\0\0\0\x18"
                             "ftypmp42\0\0\0\0mp42isom",
                             24);
        std::vector<Kind> kinds;
        for (const char* ext : {"CR2", "CR3", "NEF", "ARW", "DNG", "ORF", "RW2", "RAF", "PEF"})
            kinds.push_back({"DSC_", ext, raw, 4});
        kinds.push_back({"DSC_", "JPG", jpeg, 30});
        kinds.push_back({"DSC_", "xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>", 24});
        kinds.push_back({"MVI_", "MP4", mp4, 6});
        kinds.push_back({"MVI_", "THM", jpeg, 4});   // a JPEG: taken by its content
        return kinds;
    }
    return {};
}

// Fills the strip from `dir` `runs` times; prints one line of medians.
bool Measure(const QString& label, const QString& dir, int runs)
{
    const int files = int(QDir(dir).entryList(QDir::Files).size());
    auto strip = MakeStrip(600);
    bool displayed = false;
    QObject::connect(strip.get(), &qm::ThumbStrip::AllDisplayed, [&] { displayed = true; });
    std::vector<double> listing, fill, untilDisplayed, peer;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const auto entries = qm::ListPictureFolder(dir);
        listing.push_back(t.nsecsElapsed() / 1e6);

        strip->Clear();
        Spin([] { return true; });
        displayed = false;
        t.restart();
        strip->FillFromDirectory(dir);
        fill.push_back(t.nsecsElapsed() / 1e6);
        if (!Spin([&] { return displayed; })) {
            std::fprintf(stderr, "AllDisplayed never came\n");
            return false;
        }
        untilDisplayed.push_back(t.nsecsElapsed() / 1e6);

        peer.push_back(
            1000 *
            TimeShell(
                QStringLiteral("find %1 -maxdepth 1 -type f -printf '%f %s %T@\\n' | sort -f").arg(ShellQuote(dir))));
    }
    const double f = Median(fill), p = Median(peer);
    std::printf("%-8s %6d files %6d taken | listing %7.1f | fill returns %7.1f | until AllDisplayed %7.1f | "
                "find|sort -f %6.1f | fill/peer %.2f\n",
                qPrintable(label), files, strip->ImageCount(), Median(listing), f, Median(untilDisplayed), p,
                p > 0 ? f / p : 0.0);
    return true;
}

}   // namespace

int main(int argc, char** argv)
{
    auto app = StartApp(argc, argv);
    QString arg = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int runs = ArgInt(argc, argv, arg == QLatin1String("--mix") ? 3 : 2, 7);
    std::printf("# %d runs, medians in ms\n", runs);
    if (!arg.isEmpty() && arg != QLatin1String("--mix")) return Measure(QStringLiteral("folder"), arg, runs) ? 0 : 1;

    QStringList mixes{"jpeg", "webp", "heic", "phone", "camera"};
    if (arg == QLatin1String("--mix") && argc > 2) mixes = QString::fromLocal8Bit(argv[2]).split(QLatin1Char(','));
    for (const QString& mix : mixes) {
        const std::vector<Kind> kinds = MixKinds(mix);
        if (kinds.empty()) {
            std::fprintf(stderr, "unknown mix %s\n", qPrintable(mix));
            return 2;
        }
        QTemporaryDir temp;
        if (!WriteMix(temp.path(), kinds, kFiles) || !Measure(mix, temp.path(), runs)) return 1;
    }
    return 0;
}
