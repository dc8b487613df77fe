// quiltmere-sheet as scripts use it: one exit-code table in the code, --help and the man page;
// the sheet on standard output; short, bundled and attached options; quiet runs; reruns that
// leave finished sheets alone; sheets that do not depend on the desktop's thumbnail cache.
// libvips first: its GLib headers use a name Qt defines as a macro.
#include <vips/vips8>

#include "platform/FileNames.h"
#include "platform/ImageIO.h"
#include "platform/SharedThumbnails.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/SheetRun.h"
#include "tools/sheet/SheetOptions.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qm::sheet;
using qmtest::RunSheet;

namespace {

// Makes `count` JPEGs and returns their paths. Numbers are padded to three digits, p000.jpg,
// p001.jpg and so on, so name order is number order for up to 1000 pictures.
QStringList Pictures(const QString& folder, int count, int w = 160, int h = 120)
{
    QStringList files;
    for (int k = 0; k < count; ++k) {
        const QString f = folder + QStringLiteral("/p%1.jpg").arg(k, 3, 10, QLatin1Char('0'));
        qmtest::WriteJpeg(f, w, h);
        files << f;
    }
    return files;
}

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Turns an encoded sheet into pixels, so sheets compare by what they show and not by their bytes.
// The bytes carry no file name, hence `ext`. A failed read is only recorded, since gtest's ASSERT
// macros cannot be used in a function that returns a value.
qm::Bitmap Decoded(const QByteArray& bytes, const char* ext)
{
    qm::DecodeResult read = qmtest::ReadPictureBytes(bytes, QString::fromLatin1(ext));
    EXPECT_TRUE(read.Ok()) << ext;
    return std::move(read.picture);
}

// Sets a file's (or folder's) time `secondsAgo` into the past.
void SetAge(const QString& path, int secondsAgo)
{
    timespec t[2];
    clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec -= secondsAgo;
    // utimensat takes the access time first and the modification time second; both get the same
    // value.
    t[1] = t[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, qm::EncodeFileName(path).constData(), t, 0), 0) << path.toStdString();
}

timespec MTime(const QString& path)
{
    // Zeroed first, so a path that stat cannot read gives time 0 rather than stray values.
    struct stat st { };
    ::stat(qm::EncodeFileName(path).constData(), &st);
    return st.st_mtim;
}

// Nanoseconds count too, so a sheet made again within the same second is seen as new where the
// file system keeps such times.
bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The text of the man page's section `name` (up to the next .SH).
QString ManSection(const QString& name)
{
    const QString page = QString::fromUtf8(ReadBytes(QStringLiteral(QM_SHEET_MANPAGE)));
    const int at = page.indexOf(QStringLiteral(".SH ") + name);
    if (at < 0) return {};
    const int end = page.indexOf(QStringLiteral("\n.SH "), at + 1);
    // The result begins with the heading line itself, so it is empty only when the section or the
    // page is missing. The last section has no heading after it, and a length of -1 then takes the
    // rest of the page.
    return page.mid(at, end < 0 ? -1 : end - at);
}

}   // namespace

