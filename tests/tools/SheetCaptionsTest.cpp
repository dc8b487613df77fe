// Captions from EXIF (camera, lens, exposure) with any field missing, the header and footer
// lines, and the PDF's texts as text a reader can search and select.
// libvips first: its GLib headers use a name Qt defines as a macro.
#include <vips/vips8>

#include "platform/ImageIO.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/ExifFixture.h"
#include "tests/tools/SheetRun.h"
#include "tools/sheet/CameraFacts.h"
#include "tools/sheet/PictureFacts.h"
#include "tools/sheet/SheetBands.h"
#include "tools/sheet/SheetPlan.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm::sheet;
using qmtest::ExifFields;
using qmtest::MakeExif;

namespace {

// A small JPEG carrying `exif`.
void WriteJpegWithExif(const QString& path, const QByteArray& exif, int w = 160, int h = 120)
{
    vips::VImage img = vips::VImage::black(w, h, vips::VImage::option()->set("bands", 3)).copy();
    img = (img + 90).cast(VIPS_FORMAT_UCHAR);
    // The EXIF travels as metadata of the image, so it has to be attached before the save. An
    // empty block attaches nothing, which makes a picture without any of the test's fields.
    if (!exif.isEmpty()) vips_image_set_blob_copy(img.get_image(), VIPS_META_EXIF_NAME, exif.constData(), exif.size());
    img.jpegsave(path.toUtf8().constData());
}

// Each word of a PDF with its page and top edge, as pdftotext lays them out.
struct PdfWord {
    int page;
    // Measured from the top of the page, so a larger value stands lower.
    double top;
    QString text;
};

// Runs pdftotext and picks the words out of its HTML. No value comes back when the tool is not
// found or has not finished within a minute; a PDF without text gives an empty list instead.
std::optional<std::vector<PdfWord>> PdfWords(const QString& pdf)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) return std::nullopt;
    QProcess p;
    p.start(tool, {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000)) return std::nullopt;
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    std::vector<PdfWord> words;
    int page = 0;
    // One pattern matches both page openings and words, so the matches arrive in document order
    // and a word belongs to the last page opened before it. A page tag, then a word with yMin 72.5
    // and the text Box, gives {1, 72.5, "Box"}.
    static const QRegularExpression re(QStringLiteral("<page |<word [^>]*yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QStringLiteral("<page"))) ++page;
        else words.push_back({page, m.captured(1).toDouble(), m.captured(2)});
    }
    return words;
}

// Returns the first word equal to `text` as a whole, or null. Pages count from 1, so 0 is free to
// mean any page. The pointer goes into `words` and lasts as long as that vector is left unchanged.
const PdfWord* Find(const std::vector<PdfWord>& words, const QString& text, int page = 0)
{
    for (const PdfWord& w : words)
        if (w.text == text && (page == 0 || w.page == page)) return &w;
    return nullptr;
}

}   // namespace

// Sends each set of fields through MakeExif and ReadCameraFacts and compares the three caption
// lines. The expected strings fix the wording of numbers: 28/10 reads f/2.8, 1/3 stays a fraction
// while 4/10 becomes 0.4 s, and a zero denominator drops the field.
TEST(CameraFacts, EachFieldReadAndLeftOutWhenMissing)
{
    const struct {
        const char* what;
        ExifFields exif;
        // An empty string stands for a line with nothing to say. In the exposure line ISO comes
        // before the focal length, though ExifFields lists it last.
        const char *camera, *lens, *exposure;
    } cases[] = {
        {"everything",
         {"Canon", "Canon EOS 5D", "EF24-70mm f/2.8L", {{1, 250}}, {{8, 1}}, {{35, 1}}, 200},
         "Canon EOS 5D",
         "EF24-70mm f/2.8L",
         "1/250 s, f/8, ISO 200, 35 mm"},
        {"a make the model repeats in a word",
         {"NIKON CORPORATION", "NIKON D750", nullptr, {{2, 1}}, {{28, 10}}, {{43, 10}}, std::nullopt},
         "NIKON D750",
         "",
         "2 s, f/2.8, 4.3 mm"},
        {"make and model apart",
         {"FUJIFILM", "X100V", nullptr, {{1, 3}}, std::nullopt, std::nullopt, 3200},
         "FUJIFILM X100V",
         "",
         "1/3 s, ISO 3200"},
        {"a model alone, padded",
         {nullptr, "Pixel 7   ", nullptr, {{4, 10}}, std::nullopt, std::nullopt, std::nullopt},
         "Pixel 7",
         "",
         "0.4 s"},
        {"a make alone and a lens", {"Leica", nullptr, "Summicron 50", {}, {}, {}, {}}, "Leica", "Summicron 50", ""},
        {"rationals that are no numbers",
         {nullptr, nullptr, nullptr, {{1, 0}}, {{0, 0}}, {{5, 0}}, std::nullopt},
         "",
         "",
         ""},
        {"nothing", {}, "", "", ""},
    };
    for (const auto& c : cases) {
        const CameraFacts f = ReadCameraFacts(MakeExif(c.exif));
        EXPECT_EQ(CameraLine(f), QString::fromUtf8(c.camera)) << c.what;
        EXPECT_EQ(LensLine(f), QString::fromUtf8(c.lens)) << c.what;
        EXPECT_EQ(ExposureLine(f), QString::fromUtf8(c.exposure)) << c.what;
    }
    // Blocks that are no EXIF at all give nothing, and nothing worse.
    for (const QByteArray& junk : {QByteArray(), QByteArray("Exif\0\0", 6), QByteArray(500, '\xff')}) {
        // An empty block, the bare EXIF header and plain noise; the header's length is given
        // because it ends in NULs.
        const CameraFacts f = ReadCameraFacts(junk);
        EXPECT_TRUE(CameraLine(f).isEmpty() && LensLine(f).isEmpty() && ExposureLine(f).isEmpty());
    }
    // A block cut short reads what it holds.
    const QByteArray whole = MakeExif({"Canon", "Canon EOS 5D", "EF50mm", {{1, 125}}, {{4, 1}}, {{50, 1}}, 100});
    // Cuts of 0, 7, 14 bytes and so on end the block at shifting places within its 12-byte
    // directory entries and the values after them.
    for (int cut = 0; cut < whole.size(); cut += 7) ReadCameraFacts(whole.left(cut));
}

