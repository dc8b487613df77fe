// quiltmere-sheet without a window: the command line, the plan against the window's own layout
// functions, page flow, output rules, captions, and whole runs with their exit codes.
// libvips first: its GLib headers use a name Qt defines as a macro.
#include <vips/vips8>

#include "platform/DecodeBudget.h"
#include "platform/SharedThumbnails.h"
#include "render/Layout.h"
#include "tests/support/TestSupport.h"
#include "tools/sheet/PictureFacts.h"
#include "tools/sheet/Progress.h"
#include "tools/sheet/SheetOptions.h"
#include "tools/sheet/SheetOutput.h"
#include "tools/sheet/SheetPlan.h"
#include "tools/sheet/SheetTool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm::sheet;

namespace {

// Takes string literals so a test can write a command line as it would be typed. The program name
// is not part of the list: the first entry is already an argument, which is why "pics" comes back
// as an input.
ParseResult Parse(std::initializer_list<const char*> args)
{
    QStringList list;
    for (const char* a : args) list << QString::fromUtf8(a);
    return ParseSheetArgs(list);
}

// Runs the tool in this process; what it printed on standard error comes back in `errText`.
int RunTool(const QStringList& args, QString* errText = nullptr)
{
    // RunSheetTool prints to FILE streams, so both get a temporary file that disappears when it is
    // closed. Standard output is captured as well but not read back, which keeps it out of the
    // test log.
    std::FILE* err = std::tmpfile();
    std::FILE* out = std::tmpfile();
    const int code = RunSheetTool(args, out, err);
    if (errText) {
        // The tool left the position at the end of what it wrote. C also requires a repositioning
        // call between writing and reading on one stream, so without this the text would come back
        // empty or undefined.
        std::rewind(err);
        QByteArray bytes;
        char buf[4096];
        // The last block is usually shorter than the buffer, so n bytes are appended rather than
        // the whole buffer. A count of 0 ends the loop, and at once if nothing was printed.
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, err)) > 0;) bytes.append(buf, qsizetype(n));
        *errText = QString::fromLocal8Bit(bytes);
    }
    std::fclose(err);
    std::fclose(out);
    return code;
}

// Writes p000.jpg, p001.jpg and so on, and returns their full paths. The three-digit padding makes
// name order equal creation order up to 1000 files. The folder belongs to the caller and must
// outlive the use of the paths.
QStringList Pictures(const QTemporaryDir& dir, int count, int w = 160, int h = 120)
{
    QStringList files;
    for (int k = 0; k < count; ++k) {
        const QString f = dir.filePath(QStringLiteral("p%1.jpg").arg(k, 3, 10, QLatin1Char('0')));
        qmtest::WriteJpeg(f, w, h);
        files << f;
    }
    return files;
}

}   // namespace

// The plan tests start from a default SheetOptions, and the 1400 x 576 canvas and the 1400 pixel
// wide sheets further down follow from these values. Changing a default here means changing those
// figures too.
TEST(SheetOptions, DefaultsAreTheWindowsTileSettings)
{
    const ParseResult r = Parse({"pics", "-o", "out.png"});
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.options.columns, 6);
    EXPECT_EQ(r.options.tile, QSize(240, 190));
    EXPECT_EQ(r.options.padding, 2);
    EXPECT_FALSE(r.options.grid.has_value());
    EXPECT_EQ(r.options.background, QColor(Qt::white));
    EXPECT_EQ(r.options.inputs, QStringList{QStringLiteral("pics")});
}

TEST(SheetOptions, EveryOptionIsRead)
{
    // The list mixes the spellings on purpose: a value after "=" and as the next argument, short
    // and long names, inputs between options, and "--" at the end, after which "-c" is a file name
    // and not an option.
    const ParseResult r = Parse({"a",          "--columns", "8",         "--tile=300x200", "--padding",
                                 "0",          "--center",  "-r",        "--background",   "#202020",
                                 "--sort",     "date",      "--caption", "name,size",      "--caption",
                                 "dimensions", "--title",   "Box 12",    "--page",         "Letter",
                                 "--dpi",      "150",       "--margins", "12.5mm",         "-j",
                                 "3",          "b",         "-o",        "out.pdf",        "--write-cache",
                                 "--",         "-c"});
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    const SheetOptions& o = r.options;
    EXPECT_EQ(o.inputs, (QStringList{"a", "b", "-c"}));
    EXPECT_EQ(o.columns, 8);
    EXPECT_EQ(o.tile, QSize(300, 200));
    // Records that the tile was named by the user and is not the default. On pages PlanSheet
    // depends on it: a given tile keeps its size, otherwise the tile is derived from the page
    // width and the column count.
    EXPECT_TRUE(o.tileGiven);
    EXPECT_EQ(o.padding, 0);
    EXPECT_TRUE(o.center && o.recursive);
    EXPECT_EQ(o.background, QColor(0x20, 0x20, 0x20));
    EXPECT_EQ(o.sort, SortKey::Date);
    // The second --caption adds to the first instead of replacing it, and the order typed is the
    // order kept.
    EXPECT_EQ(o.captions, (std::vector<Caption>{Caption::Name, Caption::Size, Caption::Dimensions}));
    EXPECT_EQ(o.title, QStringLiteral("Box 12"));
    ASSERT_TRUE(o.page.has_value());
    // Letter is 8.5 inches wide, and 8.5 x 25.4 = 215.9 mm. The tolerance allows for rounding in
    // that product.
    EXPECT_NEAR(o.page->widthMm, 215.9, 1e-9);
    EXPECT_EQ(o.dpi, 150);
    EXPECT_DOUBLE_EQ(o.marginsMm, 12.5);
    EXPECT_EQ(o.jobs, 3);
    EXPECT_TRUE(o.writeCache);
    EXPECT_FALSE(Parse({"a", "-o", "b.png"}).options.writeCache) << "the tool only reads the cache unless asked";
}