// Runs the tool once per row and checks the exit code, whether the sheet exists, whether standard
// error spoke, and that standard output stayed empty. The rows draw the line between codes: a
// missing input beside readable ones still gives a sheet and kExitUnreadable, while a missing
// folder alone gives kExitNothing and no file.
TEST(SheetExitCodes, EachOutcomeHasItsCodeAndWritesOnlyWhatItSays)
{
    QTemporaryDir dir;
    // The sheet gets a folder of its own, so that one run's output does not become an input
    // picture of the next.
    const QString good = dir.filePath(QStringLiteral("good")), mixed = dir.filePath(QStringLiteral("mixed")),
                  empty = dir.filePath(QStringLiteral("empty")), out = dir.filePath(QStringLiteral("out"));
    for (const QString& f : {good, mixed, empty, out}) QDir().mkpath(f);
    const QStringList goodFiles = Pictures(good, 3);
    Pictures(mixed, 2);
    qmtest::WriteTextFile(mixed + QStringLiteral("/broken.jpg"), QByteArray("not a picture"));
    const QString emptyList = dir.filePath(QStringLiteral("none.txt"));
    qmtest::WriteTextFile(emptyList, QByteArray("\n\n"));
    const QString sheet = out + QStringLiteral("/s.png");
    const struct {
        const char* what;
        QStringList args;
        int code;
        bool written;
    } cases[] = {
        {"every picture read", {good, "-o", sheet}, kExitOk, true},
        {"a broken picture", {mixed, "-o", sheet}, kExitUnreadable, true},
        {"a missing input beside good ones", {good, good + "/gone.jpg", "-o", sheet}, kExitUnreadable, true},
        {"an empty folder", {empty, "-o", sheet}, kExitNothing, false},
        {"a missing folder alone", {dir.filePath("gone"), "-o", sheet}, kExitNothing, false},
        {"an empty list", {"--files-from", emptyList, "-o", sheet}, kExitNothing, false},
        {"a missing list", {"--files-from", dir.filePath("gone.txt"), "-o", sheet}, kExitNothing, false},
        {"a usage error", {good, "-o", sheet, "--columns", "0"}, kExitUsage, false},
        {"a second output", {good, "-o", sheet, "-o", sheet}, kExitUsage, false},
        {"the output among the inputs", {goodFiles[0], goodFiles[1], "-o", goodFiles[0]}, kExitUsage, false},
        {"an unwritable output", {good, "-o", out + "/no/such/s.png"}, kExitFailed, false},
    };
    for (const auto& c : cases) {
        // Without this, a sheet left by an earlier row would pass for one written by this row.
        QFile::remove(sheet);
        const qmtest::SheetRun r = RunSheet(c.args);
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err.toStdString();
        EXPECT_EQ(QFile::exists(sheet), c.written) << c.what;
        // Whatever went wrong is said on standard error, and only there.
        EXPECT_EQ(r.err.isEmpty(), c.code == kExitOk) << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << c.what;
    }
    EXPECT_TRUE(RunSheet({"-o", sheet, "--files-from", emptyList}).err.contains(QStringLiteral("no pictures")));
    const qmtest::SheetRun help = RunSheet({"--help"}), version = RunSheet({"-V"});
    EXPECT_EQ(help.code, kExitOk);
    EXPECT_EQ(version.code, kExitOk);
    EXPECT_EQ(version.out, QByteArray("quiltmere-sheet " QM_TEST_VERSION "\n"));
}

TEST(SheetExitCodes, HelpAndManPageTellTheSameTable)
{
    // Each code with the words that say what it means, as --help and the man page give them.
    const struct {
        int code;
        const char* means;
    } table[] = {{kExitOk, "was written"},
                 {kExitUnreadable, "could not be read"},
                 {kExitUsage, "usage error"},
                 {kExitFailed, "could not be written"},
                 {kExitNothing, "no pictures"}};
    // Line wraps and indents of the help become single spaces, so a phrase broken over two lines
    // still matches.
    const QString help = UsageText().simplified();
    // Kept with its line breaks, because the pattern below needs the one after ".B" and the
    // number.
    const QString man = ManSection(QStringLiteral("EXIT STATUS"));
    ASSERT_FALSE(man.isEmpty());
    for (const auto& row : table) {
        const QString means = QString::fromLatin1(row.means);
        // --help: "N <meaning>" up to the next code.
        const QRegularExpression inHelp(QStringLiteral("\\b%1 [^0-9]*%2").arg(row.code).arg(means),
                                        QRegularExpression::CaseInsensitiveOption);
        // No digit may stand between the code and its words, so a phrase that belongs to a later
        // row of the table cannot match here.
        EXPECT_TRUE(inHelp.match(help).hasMatch()) << row.code << " " << row.means;
        // The man page: ".B N" and its paragraph.
        const QRegularExpression inMan(QStringLiteral("\\.B %1\\n[^.]*%2").arg(row.code).arg(means),
                                       QRegularExpression::CaseInsensitiveOption);
        // No dot may come between, which holds the match to the paragraph's first sentence and
        // short of the next macro line.
        EXPECT_TRUE(inMan.match(man).hasMatch()) << row.code << " " << row.means;
    }
    for (const char* section : {"FILES", "ENVIRONMENT", "SEE ALSO"})
        EXPECT_FALSE(ManSection(QString::fromLatin1(section)).isEmpty()) << section;
    EXPECT_TRUE(QString::fromUtf8(ReadBytes(QStringLiteral(QM_SHEET_MANPAGE)))
                    .contains(QStringLiteral("\"Quiltmere " QM_TEST_VERSION "\"")));
}