TEST(SheetCaptions, MissingFieldsLeaveNoGapInTheCaption)
{
    QTemporaryDir dir;
    const QString full = dir.filePath(QStringLiteral("full.jpg")),
                  partial = dir.filePath(QStringLiteral("partial.jpg")),
                  bare = dir.filePath(QStringLiteral("bare.jpg"));
    WriteJpegWithExif(full, MakeExif({"Canon", "Canon EOS 5D", "EF50mm", {{1, 125}}, {{4, 1}}, {{50, 1}}, 100}));
    WriteJpegWithExif(partial, MakeExif({"Canon", "Canon EOS R", nullptr, {{1, 60}}, std::nullopt, std::nullopt, 800}));
    WriteJpegWithExif(bare, QByteArray());
    const std::vector<Caption> asked = {Caption::Name, Caption::Camera, Caption::Lens, Caption::Exposure};
    const auto lines = [&](const QString& f) { return CaptionLines(asked, f, ReadPictureFacts(f, true)); };
    EXPECT_EQ(lines(full),
              (std::vector<QString>{"full.jpg", "Canon EOS 5D", "EF50mm", "1/125 s, f/4, ISO 100, 50 mm"}));
    EXPECT_EQ(lines(partial), (std::vector<QString>{"partial.jpg", "Canon EOS R", "1/60 s, ISO 800"}));
    EXPECT_EQ(lines(bare), (std::vector<QString>{"bare.jpg"}));

    // On the page: under the picture without a lens, the exposure line stands right below the
    // camera line, where the other picture's lens line is.
    const QString pdf = dir.filePath(QStringLiteral("c.pdf"));
    // Two columns put both pictures in one row, so their caption lines can be compared by height.
    const qmtest::SheetRun r = qmtest::RunSheet(
        {full, partial, "--caption", "name,camera,lens,exposure", "--page", "A4", "--columns", "2", "-o", pdf});
    ASSERT_EQ(r.code, kExitOk) << r.err.toStdString();
    const auto words = PdfWords(pdf);
    if (!words) GTEST_SKIP() << "pdftotext is not installed";
    // pdftotext splits at spaces, so "1/60" is the first word of the line "1/60 s, ISO 800" and
    // marks its height.
    const PdfWord *name1 = Find(*words, "full.jpg"), *lens1 = Find(*words, "EF50mm"),
                  *name2 = Find(*words, "partial.jpg"), *shutter2 = Find(*words, "1/60");
    ASSERT_TRUE(name1 && lens1 && name2 && shutter2);
    // Equal tops of the names show that both captions start level; without that the next
    // comparison would mean nothing.
    EXPECT_NEAR(name1->top, name2->top, 0.5);
    EXPECT_NEAR(shutter2->top, lens1->top, 0.5);
}