TEST(SheetOptions, UsageErrorsSayWhat)
{
    // Each row pairs a command line with a fragment its error must contain. The fragments are the
    // option, the accepted values or a sample value, so the wording around them can change without
    // breaking the test.
    const struct {
        std::vector<const char*> args;
        const char* says;
    } cases[] = {
        {{"-o", "x.png"}, "no input"},
        {{"pics"}, "no output"},
        {{"pics", "-o"}, "needs a value"},
        {{"pics", "-o", "x.png", "--columns", "0"}, "column count"},
        {{"pics", "-o", "x.png", "--columns", "six"}, "column count"},
        {{"pics", "-o", "x.png", "--tile", "240"}, "240x190"},
        {{"pics", "-o", "x.png", "--tile", "0x190"}, "240x190"},
        {{"pics", "-o", "x.png", "--sort", "size"}, "name, date, mtime"},
        {{"pics", "-o", "x.png", "--caption", "shutter"}, "name, size"},
        {{"pics", "-o", "x.png", "--page", "B5"}, "A4"},
        {{"pics", "-o", "x.png", "--background", "nocolour"}, "colour"},
        {{"pics", "-o", "x.png", "--frobnicate"}, "unknown option"},
        {{"pics", "-o", "x.png", "--center=yes"}, "takes no value"},
        {{"pics", "-o", "x.pdf", "--grid", "800x500", "--page", "A4"}, "--grid"},
    };
    for (const auto& c : cases) {
        QStringList list;
        for (const char* a : c.args) list << QString::fromUtf8(a);
        const ParseResult r = ParseSheetArgs(list);
        // An EXPECT, so one wrong message does not hide the rows after it. A command line that
        // parses without error fails here as well, since an empty text contains none of the
        // fragments.
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.says)))
            << list.join(' ').toStdString() << " -> " << r.error.toStdString();
    }
}

TEST(SheetPlan, OneSheetIsTheWindowsLayout)
{
    // columns, tile, padding, pictures: the tool's cells are the walk of the window's layout.
    const struct {
        // The counts cover the edges of a row: 12 fills two rows of six exactly, 13 starts a third
        // and 1 leaves five places empty. Seven pictures in three columns with no padding end in a
        // row of one.
        int columns, w, h, padding, count;
    } cases[] = {{6, 240, 190, 2, 12},  {6, 240, 190, 2, 13}, {6, 240, 190, 2, 1},
                 {8, 100, 100, 16, 12}, {1, 320, 240, 6, 5},  {3, 40, 40, 0, 7}};
    for (const auto& c : cases) {
        SheetOptions o;
        o.columns = c.columns;
        o.tile = QSize(c.w, c.h);
        o.padding = c.padding;
        // The empty third argument is a TextMetrics with zero heights, so no room is taken for
        // captions, title or footer and the plan can be compared directly with the bare window
        // layout.
        const PlanResult r = PlanSheet(o, c.count, {});
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        const qm::CanvasLayout window = qm::ComputeTileLayout(c.count, c.columns, c.w, c.h, c.padding);
        EXPECT_EQ(r.plan.pageWidth, window.baseWidth);
        EXPECT_EQ(r.plan.pageHeight, window.baseHeight);
        // Compares the whole list, so the order counts too: picture k must land in the same cell
        // as in the window.
        EXPECT_EQ(r.plan.cells, qm::CellPositions(window, c.count));
        EXPECT_EQ(r.plan.boxWidth, c.w);
        EXPECT_EQ(r.plan.origin, QPoint(0, 0));
    }
    // The known sheet: 12 pictures at the defaults make a 1400 x 576 canvas.
    const PlanResult r = PlanSheet(SheetOptions{}, 12, {});
    EXPECT_EQ(QSize(r.plan.pageWidth, r.plan.pageHeight), QSize(1400, 576));
    // Cells count from 0, so cell 7 is in row 7 / 6 = 1 and column 7 % 6 = 1. Its position is
    // therefore one step across and one step down. The step across is 231, less than the 240 tile
    // width.
    EXPECT_EQ(r.plan.cells.at(7), QPoint(231, 190));
}

