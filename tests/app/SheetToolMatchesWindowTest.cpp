// quiltmere-sheet and the window make the same sheet, pixel for pixel, at the same settings.
#include "imaging/decode/Decode.h"
#include "platform/SharedThumbnails.h"
#include "tests/app/RunSupport.h"
#include "tools/sheet/SheetTool.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

using namespace qmtest;

namespace {

// Photos of several shapes: landscape, portrait, square, smaller than a tile, odd sizes.
QStringList MakePhotos(const QString& folder)
{
    // With seven photos, the settings used below cover several rows, one partly filled row, and
    // more columns than photos. The 120x90 photo is smaller than a 240x190 tile but wider than a
    // 100x100 one, so it meets both cases. The count returned is what the callers wait for in
    // thumbnails.
    const QSize sizes[] = {{640, 480}, {480, 640}, {300, 300}, {120, 90}, {1001, 333}, {333, 1001}, {800, 533}};
    QStringList files;
    int k = 0;
    for (const QSize& s : sizes) {
        // Names run from photo0.jpg to photo6.jpg in the order of the sizes. With one digit each,
        // sorting by name keeps that order.
        const QString f = folder + QStringLiteral("/photo%1.jpg").arg(k++);
        WriteJpeg(f, s.width(), s.height());
        files << f;
    }
    return files;
}

// Counts the PNG files at any depth below the shared thumbnail root. The tests compare the result
// with a count taken earlier, so files that were already there do no harm; a root that does not
// exist gives 0.
int SharedThumbnailCount()
{
    int n = 0;
    // The body runs before it.next(), so each pass counts the entry that next() then steps over.
    // hasNext() is asked first, so an empty folder is never stepped into.
    for (QDirIterator it(qm::SharedThumbnailRoot(), {QStringLiteral("*.png")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++n;
    return n;
}

// The ImageIO is bound to the local bitmap, so loading through it fills b. A failed load marks the
// test as failed but still returns b as it is, so callers go on and do their own checks.
qm::Bitmap ReadSheet(const QString& path)
{
    qm::Bitmap b;
    qm::ImageIO io(&b);
    EXPECT_TRUE(qm::LoadFromFile(io, path)) << path.toStdString();
    return b;
}

}   // namespace

// For each setting the window tiles the folder first, then the tool writes a PNG from the same
// folder, and the two bitmaps are compared. The window and the folder are reused, so only the
// layout changes between rounds.
TEST(SheetToolMatchesWindow, TileSheetsAtSeveralSettings)
{
    FormFixture fx;
    fx.create();
    const QString folder = fx.home.makeFolder(QStringLiteral("shoot"));
    const int photos = int(MakePhotos(folder).size());
    // Must be read before FillAndSettle, because the fill is what makes the strip write
    // thumbnails. Counted later, some of the seven might already be included and the wait below
    // would never be met.
    const int before = SharedThumbnailCount();
    ASSERT_TRUE(FillAndSettle(*fx.form, folder));
    // Both take a cell from the desktop's thumbnail when it holds enough; the strip writes
    // those after showing them, so both start once the strip is done writing.
    ASSERT_TRUE(WaitUntil([&] { return SharedThumbnailCount() >= before + photos; }));
    fx.form->Loop1->setChecked(false);
    QTemporaryDir out;
    // Kept as text because the same strings go into the window's edit fields and onto the tool's
    // command line. Eight columns for seven photos leaves a column without a picture.
    const struct {
        const char *columns, *width, *height, *padding;
    } settings[] = {{"6", "240", "190", "2"}, {"3", "150", "120", "5"}, {"8", "100", "100", "16"}};
    for (const auto& s : settings) {
        fx.form->Columns1->setText(QString::fromLatin1(s.columns));
        fx.form->Width1->setText(QString::fromLatin1(s.width));
        fx.form->Height1->setText(QString::fromLatin1(s.height));
        fx.form->Padding1->setText(QString::fromLatin1(s.padding));
        // Nothing may still be running when Tile2Click starts, so that the canvas read after the
        // second wait comes from this run.
        ASSERT_TRUE(WaitUntil(NoWorkersAlive));
        fx.form->Tile2Click();
        ASSERT_TRUE(WaitUntil(NoWorkersAlive));
        const qm::Bitmap window = fx.form->ImageEnView1->IEBitmap();
        ASSERT_NE(window.Pixel(20, 20), qRgb(255, 255, 255));   // the run drew its first picture

        // The column counts 6, 3 and 8 differ, so they are enough to keep the three output files
        // apart.
        const QString sheet = out.filePath(QStringLiteral("sheet-%1.png").arg(QLatin1String(s.columns)));
        const QStringList args = {folder,
                                  QStringLiteral("-o"),
                                  sheet,
                                  QStringLiteral("--columns"),
                                  QString::fromLatin1(s.columns),
                                  QStringLiteral("--tile"),
                                  QStringLiteral("%1x%2").arg(QLatin1String(s.width), QLatin1String(s.height)),
                                  QStringLiteral("--padding"),
                                  QString::fromLatin1(s.padding)};
        // One temporary file takes both streams of the tool, which keeps its messages out of the
        // test output. A file from tmpfile is removed when it is closed.
        std::FILE* sink = std::tmpfile();
        ASSERT_EQ(qm::sheet::RunSheetTool(args, sink, sink), qm::sheet::kExitOk);
        std::fclose(sink);
        // PNG is lossless, so reading the sheet back gives the exact pixels the tool drew and the
        // comparison can be strict.
        const qm::Bitmap tool = ReadSheet(sheet);
        // The sizes are checked first and end the test, so a layout difference shows up as numbers
        // and not just as unequal pixels.
        ASSERT_EQ(tool.Width(), window.Width()) << s.columns;
        ASSERT_EQ(tool.Height(), window.Height()) << s.columns;
        EXPECT_TRUE(tool == window) << "columns " << s.columns;
    }
}

// Here both sides write files: the window through its dialogs, with answers queued beforehand, and
// the tool from its command line. Both files are read back the same way before they are compared.
TEST(SheetToolMatchesWindow, SaveSheetAsWritesTheToolsSheetWithCaptions)
{
    FormFixture fx;
    fx.create();
    const QString folder = fx.home.makeFolder(QStringLiteral("roll"));
    const int photos = int(MakePhotos(folder).size());
    const int before = SharedThumbnailCount();
    ASSERT_TRUE(FillAndSettle(*fx.form, folder));
    // Both take cells from the desktop's thumbnails once the strip has written them.
    ASSERT_TRUE(WaitUntil([&] { return SharedThumbnailCount() >= before + photos; }));
    fx.form->Loop1->setChecked(false);
    QTemporaryDir out;
    // Three layouts, each with captions (and a title and pages for one).
    const struct {
        const char *columns, *width, *height, *padding;
        // Filled in the order captions, title, page, format, so the third layout asks for camera
        // and size captions, the title Contact, A4 pages and TIFF.
        qm::SheetExportChoices choices;
        QStringList extra;   // the same choices on the tool's command line
    } settings[] = {
        {"6", "240", "190", "2", {{"name"}, "", "", "png", ""}, {"--caption", "name"}},
        {"3",
         "150",
         "120",
         "5",
         {{"name", "dimensions", "exposure"}, "Roll 7", "", "png", ""},
         {"--caption", "name,dimensions,exposure", "--title", "Roll 7"}},
        {"8",
         "100",
         "100",
         "16",
         {{"camera", "size"}, "Contact", "A4", "tif", ""},
         {"--caption", "camera,size", "--title", "Contact", "--page", "A4"}},
    };
    int k = 0;
    for (const auto& s : settings) {
        fx.form->Columns1->setText(QString::fromLatin1(s.columns));
        fx.form->Width1->setText(QString::fromLatin1(s.width));
        fx.form->Height1->setText(QString::fromLatin1(s.height));
        fx.form->Padding1->setText(QString::fromLatin1(s.padding));
        const QString windowSheet = out.filePath(QStringLiteral("window-%1.%2").arg(k).arg(s.choices.format));
        const QString toolSheet = out.filePath(QStringLiteral("tool-%1.%2").arg(k).arg(s.choices.format));
        // Both answers have to be queued before the click: the choices for the sheet dialog, then
        // the path for the save dialog.
        fx.dialogs.sheetAnswers.push_back(s.choices);
        fx.dialogs.saveAnswers.push_back(windowSheet);
        // No wait follows, so the file has to be complete when this call returns.
        fx.form->SaveSheetAs1Click();
        // The message is built only if the assertion fails, which is when the list has an entry
        // for back() to return.
        ASSERT_TRUE(fx.dialogs.errors.empty()) << fx.dialogs.errors.back().toStdString();
        // The tool takes the folder's pictures; a page series has its pages numbered.
        const QStringList args = QStringList{folder,
                                             "-o",
                                             toolSheet,
                                             "--columns",
                                             s.columns,
                                             "--tile",
                                             QStringLiteral("%1x%2").arg(s.width, s.height),
                                             "--padding",
                                             s.padding} +
            s.extra;
        std::FILE* sink = std::tmpfile();
        ASSERT_EQ(qm::sheet::RunSheetTool(args, sink, sink), qm::sheet::kExitOk);
        std::fclose(sink);
        // With a page size, the file to read is the first of the series: window-2.tif becomes
        // window-2-001.tif. Without one, the path is used as given.
        const bool paged = !s.choices.page.isEmpty();
        const auto page = [&](const QString& path) {
            return paged ? QString(path).replace(QStringLiteral(".tif"), QStringLiteral("-001.tif")) : path;
        };
        const qm::Bitmap window = ReadSheet(page(windowSheet)), tool = ReadSheet(page(toolSheet));
        // Two empty bitmaps could compare equal, so the window's sheet must have a size before the
        // comparison counts.
        ASSERT_GT(window.Width(), 0);
        EXPECT_TRUE(window == tool) << "setting " << k;
        ++k;
    }
    // The dialog opens with the last choices, and offers the saved layouts.
    ASSERT_EQ(fx.dialogs.sheetOpenedWith.size(), 3u);
    // Entry 0 is the first opening, so entry 1 must show the captions chosen in round 0, and entry
    // 2 the title chosen in round 1.
    EXPECT_EQ(fx.dialogs.sheetOpenedWith[1].captions, settings[0].choices.captions);
    EXPECT_EQ(fx.dialogs.sheetOpenedWith[2].title, QStringLiteral("Roll 7"));
    // This test saves no preset, so the list offered at the first opening is empty.
    EXPECT_TRUE(fx.dialogs.sheetPresets[0].isEmpty());
}

TEST(SheetToolMatchesWindow, SaveSheetAsUsesTheToolsPresetsAndLeavesSaveAlone)
{
    FormFixture fx;
    fx.create();
    const QString folder = fx.home.makeFolder(QStringLiteral("roll"));
    const int photos = int(MakePhotos(folder).size());
    const int before = SharedThumbnailCount();
    ASSERT_TRUE(FillAndSettle(*fx.form, folder));
    // Both take cells from the desktop's thumbnails once the strip has written them.
    ASSERT_TRUE(WaitUntil([&] { return SharedThumbnailCount() >= before + photos; }));
    fx.form->Loop1->setChecked(false);
    QTemporaryDir out;
    std::FILE* sink = std::tmpfile();
    // This run gets neither a folder nor an output file; it only stores the layout under a name
    // for the next run and for the window.
    ASSERT_EQ(qm::sheet::RunSheetTool(
                  {"--columns", "2", "--tile", "200x150", "--caption", "name", "--save-preset", "two up"}, sink, sink),
              qm::sheet::kExitOk);
    const QString toolSheet = out.filePath(QStringLiteral("tool.png"));
    ASSERT_EQ(qm::sheet::RunSheetTool({folder, "--preset", "two up", "-o", toolSheet}, sink, sink), qm::sheet::kExitOk);
    std::fclose(sink);

    const QString windowSheet = out.filePath(QStringLiteral("window.png"));
    // Only the captions and the preset are set. The window's own fields are never changed to 2
    // columns of 200x150, so the sheets can match only if the layout comes from the preset.
    qm::SheetExportChoices c;
    c.captions = QStringList{"name"};
    c.preset = QStringLiteral("two up");
    fx.dialogs.sheetAnswers.push_back(c);
    fx.dialogs.saveAnswers.push_back(windowSheet);
    const QString shownBefore = fx.form->AFilename;
    fx.form->SaveSheetAs1Click();
    ASSERT_EQ(fx.dialogs.sheetPresets.size(), 1u);
    EXPECT_EQ(fx.dialogs.sheetPresets[0], QStringList{"two up"});
    EXPECT_TRUE(ReadSheet(windowSheet) == ReadSheet(toolSheet));
    // The picture shown and its name stay as they were: Save and Save As keep their meaning.
    EXPECT_EQ(fx.form->AFilename, shownBefore);
    // The strip's pop-up and the File menu open the same dialog; cancelled, nothing further
    // is asked and nothing written.
    for (QAction* command : {fx.form->SaveSheetAs1, fx.form->SaveSheetAs2}) {
        const size_t opened = fx.dialogs.sheetOpenedWith.size();
        // An empty optional stands for a cancelled dialog. No save answer is queued with it, as
        // none should be asked for.
        fx.dialogs.sheetAnswers.push_back(std::nullopt);
        command->trigger();
        EXPECT_EQ(fx.dialogs.sheetOpenedWith.size(), opened + 1) << command->objectName().toStdString();
        // The second command runs after the first was cancelled, so this also shows that
        // cancelling keeps the last choices.
        EXPECT_EQ(fx.dialogs.sheetOpenedWith.back().preset, QStringLiteral("two up"));
    }
    // The one request is from the save before the loop, and the two files are tool.png and
    // window.png.
    EXPECT_EQ(fx.dialogs.saveRequests.size(), 1u);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 2);
}