TEST(SheetBands, FieldsInOrderAndOnlyThoseThatSaySomething)
{
    const BandFacts facts{"Box 12", "/photos/box12", QDate(2026, 12, 21)};
    // The short date differs by locale, so the expected text is made with the default locale
    // instead of being spelled out.
    const QString date = QLocale().toString(QDate(2026, 12, 21), QLocale::ShortFormat);
    const struct {
        std::vector<Band> bands;
        BandFacts facts;
        QString text;
    } cases[] = {
        {{Band::Title}, facts, "Box 12"},
        {{Band::Page}, facts, "page 2 of 3"},
        {{Band::Title, Band::Folder, Band::Date, Band::Page},
         facts,
         "Box 12 \u00b7 /photos/box12 \u00b7 " + date + " \u00b7 page 2 of 3"},
        {{Band::Date, Band::Title}, facts, date + " \u00b7 Box 12"},
        {{Band::Title, Band::Page}, BandFacts{"", "/x", QDate()}, "page 2 of 3"},
        {{Band::Title, Band::Date}, BandFacts{"", "/x", QDate()}, ""},
        {{}, facts, ""},
    };
    // The page index counts from 0, so 1 of 3 reads "page 2 of 3". An empty title or an invalid
    // date drops out together with its separator.
    for (const auto& c : cases) EXPECT_EQ(BandText(c.bands, c.facts, 1, 3), c.text);

    EXPECT_EQ(CommonFolder({"/a/b/c/1.jpg", "/a/b/2.jpg", "/a/b/c/d/3.jpg"}), QStringLiteral("/a/b"));
    EXPECT_EQ(CommonFolder({"/a/1.jpg", "/b/2.jpg"}), QStringLiteral("/"));
    EXPECT_EQ(CommonFolder({}), QString());
    qputenv("SOURCE_DATE_EPOCH", "1766275200");   // 2025-12-21 00:00 UTC
    // Midnight UTC is still the previous day in zones west of it, so this holds everywhere only if
    // the date is taken in UTC.
    EXPECT_EQ(MadeOn(), QDate(2025, 12, 21));
    qunsetenv("SOURCE_DATE_EPOCH");

    // Defaults: the title on top when there is one, the page line at the foot of pages.
    SheetOptions o;
    EXPECT_TRUE(HeaderBands(o).empty() && FooterBands(o).empty());
    o.title = QStringLiteral("T");
    o.page = PageSpec{210, 297};
    EXPECT_EQ(HeaderBands(o), std::vector<Band>{Band::Title});
    EXPECT_EQ(FooterBands(o), std::vector<Band>{Band::Page});
    // A footer set to an empty list means none, unlike one left unset, which gets the page line.
    o.footer = std::vector<Band>{};
    EXPECT_TRUE(FooterBands(o).empty());

    // A footer on a single sheet makes room below the cells.
    SheetOptions one;
    one.footer = std::vector<Band>{Band::Folder};
    // The third metric, 18, ends up as the footer's height: the cells end at 576, the footer
    // starts there and the page grows to 594.
    const PlanResult r = PlanSheet(one, 12, TextMetrics{0, 0, 18});
    EXPECT_EQ(r.plan.pageHeight, 576 + 18);
    EXPECT_EQ(r.plan.footerRect, QRect(0, 576, 1400, 18));
}

TEST(SheetBands, HeaderAndFooterOnEveryPageAsText)
{
    QTemporaryDir dir;
    for (int k = 0; k < 9; ++k) qmtest::WriteJpeg(dir.filePath(QStringLiteral("shot%1.jpg").arg(k)), 120, 90);
    const QString pdf = dir.filePath(QStringLiteral("box.pdf"));
    qputenv("SOURCE_DATE_EPOCH", "1766275200");
    const qmtest::SheetRun r =
        qmtest::RunSheet({dir.path(), "--page", "100x100mm", "--columns", "2", "--caption", "name", "--title",
                          "Harbour", "--header", "title,folder", "--footer", "date,page", "-o", pdf});
    // Unset before the first assertion, as a failed one leaves the test at once and would pass the
    // date on to later tests.
    qunsetenv("SOURCE_DATE_EPOCH");
    ASSERT_EQ(r.code, kExitOk) << r.err.toStdString();
    const auto words = PdfWords(pdf);
    if (!words) GTEST_SKIP() << "pdftotext is not installed";
    // With a header on each page, the highest page that holds a word is the page count.
    const int pages =
        std::max_element(words->begin(), words->end(), [](auto& a, auto& b) { return a.page < b.page; })->page;
    ASSERT_GT(pages, 1);
    const QString date = QLocale().toString(QDate(2025, 12, 21), QLocale::ShortFormat);
    for (int page = 1; page <= pages; ++page) {
        const PdfWord* title = Find(*words, "Harbour", page);
        const PdfWord* of = Find(*words, QString::number(pages), page);
        ASSERT_TRUE(title) << page;
        EXPECT_TRUE(Find(*words, QString::number(page), page)) << page;
        EXPECT_TRUE(of) << page;
        // A short date may hold spaces in some locales and come back as several words, so its
        // first one is looked for.
        EXPECT_TRUE(Find(*words, date.section(' ', 0, 0), page)) << page;
        // The header above the captions, the footer below them.
        const PdfWord* caption = nullptr;
        for (const PdfWord& w : *words)
            if (w.page == page && w.text.startsWith(QStringLiteral("shot"))) caption = &w;
        ASSERT_TRUE(caption) << page;
        EXPECT_LT(title->top, caption->top);
        EXPECT_GT(of->top, caption->top);
    }
    // Every caption is there as text, once.
    for (int k = 0; k < 9; ++k) {
        const QString name = QStringLiteral("shot%1.jpg").arg(k);
        // A count of 0 would mean a picture lost on the way to the pages, 2 one shown again on
        // another.
        EXPECT_EQ(std::count_if(words->begin(), words->end(), [&](const PdfWord& w) { return w.text == name; }), 1)
            << name.toStdString();
    }
}