TEST(SheetPlan, GridIsTheWindowsGridAndCaptionsAndTitleMakeRoom)
{
    SheetOptions o;
    o.grid = QSize(800, 500);
    const PlanResult g = PlanSheet(o, 4, {});
    ASSERT_TRUE(g.error.isEmpty());
    // The window's grid with a viewer area of 809 x 500: cells 793 wide, pictures in 800 x 500.
    const qm::CanvasLayout window = qm::ComputeGridLayout(4, 809 - 16, 500, 2);
    EXPECT_EQ(g.plan.cells, qm::CellPositions(window, 4));
    EXPECT_EQ(QSize(g.plan.boxWidth, g.plan.boxHeight), QSize(800, 500));
    EXPECT_EQ(g.plan.pageWidth, window.baseWidth);

    SheetOptions c;
    c.captions = {Caption::Name, Caption::Date};
    c.title = QStringLiteral("T");
    // The metrics are the height of one caption line, of the title and of the footer. Two captions
    // at 15 give the 30 expected for captionHeight; the title's own 30 moves the origin down.
    const PlanResult t = PlanSheet(c, 12, TextMetrics{15, 30, 0});
    EXPECT_EQ(t.plan.captionHeight, 30);
    EXPECT_EQ(t.plan.origin, QPoint(0, 30));
    // Cell 6 opens the second row: the 190 step of the plain layout grows by the 30 of caption
    // under each picture. The title is not in this figure, because it is carried by the origin.
    EXPECT_EQ(t.plan.cells.at(6), QPoint(0, 190 + 30));
    EXPECT_EQ(t.plan.titleRect, QRect(0, 0, 1400, 30));
}

TEST(SheetPlan, PagesFlowTheCells)
{
    SheetOptions o;
    // At 100 dpi, 210 mm is 210 / 25.4 x 100 = 826.8, rounded to 827 pixels, and 297 mm becomes
    // 1169. The 10 mm margin is 39.4, rounded to 39, on each side.
    o.page = PageSpec{210, 297};
    o.dpi = 100;
    o.marginsMm = 10;
    o.columns = 4;
    // No caption lines, 40 pixels for the title and 30 for the page line. The options carry no
    // title text, yet the 40 is still reserved: the plan takes the room from the metrics.
    const TextMetrics text{0, 40, 30};
    const PlanResult r = PlanSheet(o, 50, text);
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    const SheetPlan& p = r.plan;
    EXPECT_EQ(QSize(p.pageWidth, p.pageHeight), QSize(827, 1169));
    // 827 less two margins of 39 leaves 749 pixels for the columns.
    const int content = 827 - 2 * 39;
    // Four columns share the width: the rows fill what the title and page line leave.
    EXPECT_LE(p.layout.baseWidth, content);
    // With the check above this bounds the width from both sides: between 734 and 749, so less
    // than 4 pixels per column may be left unused.
    EXPECT_GT(p.layout.baseWidth + 4 * 4, content);
    EXPECT_EQ(p.cellsPerPage % 4, 0);
    const int rows = p.cellsPerPage / 4;
    EXPECT_LE(rows * p.layout.pitchY, 1169 - 2 * 39 - 40 - 30);
    // One more row must not fit, which shows that the page is filled and not merely that it does
    // not overflow. The height available is 1169 - 78 - 40 - 30 = 1021 pixels.
    EXPECT_GT((rows + 1) * p.layout.pitchY, 1169 - 2 * 39 - 40 - 30);
    // Division rounded up, so a partly filled page counts. With 20 cells to a page, for example,
    // (50 + 19) / 20 gives 3 pages and the last one holds 50 - 2 x 20 = 10. CellsOnPage takes the
    // page number from 0.
    EXPECT_EQ(p.pageCount, (50 + p.cellsPerPage - 1) / p.cellsPerPage);
    EXPECT_EQ(p.CellsOnPage(p.pageCount - 1, 50), 50 - (p.pageCount - 1) * p.cellsPerPage);
    EXPECT_EQ(p.CellsOnPage(0, 50), p.cellsPerPage);
    EXPECT_EQ(p.origin.y(), 39 + 40);
    EXPECT_FALSE(p.footerRect.isEmpty());

    // A given tile keeps its size and takes only the columns that fit.
    o.tile = QSize(300, 200);
    o.tileGiven = true;
    o.columns = 6;
    const PlanResult fixed = PlanSheet(o, 50, text);
    ASSERT_TRUE(fixed.error.isEmpty());
    EXPECT_EQ(fixed.plan.boxWidth, 300);
    // Six columns are asked for, but the 749 pixels take two steps of 291 (582) and not three
    // (873). The page therefore holds whole rows of two.
    EXPECT_EQ(fixed.plan.cellsPerPage % 2, 0);
    EXPECT_EQ(fixed.plan.cells.at(1).x(), 291);

    // Too many columns or too large a tile leave no room: refused with what to change.
    o.tileGiven = false;
    o.columns = 200;
    EXPECT_TRUE(PlanSheet(o, 5, text).error.contains(QStringLiteral("--columns")));
    o.columns = 1;
    o.tile = QSize(2000, 2000);
    o.tileGiven = true;
    EXPECT_TRUE(PlanSheet(o, 5, text).error.contains(QStringLiteral("--tile")));
}