TEST(SheetStandardOutput, TheSheetGoesToStandardOutputInTheAskedFormat)
{
    // Input and output have separate folders, or the sheets written first would be pictures for
    // the later runs.
    QTemporaryDir in, out;
    Pictures(in.path(), 4);
    const QString file = out.filePath(QStringLiteral("s.png"));
    ASSERT_EQ(RunSheet({in.path(), "-o", file}).code, kExitOk);
    const qmtest::SheetRun png = RunSheet({in.path(), "-o", "-"});
    ASSERT_EQ(png.code, kExitOk) << png.err.toStdString();
    EXPECT_TRUE(png.out.startsWith("\x89PNG\r\n\x1a\n"));
    // The same sheet as the file.
    EXPECT_TRUE(Decoded(png.out, "png") == Decoded(ReadBytes(file), "png"));
    const struct {
        QStringList extra;
        // The first bytes that mark the format. The TIFF ones include a NUL, so their length is
        // given.
        QByteArray magic;
    } formats[] = {{{"--format", "jpg"}, QByteArray("\xff\xd8\xff")},
                   {{"--format=tif"}, QByteArray("II*\0", 4)},
                   {{"--format", "webp"}, QByteArray("RIFF")},
                   {{"--format", "pdf", "--page", "A4", "--dpi", "72"}, QByteArray("%PDF")}};
    for (const auto& f : formats) {
        const qmtest::SheetRun r = RunSheet(QStringList{in.path(), "-o-"} + f.extra);
        EXPECT_EQ(r.code, kExitOk) << f.extra.join(' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(f.magic)) << f.extra.join(' ').toStdString();
    }
    // --format names the format of a file too, whatever its name.
    const QString odd = out.filePath(QStringLiteral("sheet.out"));
    // The name ends in .out, so the format can come only from the option.
    EXPECT_EQ(RunSheet({in.path(), "-o", odd, "--format", "png"}).code, kExitOk);
    EXPECT_TRUE(ReadBytes(odd).startsWith("\x89PNG"));
    // Pages of a raster format cannot share one stream; nothing is written anywhere.
    const auto before = qmtest::Snapshot(out.path());
    // Four pictures in one column on a page this small need more than one page.
    const qmtest::SheetRun pages =
        RunSheet({in.path(), "-o", "-", "--page", "40x40mm", "--margins", "2", "--dpi", "72", "--columns", "1"});
    EXPECT_EQ(pages.code, kExitUsage);
    EXPECT_TRUE(pages.err.contains(QStringLiteral("pdf"))) << pages.err.toStdString();
    EXPECT_TRUE(pages.out.isEmpty());
    EXPECT_EQ(qmtest::Snapshot(out.path()), before);
}

TEST(SheetOptions, ShortBundledAndAttachedForms)
{
    // Each row gets the input "pics" first; finding just that in `inputs` afterwards shows that no
    // option's value was taken for a picture.
    const auto parse = [](const QStringList& args) { return ParseSheetArgs(QStringList{"pics"} + args); };
    const struct {
        QStringList args;
        int jobs;
        QString output;
        bool quiet, recursive;
    } good[] = {
        {{"-j4", "-o", "x.png"}, 4, "x.png", false, false},
        {{"--jobs=4", "--output=x.png"}, 4, "x.png", false, false},
        {{"-j", "4", "-ox.png"}, 4, "x.png", false, false},
        {{"-rq", "-o-"}, 0, "-", true, true},
        {{"-qrj2", "-o", "-"}, 2, "-", true, true},
        {{"--quiet", "--recursive", "-o", "x.png"}, 0, "x.png", true, true},
    };
    // In a bundle the flags are read one by one until an option that takes a value, which gets the
    // rest: -qrj2 is quiet, recursive and 2 jobs.
    for (const auto& c : good) {
        const ParseResult r = parse(c.args);
        ASSERT_TRUE(r.error.isEmpty()) << c.args.join(' ').toStdString() << ": " << r.error.toStdString();
        EXPECT_EQ(r.options.jobs, c.jobs) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.options.output, c.output) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.options.quiet, c.quiet) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.options.recursive, c.recursive) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.options.inputs, QStringList{"pics"}) << c.args.join(' ').toStdString();
    }
    // A value is never read as options: a title that looks like a bundle stays a title.
    EXPECT_EQ(parse({"--title", "-rq", "-o", "x.png"}).options.title, QStringLiteral("-rq"));
    EXPECT_FALSE(parse({"--title", "-rq", "-o", "x.png"}).options.quiet);
    EXPECT_TRUE(ParseSheetArgs({"-V"}).options.version);
    const struct {
        QStringList args;
        // Part of the message that must appear. For -rx it names the single unknown letter, -x,
        // not the whole bundle.
        const char* says;
    } bad[] = {
        {{"-o", "a.png", "-o", "b.png"}, "twice"},        {{"-oa.png", "--output=b.png"}, "twice"},
        {{"-o", "a.png", "-x"}, "unknown option -x"},     {{"-o", "a.png", "-rx"}, "unknown option -x"},
        {{"-o", "a.png", "-jfour"}, "job count"},         {{"-o", "a.png", "--quiet=yes"}, "takes no value"},
        {{"-o", "a.png", "--format", "gif"}, "png, jpg"}, {{"-o", "-", "--skip-existing"}, "-o -"},
    };
    for (const auto& c : bad) {
        const ParseResult r = parse(c.args);
        EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.says)))
            << c.args.join(' ').toStdString() << " -> " << r.error.toStdString();
    }
}