TEST(SheetOutput, FormatsLimitsAndNames)
{
    // The extension alone picks the format, whatever its case. An unknown or absent one gives an
    // empty optional, so callers must test it before using the arrow as these lines do.
    EXPECT_EQ(OutputFormatFor(QStringLiteral("a/b.JPEG"))->kind, OutputKind::Jpeg);
    EXPECT_EQ(OutputFormatFor(QStringLiteral("b.tif"))->kind, OutputKind::Tiff);
    EXPECT_EQ(OutputFormatFor(QStringLiteral("b.pdf"))->kind, OutputKind::Pdf);
    EXPECT_FALSE(OutputFormatFor(QStringLiteral("b.gif")).has_value());
    EXPECT_FALSE(OutputFormatFor(QStringLiteral("noext")).has_value());

    const OutputFormat jpeg = *OutputFormatFor(QStringLiteral("x.jpg"));
    // JPEG stores each side in 16 bits, so 65535 is the last height that fits and 65536 the first
    // refused. An empty string means the sheet fits; otherwise the text is the message for the
    // user.
    EXPECT_TRUE(CheckSheetFits(jpeg, 1400, 65535).isEmpty());
    const QString tall = CheckSheetFits(jpeg, 1400, 65536);
    EXPECT_TRUE(tall.contains(QStringLiteral("65535")));
    EXPECT_TRUE(tall.contains(QStringLiteral("PNG")) && tall.contains(QStringLiteral("TIFF")));
    // WebP must not be offered as a way out: its limit of 16383 pixels a side is lower than that
    // of JPEG. Splitting into pages is the other remedy the message names.
    EXPECT_FALSE(tall.contains(QStringLiteral("WebP")));
    EXPECT_TRUE(tall.contains(QStringLiteral("--page")));

    // The index counts from 0 and the name from 1. The number has at least three digits and grows
    // when needed: index 0 gives 001, index 1233 gives 1234. The folder and extension stay as they
    // were.
    EXPECT_EQ(SeriesName(QStringLiteral("out/sheet.png"), 0, 3), QStringLiteral("out/sheet-001.png"));
    EXPECT_EQ(SeriesName(QStringLiteral("sheet.jpg"), 1233, 1500), QStringLiteral("sheet-1234.jpg"));
}

TEST(SheetProgress, BarCountRateAndTimeLeft)
{
    // The arguments are pictures done, total, seconds elapsed and line width. With nothing done
    // there is no rate to compute, so the line stops after the count.
    EXPECT_EQ(ProgressLine(0, 200, 0, 60), QStringLiteral("[") + QString(40, '.') + QStringLiteral("] 0/200"));
    const QString half = ProgressLine(100, 200, 4, 80);
    EXPECT_TRUE(half.startsWith(QStringLiteral("[") + QString(20, '#') + QString(20, '.') + ']')) << half.toStdString();
    // 100 pictures in 4 seconds make 25 a second; the 100 still to do take 100 / 25 = 4 seconds.
    // At 100 of 200, half of the 40 bar places are filled.
    EXPECT_TRUE(half.contains(QStringLiteral("100/200  25/s  0:04 left"))) << half.toStdString();
    EXPECT_FALSE(ProgressLine(200, 200, 8, 80).contains(QStringLiteral("left")));
    // Twenty columns cannot hold the 40-place bar, so the line must shrink to the width it is
    // given.
    EXPECT_LE(ProgressLine(5, 10, 1, 20).size(), 20);
    // 3723 = 1 x 3600 + 2 x 60 + 3. Hours appear here, while the 4 seconds above are written 0:04.
    EXPECT_EQ(FormatDuration(3723), QStringLiteral("1:02:03"));
}

TEST(SheetFacts, CaptionsFromTheHeaderAndTheFile)
{
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("turned.jpg"));
    // An upright 120 x 80 picture tagged as turned: its caption gives the size as shown.
    vips::VImage img = vips::VImage::black(120, 80, vips::VImage::option()->set("bands", 3));
    // libvips images can be shared, and metadata may be set only on a private one. The copy
    // provides that before the two set calls.
    img = img.copy();
    // Orientation 6 means a quarter turn for display, so the stored 120 x 80 is reported as 80 x
    // 120.
    img.set("orientation", 6);
    // EXIF writes dates with colons between year, month and day. ParseExifDateTime has to read
    // this form, which is not ISO.
    img.set("exif-ifd2-DateTimeOriginal", "2019:05:01 12:34:56");
    img.jpegsave(f.toUtf8().constData());
    const PictureFacts facts = ReadPictureFacts(f, true);
    EXPECT_EQ(facts.size, QSize(80, 120));
    EXPECT_EQ(facts.taken, QDateTime(QDate(2019, 5, 1), QTime(12, 34, 56)));
    EXPECT_EQ(facts.file, qm::FileFactsOf(f));
    // The lines come back in the order the captions are asked for, not in the order of the enum or
    // of the facts.
    const std::vector<QString> lines = CaptionLines({Caption::Name, Caption::Dimensions, Caption::Size}, f, facts);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], QStringLiteral("turned.jpg"));
    EXPECT_EQ(lines[1], QStringLiteral("80 \u00d7 120"));
    // The size depends on what the JPEG encoder produces, so either unit is accepted rather than a
    // fixed number.
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("bytes")) || lines[2].endsWith(QStringLiteral("KB")));
    // Cameras without a set clock write zeros. That must give an invalid date and not some early
    // one.
    EXPECT_FALSE(ParseExifDateTime(QStringLiteral("0000:00:00 00:00:00")).isValid());
}