// Runs the same folder loud and quiet. -q silences the message about the broken picture but leaves
// the exit code, so a script can still tell.
TEST(SheetQuiet, QuietRunsSayOnlyWhatStopsThem)
{
    QTemporaryDir in, out;
    Pictures(in.path(), 2);
    qmtest::WriteTextFile(in.filePath(QStringLiteral("broken.jpg")), QByteArray("not a picture"));
    const QString sheet = out.filePath(QStringLiteral("s.png"));
    const qmtest::SheetRun loud = RunSheet({in.path(), "-o", sheet});
    EXPECT_EQ(loud.code, kExitUnreadable);
    EXPECT_TRUE(loud.err.contains(QStringLiteral("broken.jpg")));
    const qmtest::SheetRun quiet = RunSheet({in.path(), "-q", "-o", sheet});
    EXPECT_EQ(quiet.code, kExitUnreadable);
    EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.toStdString();
    // What stops the run is still said.
    const qmtest::SheetRun failed = RunSheet({in.path(), "-q", "-o", out.filePath(QStringLiteral("no/s.png"))});
    EXPECT_EQ(failed.code, kExitFailed);
    EXPECT_TRUE(failed.err.contains(QStringLiteral("cannot write")));
}

TEST(SheetSkipExisting, ASheetNewerThanItsInputsIsLeftAlone)
{
    QTemporaryDir in, out;
    const QStringList files = Pictures(in.path(), 3);
    for (const QString& f : files) SetAge(f, 3600);
    // Creating the files renewed the folder's own modification time, so that is set back as well
    // as theirs.
    SetAge(in.path(), 3600);
    const QString sheet = out.filePath(QStringLiteral("s.png"));
    const QStringList args = {in.path(), "--skip-existing", "-o", sheet};
    ASSERT_EQ(RunSheet(args).code, kExitOk);   // none yet: made
    const timespec made = MTime(sheet);

    const qmtest::SheetRun again = RunSheet(args);
    EXPECT_EQ(again.code, kExitOk);
    EXPECT_TRUE(SameTime(MTime(sheet), made));
    EXPECT_TRUE(again.err.contains(QStringLiteral("left alone")));
    EXPECT_TRUE(RunSheet(QStringList(args) << "-q").err.isEmpty());

    // Each change below makes the next run make the sheet again.
    const std::function<void()> changes[] = {
        [&] { SetAge(files[1], 0); },                                                 // a picture edited since
        [&] { qmtest::WriteJpeg(in.filePath(QStringLiteral("new.jpg")), 90, 60); },   // a picture added
        [&] { QFile::remove(files[0]); },                                             // a picture removed
        [&] { SetAge(sheet, 7200); },                                                 // older than its pictures
    };
    // The set of pictures changes from round to round, which is why the ages are set from a fresh
    // listing and not from `files`, whose first entry the third change deletes. A removed picture
    // leaves no file with a new time behind, only a new time on the folder.
    for (size_t k = 0; k < std::size(changes); ++k) {
        // Before each change the pictures are an hour old and the sheet a minute.
        for (const QString& f : QDir(in.path()).entryList(QDir::Files)) SetAge(in.filePath(f), 3600);
        SetAge(in.path(), 3600);
        SetAge(sheet, 60);
        const timespec before = MTime(sheet);
        // First a run without a change, which must leave the sheet alone; otherwise a rewrite
        // after the change could not be put down to it.
        ASSERT_EQ(RunSheet(args).code, kExitOk);
        ASSERT_TRUE(SameTime(MTime(sheet), before)) << "before change " << k;
        changes[k]();
        EXPECT_EQ(RunSheet(args).code, kExitOk) << k;
        EXPECT_FALSE(SameTime(MTime(sheet), before)) << "change " << k << " left the sheet alone";
    }
    // A page series is up to date only when every page is.
    const QString series = out.filePath(QStringLiteral("box.png"));
    const QStringList paged = {in.path(), "--skip-existing", "--page", "40x40mm", "--margins", "2", "--dpi",
                               "72",      "--columns",       "1",      "-o",      series};
    ASSERT_EQ(RunSheet(paged).code, kExitOk);
    const QStringList pages = QDir(out.path()).entryList({QStringLiteral("box-*.png")});
    // With a single page the first and the last would be the same file, and the removal below
    // would leave no page to compare.
    ASSERT_GT(pages.size(), 1);
    QFile::remove(out.filePath(pages.last()));
    // The first page is still in place and up to date, so a new time on it shows that one missing
    // page has the whole series made again.
    const timespec first = MTime(out.filePath(pages.first()));
    EXPECT_EQ(RunSheet(paged).code, kExitOk);
    EXPECT_TRUE(QFile::exists(out.filePath(pages.last())));
    EXPECT_FALSE(SameTime(MTime(out.filePath(pages.first())), first));
}

TEST(SheetSharedCache, WithoutTheCacheWarmAndColdSheetsAreTheSamePixels)
{
    QTemporaryDir in;
    // Well above the 256 pixels of the thumbnails written below, so a cell made from a thumbnail
    // differs from one made from the full picture.
    const QStringList files = Pictures(in.path(), 4, 1200, 900);
    const QStringList args = {in.path(), "--caption", "name", "-o", "-"};
    // Has to run before the thumbnails are written: this is the sheet the other two are measured
    // against.
    const QByteArray cold = RunSheet(args).out;
    ASSERT_FALSE(cold.isEmpty());
    // The desktop's thumbnails of these pictures, as a file manager would leave them.
    for (const QString& f : files) {
        const qm::DecodeResult full = qmtest::ReadPicture(f);
        ASSERT_TRUE(full.Ok());
        const QImage thumb = qm::ScaleForSharedFolder(full.picture.View().copy(), 256);
        ASSERT_TRUE(qm::WriteSharedThumbnail(qm::SharedSourceOf(f), thumb, 1, QSize(1200, 900)));
    }
    const QByteArray warmUsed = RunSheet(args).out;
    const QByteArray warmIgnored = RunSheet(QStringList(args) << "--no-shared-cache").out;
    EXPECT_TRUE(Decoded(warmIgnored, "png") == Decoded(cold, "png"));
    // The cache's cells are resampled from the thumbnails: the same sheet but for small
    // differences of the pixels.
    const qm::Bitmap used = Decoded(warmUsed, "png"), plain = Decoded(cold, "png");
    EXPECT_EQ(QSize(used.Width(), used.Height()), QSize(plain.Width(), plain.Height()));
    // A difference shows that the warm run did read the thumbnails; were the sheets equal, the
    // match of --no-shared-cache above would prove nothing.
    EXPECT_FALSE(used == plain);
    // Clears the whole shared folder, so these thumbnails do not reach later tests.
    QDir(qm::SharedThumbnailRoot()).removeRecursively();
}