TEST(SheetTool, WritesEachFormatAndNamesUnreadablePicturesOnce)
{
    QTemporaryDir in, out;
    Pictures(in, 7);
    // The name ends in .jpg, so the folder scan takes the file as a picture and the failure comes
    // only when it is read.
    qmtest::WriteTextFile(in.filePath(QStringLiteral("broken.jpg")), QByteArray("not a picture at all"));
    for (const char* ext : {"png", "jpg", "tif", "webp"}) {
        const QString target = out.filePath(QStringLiteral("sheet.") + QLatin1String(ext));
        QString err;
        // This exit code does not mean that there is no sheet: the sheet is written with the seven
        // good pictures, and the code reports that one could not be read. The file is opened below
        // to prove it.
        EXPECT_EQ(
            RunTool({in.path(), QStringLiteral("-o"), target, QStringLiteral("--caption"), QStringLiteral("name")},
                    &err),
            kExitUnreadable)
            << ext;
        EXPECT_EQ(err.count(QStringLiteral("broken.jpg")), 1) << err.toStdString();
        const vips::VImage sheet = vips::VImage::new_from_file(target.toUtf8().constData());
        EXPECT_EQ(sheet.width(), 1400) << ext;
    }
    // Without the broken file every picture makes it.
    QFile::remove(in.filePath(QStringLiteral("broken.jpg")));
    EXPECT_EQ(RunTool({in.path(), QStringLiteral("-o"), out.filePath(QStringLiteral("ok.png"))}), kExitOk);
    // Nothing but the outputs is left in the output folder (no temporary files).
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

TEST(SheetTool, PagesAsPdfAndAsARasterSeries)
{
    QTemporaryDir in, out;
    Pictures(in, 30);
    const QString pdf = out.filePath(QStringLiteral("box.pdf"));
    EXPECT_EQ(RunTool({in.path(), QStringLiteral("-o"), pdf, QStringLiteral("--page"), QStringLiteral("A4"),
                       QStringLiteral("--dpi"), QStringLiteral("72"), QStringLiteral("--columns"), QStringLiteral("3"),
                       QStringLiteral("--title"), QStringLiteral("Box")}),
              kExitOk);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // Counts page objects by the character after "/Page". Without it the page tree's "/Type
    // /Pages" would be counted as a page as well.
    const int pages =
        int(bytes.count("/Type /Page\n")) + int(bytes.count("/Type /Page\r")) + int(bytes.count("/Type /Page "));
    EXPECT_GT(pages, 1);

    const QString png = out.filePath(QStringLiteral("box.png"));
    EXPECT_EQ(
        RunTool({in.path(), QStringLiteral("-o"), png, QStringLiteral("--page"), QStringLiteral("100x100mm"),
                 QStringLiteral("--dpi"), QStringLiteral("72"), QStringLiteral("--columns"), QStringLiteral("2")}),
        kExitOk);
    const QStringList series = QDir(out.path()).entryList({QStringLiteral("box-*.png")}, QDir::Files, QDir::Name);
    ASSERT_GT(series.size(), 1);
    EXPECT_EQ(series.first(), QStringLiteral("box-001.png"));
    // With --page a raster target only lends its name to the series; the bare box.png must not
    // appear, even though it was the name given.
    EXPECT_FALSE(QFile::exists(png));
    const vips::VImage page = vips::VImage::new_from_file(out.filePath(series.first()).toUtf8().constData());
    EXPECT_EQ(page.width(), 283);   // 100 mm at 72 dpi
}

// PNG and JPEG sheets are encoded band by band while the cells come; a TIFF is encoded from
// the finished page. The pictures must be the same: no band goes out before its captions, its
// marks, the title above it or the footer below it are drawn.
TEST(SheetTool, SheetsEncodedWhileDrawnShowTheFinishedPage)
{
    QTemporaryDir in, out;
    Pictures(in, 13);
    qmtest::WriteTextFile(in.filePath(QStringLiteral("broken.jpg")), QByteArray("not a picture at all"));
    const auto pixels = [](const QString& path) {
        vips::VImage img = vips::VImage::new_from_file(path.toUtf8().constData());
        size_t size = 0;
        // Decodes the whole picture into a buffer that libvips allocates and the caller must
        // release with g_free. The QByteArray makes its own copy first, so it stays valid
        // afterwards.
        void* mem = img.write_to_memory(&size);
        QByteArray bytes(static_cast<const char*>(mem), qsizetype(size));
        g_free(mem);
        // The size goes along because equal bytes alone do not prove an equal shape.
        return std::make_pair(QSize(img.width(), img.height()), bytes);
    };
    const struct {
        const char* name;
        QStringList args;
    } cases[] = {
        {"sheet",
         {QStringLiteral("--caption"), QStringLiteral("name"), QStringLiteral("--title"), QStringLiteral("Box 12")}},
        {"pages",
         {QStringLiteral("--page"), QStringLiteral("100x100mm"), QStringLiteral("--dpi"), QStringLiteral("72"),
          QStringLiteral("--columns"), QStringLiteral("2"), QStringLiteral("--caption"), QStringLiteral("name"),
          QStringLiteral("--title"), QStringLiteral("Box")}},
    };
    // The TIFF is the reference for the other two, so the three formats are run with the same
    // arguments. The broken picture makes each run end with kExitUnreadable and puts its mark on
    // the sheet.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString stem = out.filePath(QLatin1String(c.name));
        for (const char* ext : {".tif", ".png", ".jpg"})
            EXPECT_EQ(RunTool(QStringList{in.path(), QStringLiteral("-o"), stem + QLatin1String(ext)} + c.args),
                      kExitUnreadable);
        // Paged runs write a numbered series, so the first page is compared; the single sheet has
        // no number in its name.
        const QString page = QString::fromLatin1(c.name) == QLatin1String("pages") ? QStringLiteral("-001") : QString();
        const auto tiff = pixels(stem + page + QStringLiteral(".tif"));
        const auto png = pixels(stem + page + QStringLiteral(".png"));
        EXPECT_EQ(png.first, tiff.first);
        // Compared inside EXPECT_TRUE rather than EXPECT_EQ, so a difference does not print whole
        // pictures into the log.
        EXPECT_TRUE(png.second == tiff.second) << "the PNG is the finished page, pixel for pixel";
        // The JPEG is lossy: it follows the page closely everywhere, captions and title included.
        const auto jpeg = pixels(stem + page + QStringLiteral(".jpg"));
        // The loops below index both buffers with the same offsets, so unequal sizes have to stop
        // the test here.
        ASSERT_EQ(jpeg.second.size(), tiff.second.size());
        // Bytes in one row, at three bands a pixel: 1400 pixels make 4200.
        const int w = tiff.first.width() * 3;
        for (int y = 0; y < tiff.first.height(); y += 8) {
            long diff = 0;
            for (int x = 0; x < w; ++x)
                diff += std::abs(int(uint8_t(jpeg.second[y * w + x])) - int(uint8_t(tiff.second[y * w + x])));
            // The mean difference is checked row by row, on every eighth row. A band sent out
            // before its caption was drawn would stand out in its own rows, where an average over
            // the page could hide it. For 4200 bytes the sum must stay below 50400.
            ASSERT_LT(diff / w, 12) << "row " << y;
        }
    }
}

TEST(SheetTool, WritesTheDesktopsThumbnailsOnlyWhenAsked)
{
    QTemporaryDir in, out;
    const QStringList photos = Pictures(in, 3, 2400, 1800);
    // Counts the photos for which the shared cache has a thumbnail fit for the default tile. It
    // looks again on each call, so it can be compared before and after a run.
    const auto entries = [&] {
        int n = 0;
        for (const QString& p : photos)
            n += !qm::LookupSharedThumbnail(qm::SharedSourceOf(p), QSize(240, 190)).image.isNull();
        return n;
    };
    // The run without the option must come first: once the second has filled the cache, a count of
    // 0 would no longer be possible.
    EXPECT_EQ(RunTool({in.path(), QStringLiteral("-o"), out.filePath(QStringLiteral("a.jpg"))}), kExitOk);
    EXPECT_EQ(entries(), 0);
    EXPECT_EQ(RunTool({in.path(), QStringLiteral("-o"), out.filePath(QStringLiteral("b.jpg")),
                       QStringLiteral("--write-cache")}),
              kExitOk);
    EXPECT_EQ(entries(), 3);
}

TEST(SheetTool, RefusalsWriteNothing)
{
    QTemporaryDir in, out;
    const QStringList files = Pictures(in, 3);
    // Checks both halves of a refusal: the usage exit code and a message containing the given
    // fragment. That nothing was written is checked separately, on the output folder.
    const auto refused = [&](const QStringList& args, const char* says) {
        QString err;
        EXPECT_EQ(RunTool(args, &err), kExitUsage) << args.join(' ').toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(says))) << err.toStdString();
    };
    // A grid taller than JPEG holds is refused before any decoding.
    QStringList many;
    // Repeated paths stay separate cells, so three files are enough: 140 rows of about 500 pixels
    // come to some 70000, above the 65535 limit.
    for (int k = 0; k < 140; ++k) many << files[k % 3];
    refused(QStringList(many) << QStringLiteral("--grid") << QStringLiteral("800x500") << QStringLiteral("-o")
                              << out.filePath(QStringLiteral("tall.jpg")),
            "65535");
    // The output named among the inputs is not written over.
    const QByteArray before = [&] {
        // Read in a block of its own so the file is closed again before the tool is told to write
        // to it.
        QFile f(files[0]);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    refused({files[0], files[1], QStringLiteral("-o"), files[0]}, "one of the inputs");
    QFile f(files[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    refused({in.path(), QStringLiteral("-o"), out.filePath(QStringLiteral("x.gif"))}, "extension");
    refused({in.path(), QStringLiteral("-o"), out.filePath(QStringLiteral("x.pdf"))}, "--page");
    // Covers the refusals above that target this folder, including any hidden temporary file.
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A sheet written into its own folder is not one of its own cells next time.
    const QString inside = in.filePath(QStringLiteral("sheet.png"));
    EXPECT_EQ(RunTool({in.path(), QStringLiteral("-o"), inside}), kExitOk);
    // The first run creates sheet.png; this second one is the case that matters, since it finds
    // the earlier sheet among the files of its input folder and has to replace it.
    EXPECT_EQ(RunTool({in.path(), QStringLiteral("-o"), inside}), kExitOk);
    const vips::VImage sheet = vips::VImage::new_from_file(inside.toUtf8().constData());
    EXPECT_EQ(sheet.height(), 192);   // still one row of three pictures
}

TEST(SheetTool, HostileAndMissingInputsAreNamedAndCounted)
{
    QTemporaryDir in, out;
    Pictures(in, 2);
    // Random bytes, an empty file, a truncated JPEG and a picture bomb's header.
    qmtest::WriteTextFile(in.filePath(QStringLiteral("random.jpg")), QByteArray(3000, '\x5a'));
    qmtest::WriteTextFile(in.filePath(QStringLiteral("empty.png")), QByteArray());
    QFile good(in.filePath(QStringLiteral("p000.jpg")));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    // The first third of a real JPEG: it begins like a picture and then stops, unlike random.jpg,
    // which fails from its first byte.
    qmtest::WriteTextFile(in.filePath(QStringLiteral("cut.jpg")), good.read(good.size() / 3));
    qmtest::WriteTextFile(in.filePath(QStringLiteral("bomb.gif")),
                          QByteArray::fromHex("474946383961060004e6f10000ff0000aa00555500aa0000ff21f904b35b0100002c4d4d"
                                              "002a0600aa00000207841fa9c23d0f0b003b"));
    QString err;
    // missing.jpg is named on the command line rather than found in the folder, and has to be
    // reported too. Two readable pictures remain, so a sheet is still written.
    EXPECT_EQ(RunTool({in.path(), in.filePath(QStringLiteral("missing.jpg")), QStringLiteral("-o"),
                       out.filePath(QStringLiteral("s.png"))},
                      &err),
              kExitUnreadable);
    EXPECT_TRUE(err.contains(QStringLiteral("missing.jpg")));
    EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("s.png"))));
    // With no usable input at all the code is kExitNothing, distinct from kExitUnreadable, where
    // some pictures were found.
    EXPECT_EQ(RunTool({in.filePath(QStringLiteral("nothing-here")), QStringLiteral("-o"),
                       out.filePath(QStringLiteral("n.png"))}),
              kExitNothing);
}

// A picture the decode budget refuses says so with its figures, a broken one in the reader's
// words: one line each, never a bare "cannot read". No decode fits in 4 MB beside the readers'
// fixed buffers, whatever the reader.
TEST(SheetTool, EachUnreadPictureGetsOneLineSayingWhy)
{
    QTemporaryDir in, out;
    Pictures(in, 1);
    qmtest::WriteTextFile(in.filePath(QStringLiteral("random.jpg")), QByteArray(3000, '\x5a'));
    QString err;
    {
        // 4 << 20 is 4194304 bytes, the "4 MB allowed" expected in the message. The budget is
        // declared before the scope that refers to it, so it is destroyed after it, and the block
        // confines both to this one run.
        qm::DecodeBudget budget(int64_t(4) << 20);
        qm::ScopedProcessBudget scope(budget);
        EXPECT_EQ(RunTool({in.path(), QStringLiteral("-o"), out.filePath(QStringLiteral("s.png"))}, &err),
                  kExitUnreadable);
    }
    QStringList unread;
    // Standard error may carry other lines, so those about unread pictures are picked out before
    // counting.
    for (const QString& line : err.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("cannot read"))) unread << line;
    // Must stop the test when it fails, because the checks below index both entries.
    ASSERT_EQ(unread.size(), 2) << err.toStdString();
    unread.sort();   // p000.jpg before random.jpg
    const QString prefix = QStringLiteral("quiltmere-sheet: cannot read ") + in.path() + QLatin1Char('/');
    EXPECT_TRUE(unread[0].startsWith(prefix + QStringLiteral("p000.jpg: too large to decode (")))
        << unread[0].toStdString();
    EXPECT_TRUE(unread[0].endsWith(QStringLiteral(" MB needed, 4 MB allowed)"))) << unread[0].toStdString();
    ASSERT_TRUE(unread[1].startsWith(prefix + QStringLiteral("random.jpg: "))) << unread[1].toStdString();
    // Skips the 12 characters of "random.jpg: " after the prefix, leaving the reason alone. The
    // assertion above guarantees they are there.
    const QString why = unread[1].mid(prefix.size() + 12);
    EXPECT_FALSE(why.trimmed().isEmpty());
    // The reason must come from the reader: a broken file may not be blamed on the budget that
    // refused the other one.
    EXPECT_FALSE(why.contains(QStringLiteral("too large")));
}

TEST(SheetTool, AFailedWriteLeavesTheTargetAsItWas)
{
    QTemporaryDir in, out;
    Pictures(in, 4);
    QString err;
    // The tool does not create missing parent folders; the write fails with kExitFailed, not with
    // the usage code.
    EXPECT_EQ(RunTool({in.path(), QStringLiteral("-o"), out.filePath(QStringLiteral("no/such/folder/s.png"))}, &err),
              kExitFailed);
    EXPECT_TRUE(err.contains(QStringLiteral("cannot write"))) << err.toStdString();
    // A full disk in the middle of a PDF: the PDF that was there stays whole.
    const QString pdf = out.filePath(QStringLiteral("old.pdf"));
    qmtest::WriteTextFile(pdf, QByteArray("%PDF-old"));
    {
        // Writes beyond 2000 bytes fail while this object lives. The block ends before the checks,
        // and the full-size runs in the loop below need the limit gone.
        qmtest::FileSizeLimit limit(2000);
        EXPECT_EQ(RunTool({in.path(), QStringLiteral("-o"), pdf, QStringLiteral("--page"), QStringLiteral("A4"),
                           QStringLiteral("--dpi"), QStringLiteral("72")}),
                  kExitFailed);
    }
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The old bytes survive only if the new PDF does not go straight into the target. The count
    // below also shows that no partial file stays beside it.
    EXPECT_EQ(f.readAll(), QByteArray("%PDF-old"));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // The same for sheets written while they are encoded: the disk fills up half-way.
    for (const char* name : {"old.png", "old.jpg"}) {
        SCOPED_TRACE(name);
        QTemporaryDir folder;
        const QString sheet = folder.filePath(QString::fromLatin1(name));
        const QString unlimited = folder.filePath(QStringLiteral("whole-") + QString::fromLatin1(name));
        // A trial run without the limit measures the sheet. If it came out at 4000 bytes or less,
        // the limited run might not fail part-way and the test would prove little.
        ASSERT_EQ(RunTool({in.path(), QStringLiteral("-o"), unlimited}), kExitOk);
        ASSERT_GT(QFileInfo(unlimited).size(), 2 * 2000) << "the sheet must not fit under the limit";
        // Removed so that the final count of one file can mean the old sheet alone.
        QFile::remove(unlimited);
        qmtest::WriteTextFile(sheet, QByteArray("old sheet"));
        {
            qmtest::FileSizeLimit limit(2000);
            EXPECT_EQ(RunTool({in.path(), QStringLiteral("-o"), sheet}, &err), kExitFailed);
        }
        // RunTool replaces the text in err on each call, so this message belongs to the limited
        // run and not to the missing folder above.
        EXPECT_TRUE(err.contains(QStringLiteral("cannot write ") + sheet)) << err.toStdString();
        QFile kept(sheet);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("old sheet"));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary left";
    }
}
