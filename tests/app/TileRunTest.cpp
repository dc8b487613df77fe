// The tile sheet through the real worker on generated pictures: layout, pixels, panels, the
// end state, failures, Cancel, several workers and the live layout handlers.
#include "tests/app/RunSupport.h"

#include "imaging/TextHelpers.h"
#include "platform/Error.h"
#include "render/DecodePool.h"
#include "render/Layout.h"
#include "render/ThumbnailCell.h"

#include <QAction>
#include <QCheckBox>
#include <QMutex>
#include <QPushButton>
#include <QToolButton>
#include <atomic>
#include <numeric>

using namespace qmtest;

namespace {

// Drives the form's tile run from click to end state and checks the resulting bitmap, captions,
// panels and enabled commands. The fixture builds the form, fills the strip with one-colour
// pictures and records in drawn the index of a cell as it is drawn. A test then sets the layout
// fields, starts a worker and waits until none is alive before it reads the final canvas. The
// form's callbacks and its replaceable makeCell service let a test cancel, fail or hold a run at a
// chosen cell.
struct TileFixture : FormFixture {
    PictureFolder pics;
    std::vector<int> drawn;
    // Called by hand at the start of a test, as these are plain TEST cases. create() comes first
    // because the later steps use the form and the home folder. The callback holds this, so the
    // fixture must stay where it was built.
    void SetUp(int count, int width = 400, int height = 300)
    {
        create();
        pics.Make(home, DistinctColours(count), width, height);
        EXPECT_TRUE(FillAndSettle(*form, pics.path));
        form->Loop1->setChecked(false);   // no flash restart at the end of a run
        form->OnCellDrawn = [this](int i) { drawn.push_back(i); };
    }
    // Must come before the run starts, since the worker takes its layout from these fields. The
    // values are text so that tests can pass what a user might type, such as letters or a negative
    // number.
    void SetLayout(const char* columns, const char* width, const char* height, const char* padding)
    {
        form->Columns1->setText(QString::fromLatin1(columns));
        form->Width1->setText(QString::fromLatin1(width));
        form->Height1->setText(QString::fromLatin1(height));
        form->Padding1->setText(QString::fromLatin1(padding));
    }
    // The click returns while the worker is still to run, so the wait is what makes the canvas and
    // the drawn list final. Tests assert on the result before they read either.
    bool RunTile()
    {
        form->Tile2Click();
        return WaitUntil(NoWorkersAlive);
    }
    // A reference to the viewer's own bitmap, not a snapshot: a later run or layout change shows
    // through it.
    const qm::Bitmap& Canvas() { return form->ImageEnView1->IEBitmap(); }
};

// Samples a grid rather than each pixel: with step 7 it looks at x0, x0 + 7 and so on, so a stray
// mark narrower than 7 pixels can slip through. x1 and y1 are exclusive, and an empty rectangle
// counts as white.
bool RegionIsWhite(const qm::Bitmap& b, int x0, int y0, int x1, int y1, int step = 7)
{
    for (int y = y0; y < y1; y += step)
        for (int x = x0; x < x1; x += step)
            if (b.Pixel(x, y) != qRgb(255, 255, 255)) return false;
    return true;
}

// Looks at each pixel, with x1 and y1 exclusive. An empty rectangle gives 255, which would fail
// the "darker than 200" checks rather than pass them.
int DarkestIn(const qm::Bitmap& b, int x0, int y0, int x1, int y1)
{
    int darkest = 255;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) darkest = std::min(darkest, qGray(b.Pixel(x, y)));
    return darkest;
}

// The expected sizes follow from the texts. A column advances by the width less 9, so 240 gives
// 231, and the canvas is (231 + 2) * 6 + 2 = 1400 wide. It has count / columns + 1 rows: 12 / 6 +
// 1 = 3, times 190 + 2, is 576.
struct SheetCase {
    const char* name;
    int count;
    const char *columns, *width, *height, *padding;
    int canvasW, canvasH;
    // The padding enlarges the canvas but not the distance between cells: the pitch is 231 with
    // padding 2, and 91 for a width of 100 with padding 16.
    int pitchX, pitchY;
    int picW, picH;   // the 4:3 picture fitted into the tile less 28
};

}   // namespace

TEST(TileRun, SheetLayoutAndPixelsTable)
{
    // 12 and 13 pictures give the same height, because a full last row is still followed by an
    // empty one. In the last case 8 columns need (91 + 16) * 8 + 2 = 858 pixels, and 12 / 8 + 1 =
    // 2 rows need 2 * (100 + 16) = 232.
    const SheetCase cases[] = {
        {"defaults, 12", 12, "6", "240", "190", "2", 1400, 576, 231, 190, 212, 159},
        {"defaults, 13", 13, "6", "240", "190", "2", 1400, 576, 231, 190, 212, 159},
        {"one image", 1, "6", "240", "190", "2", 1400, 192, 231, 190, 212, 159},
        {"8 columns of 100 x 100, padding 16", 12, "8", "100", "100", "16", 858, 232, 91, 100, 72, 54},
    };
    for (const SheetCase& c : cases) {
        SCOPED_TRACE(c.name);
        TileFixture f;
        f.SetUp(c.count);
        f.SetLayout(c.columns, c.width, c.height, c.padding);
        ASSERT_TRUE(f.RunTile());
        EXPECT_TRUE(f.dialogs.errors.empty());
        const qm::Bitmap& canvas = f.Canvas();
        ASSERT_EQ(canvas.Width(), c.canvasW);
        ASSERT_EQ(canvas.Height(), c.canvasH);
        // The cell positions come from the layout functions themselves, while the canvas size and
        // the pitches are fixed by the table.
        const qm::CanvasLayout layout = qm::ComputeTileLayout(c.count, std::atoi(c.columns), std::atoi(c.width),
                                                              std::atoi(c.height), std::atoi(c.padding));
        const std::vector<QPoint> cells = qm::CellPositions(layout, c.count);
        // Has to stop the test on a mismatch, since the loop below indexes cells by picture and
        // the last check uses cells.back().
        ASSERT_EQ(int(cells.size()), c.count);
        std::vector<int> all(size_t(c.count));
        std::iota(all.begin(), all.end(), 0);
        // Compares order as well as content: each cell is drawn once, from 0 up, although the
        // cells are made on a pool.
        EXPECT_EQ(f.drawn, all);
        const std::vector<QRgb> colours = DistinctColours(c.count);
        int lastRowY = 0;
        for (int k = 0; k < c.count; ++k) {
            SCOPED_TRACE(k);
            const QPoint at = cells[size_t(k)];
            lastRowY = std::max(lastRowY, at.y());
            // The picture itself, inside its white outline.
            EXPECT_TRUE(Near(canvas.Pixel(at.x() + c.picW / 2, at.y() + c.picH / 2), colours[size_t(k)]));
            // Close to the corner yet already past the outline, so a thick outline or a picture
            // that is shifted or too small shows up here.
            EXPECT_TRUE(Near(canvas.Pixel(at.x() + 4, at.y() + 4), colours[size_t(k)]));
            // The outline, and a shadow to the right of the picture and below it.
            EXPECT_EQ(canvas.Pixel(at.x(), at.y() + c.picH / 2), qRgb(255, 255, 255));
            // A strip one pixel high and 8 wide, starting at the first column right of the
            // picture. One pixel darker than 200 is enough to prove a shadow.
            EXPECT_LT(
                DarkestIn(canvas, at.x() + c.picW, at.y() + c.picH / 2, at.x() + c.picW + 8, at.y() + c.picH / 2 + 1),
                200);
            EXPECT_LT(
                DarkestIn(canvas, at.x() + c.picW / 2, at.y() + c.picH, at.x() + c.picW / 2 + 1, at.y() + c.picH + 8),
                200);
            // Nothing beyond the shadow room of the tile.
            EXPECT_TRUE(RegionIsWhite(canvas, at.x(), at.y() + c.picH + 14, at.x() + c.pitchX, at.y() + c.pitchY));
        }
        // The rows after the last picture stay white.
        EXPECT_TRUE(RegionIsWhite(canvas, 0, lastRowY + c.pitchY, canvas.Width(), canvas.Height()));
        // The right part of the last row, after the last cell, too.
        EXPECT_TRUE(
            RegionIsWhite(canvas, cells.back().x() + c.pitchX + 9, lastRowY, canvas.Width(), lastRowY + c.pitchY));
    }
}

TEST(TileRun, EndStatePanelsAndProposedName)
{
    TileFixture f;
    f.SetUp(3);
    std::vector<QString> panel2;
    // Replaces the fixture's callback, so drawn stays empty here. The panel text has to be caught
    // while a cell is drawn, because it is empty again when the run has ended.
    f.form->OnCellDrawn = [&](int) { panel2.push_back(f.form->StatusText(2)); };
    const bool flashEnabled = f.form->Flash1->isEnabled();
    // Clicks without RunTile, so that the state between the click and the end of the run can be
    // checked before anything waits.
    f.form->Tile2Click();
    // The click: running colours and caption at once, the result named on the desktop.
    EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Running..."));
    EXPECT_EQ(WindowColour(f.form->ProcessingPanel1), QColor(255, 215, 0));
    EXPECT_EQ(WindowColour(f.form->LabelThread1), QColor(Qt::white));
    EXPECT_EQ(f.form->ImageEnView1->IO().Params.Filename, f.home.desktop() + QStringLiteral("Untitled.jpg"));
    EXPECT_FALSE(f.form->Fit1->isChecked());
    EXPECT_EQ(f.form->ImageEnView1->Zoom(), 100);
    EXPECT_FALSE(f.form->ImageEnView1->AutoShrink());
    EXPECT_EQ(f.form->Flash1->isEnabled(), flashEnabled);   // untouched by Tile
    for (const char* name : {"Tile2", "VerticalGrid1", "SaveAs2", "Open1", "Enhance1", "AutoEnhance3"})
        EXPECT_FALSE(IsEnabled(f.form.get(), QString::fromLatin1(name))) << name;
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));

    // The panel counts from 1 while the callback's index counts from 0.
    EXPECT_EQ(panel2, (std::vector<QString>{"Processing Image: 1", "Processing Image: 2", "Processing Image: 3"}));
    EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Not Running..."));
    EXPECT_EQ(WindowColour(f.form->ProcessingPanel1), QColor(192, 220, 192));
    EXPECT_EQ(WindowColour(f.form->LabelThread1), QColor(Qt::black));
    EXPECT_EQ(f.form->StatusText(0), f.pics.path);
    EXPECT_EQ(f.form->StatusText(2), QString());
    EXPECT_EQ(f.form->StatusText(3), QString());
    EXPECT_EQ(f.form->StatusText(4), QStringLiteral("Width: ") + qm::FormatThousands(1400));
    EXPECT_EQ(f.form->StatusText(5), QStringLiteral("Height: ") + qm::FormatThousands(192));
    // A row of 1400 pixels at 3 bytes each takes 4200 bytes, already a multiple of 4, so 192 rows
    // make 806,400 bytes.
    EXPECT_EQ(f.form->StatusText(6), QStringLiteral("Memory: ") + qm::FormatByteSize(4200u * 192u));
    for (const char* name : {"Folder1",
                             "Folder2",
                             "Fill1",
                             "Fill2",
                             "Fill3",
                             "Tile1",
                             "Tile2",
                             "Tile3",
                             "Flash1",
                             "VerticalGrid1",
                             "VerticalGrid2",
                             "VerticalGrid3",
                             "SaveAs1",
                             "SaveAs2",
                             "Print1",
                             "Print2",
                             "Print3",
                             "PrintThumbnails1",
                             "PrintThumbnails2",
                             "PrintThumbnails3"})
        EXPECT_TRUE(IsEnabled(f.form.get(), QString::fromLatin1(name))) << name;
    // These stay disabled after the run, unlike the sheet's own save and print commands above.
    for (const char* name : {"Open1", "Open2", "Save1", "Save2", "Enhance1", "AutoEnhance1", "AutoEnhance4"})
        EXPECT_FALSE(IsEnabled(f.form.get(), QString::fromLatin1(name))) << name;
    EXPECT_EQ(f.form->ATileThread, nullptr);
    EXPECT_FALSE(f.form->ARestartThread);
}

TEST(TileRun, SortedCaseInsensitivelyAndMissingFileKeepsItsNumber)
{
    FormFixture f;
    f.create();
    f.form->Loop1->setChecked(false);
    const QString dir = f.home.makeFolder(QStringLiteral("mixed"));
    // A case-sensitive sort would give A, C, b, d and put C in the second cell, so the mix of
    // cases tells the two orders apart. Colours go with this list, not with the sorted one: b has
    // colours[0] and A has colours[1].
    const QStringList names{"b.png", "A.png", "C.png", "d.png"};   // sorted: A, b, C, d
    const QRgb colours[] = {qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200), qRgb(200, 200, 0)};
    for (int k = 0; k < names.size(); ++k) {
        QImage image(400, 300, QImage::Format_RGB888);
        image.fill(QColor::fromRgb(colours[k]));
        WriteImage(dir + QLatin1Char('/') + names[k], image, "PNG");
    }
    ASSERT_TRUE(FillAndSettle(*f.form, dir));
    ASSERT_EQ(f.form->ImageEnMView1->ImageCount(), 4);
    // The strip still counts four pictures, so the worker meets a listed file that no longer
    // exists. It skips that cell without an error box and without closing the gap.
    QFile::remove(dir + QStringLiteral("/C.png"));   // after the strip was filled
    std::vector<QString> panel2;
    f.form->OnCellDrawn = [&](int) { panel2.push_back(f.form->StatusText(2)); };
    f.form->Tile2Click();
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    const qm::Bitmap& canvas = f.form->ImageEnView1->IEBitmap();
    EXPECT_TRUE(Near(canvas.Pixel(100, 80), colours[1]));         // A
    EXPECT_TRUE(Near(canvas.Pixel(231 + 100, 80), colours[0]));   // b
    EXPECT_TRUE(RegionIsWhite(canvas, 462, 0, 693, 190));         // C is gone: its cell stays white
    EXPECT_TRUE(Near(canvas.Pixel(693 + 100, 80), colours[3]));   // d keeps its place
    // The number belongs to the position in the strip, not to a count of the pictures drawn: 3 is
    // left out and d is still 4.
    EXPECT_EQ(panel2, (std::vector<QString>{"Processing Image: 1", "Processing Image: 2", "Processing Image: 4"}));
    EXPECT_TRUE(f.dialogs.errors.empty());
}

TEST(TileRun, FailuresTable)
{
    struct Case {
        const char* name;
        const char *columns, *width, *height;
        QString error;
    };
    // The first width, (1024 - 9 + 2) * 100000 + 2 = 101,700,002, fits an int, but the bitmap
    // would need over 200 GB at 3 bytes a pixel. The second needs 233 * 10,000,000 =
    // 2,330,000,000, beyond the largest int of 2,147,483,647, so it fails in the arithmetic before
    // any allocation.
    const Case cases[] = {
        {"canvas too large to allocate", "100000", "1024", "768", QStringLiteral("Error Initializing The Bitmap.")},
        {"canvas width beyond 32 bits", "10000000", "240", "190", QStringLiteral("Integer overflow")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileFixture f;
        f.SetUp(4);
        f.SetLayout(c.columns, c.width, c.height, "2");
        ASSERT_TRUE(f.RunTile());
        // Exactly one box with the exact text: a second message for the same failure would fail
        // here too.
        EXPECT_EQ(f.dialogs.errors, std::vector<QString>{c.error});
        EXPECT_TRUE(f.drawn.empty());
        EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Not Running..."));
        EXPECT_TRUE(IsEnabled(f.form.get(), QStringLiteral("Tile2")));
        EXPECT_TRUE(IsEnabled(f.form.get(), QStringLiteral("SaveAs2")));
    }
}

TEST(TileRun, ConversionFailureEndsTheRunAndKeepsWhatWasDrawn)
{
    TileFixture f;
    f.SetUp(5);
    const QString third = f.pics.files[2];
    qm::CellMaker& makeCell = f.form->Services().makeCell;
    // The initialiser copies the real maker before the assignment replaces it. Calling makeCell
    // from inside the wrapper instead would make it call itself without end. The wrapper has to be
    // in place before the run starts.
    makeCell = [third, real = makeCell](qm::Bitmap& out, const QString& path, int w, int h) {
        if (path == third) throw qm::Error(QString::fromLatin1(qm::kConvertError));
        real(out, path, w, h);
    };
    ASSERT_TRUE(f.RunTile());
    EXPECT_EQ(f.dialogs.errors, std::vector<QString>{QStringLiteral("Error Converting The Bitmap To A Thumbnail.")});
    // Cells 3 and 4 have good pictures, but the failure of cell 2 ends the run before them, even
    // if the pool has made them already.
    EXPECT_EQ(f.drawn, (std::vector<int>{0, 1}));
    const std::vector<QRgb> colours = DistinctColours(5);
    EXPECT_TRUE(Near(f.Canvas().Pixel(100, 80), colours[0]));
    EXPECT_TRUE(Near(f.Canvas().Pixel(331, 80), colours[1]));
    // Starts 9 pixels into the third cell because tiles overlap: the second begins at 231 and is
    // 240 wide, so it reaches 471 while the third begins at 462.
    EXPECT_TRUE(RegionIsWhite(f.Canvas(), 462 + 9, 0, 1400, 190));
}

TEST(TileRun, ColumnsTextTable)
{
    struct Case {
        const char* name;
        const char* columns;
        int canvasW, canvasH;   // 0: no canvas
        QString error;
    };
    const Case cases[] = {
        {"letters mean one column", "abc", 235, 4 * 192 + 192, {}},
        {"zero ends with a division error", "0", 0, 0, QStringLiteral("Division by zero")},
        {"negative columns draw nothing", "-3", 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileFixture f;
        f.SetUp(4);
        f.form->Columns1->blockSignals(true);   // keep the viewer as it is: only the worker may touch it
        f.SetLayout(c.columns, "240", "190", "2");
        f.form->Columns1->blockSignals(false);
        // A red 50 x 40 bitmap serves as a marker. No layout in this table has that size, so it
        // tells whether the worker replaced the canvas.
        f.form->ImageEnView1->IEBitmap().Allocate(50, 40, qm::PixelFormat::ie24RGB, qRgb(255, 0, 0));
        f.form->StartTileThread();
        ASSERT_TRUE(WaitUntil(NoWorkersAlive));
        EXPECT_EQ(f.dialogs.errors, c.error.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.error});
        const qm::Bitmap& canvas = f.Canvas();
        if (c.canvasW) {
            EXPECT_EQ(canvas.Width(), c.canvasW);
            EXPECT_EQ(canvas.Height(), c.canvasH);
            EXPECT_EQ(f.drawn, (std::vector<int>{0, 1, 2, 3}));
        } else {
            EXPECT_TRUE(f.drawn.empty());
            EXPECT_EQ(canvas.Width(), 50);
            EXPECT_EQ(canvas.Height(), 40);
        }
        // The size alone would miss a bitmap that was cleared in place, so the red fill is checked
        // as well.
        if (c.error == QStringLiteral("Division by zero")) {
            EXPECT_EQ(canvas.Pixel(10, 10), qRgb(255, 0, 0));
        }
    }
}

TEST(TileRun, PitchThatCannotAdvanceEndsWithoutDrawing)
{
    // The pitch is the width less 9, so 9 gives 0 and 1 gives -8. A walk along the row by such a
    // pitch would never reach the right edge, so that the run ends at all is the main thing
    // checked here.
    for (const char* width : {"9", "1"}) {
        SCOPED_TRACE(width);
        TileFixture f;
        f.SetUp(3);
        f.SetLayout("6", width, "190", "2");
        ASSERT_TRUE(f.RunTile());
        EXPECT_TRUE(f.drawn.empty());
        EXPECT_TRUE(f.dialogs.errors.empty());
        EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Not Running..."));
    }
}

TEST(TileRun, CancelDuringTheRunStopsDrawing)
{
    TileFixture f;
    f.SetUp(8);
    QString captionAfterCancel;
    // Cancels from inside the callback for the second cell, which fixes the moment of the stop:
    // cells 0 and 1 are drawn and no later one, whatever the timing.
    f.form->OnCellDrawn = [&](int i) {
        f.drawn.push_back(i);
        if (i == 1) {
            f.form->Cancel1Click();
            captionAfterCancel = Caption(*f.form);
        }
    };
    f.form->Loop1->setChecked(false);
    ASSERT_TRUE(f.RunTile());
    // Cancel writes "is" in lower case and the end of a run writes "Is", so the two captions show
    // which of them wrote last.
    EXPECT_EQ(captionAfterCancel, QStringLiteral("Thread is Not Running..."));
    EXPECT_EQ(f.drawn, (std::vector<int>{0, 1}));
    EXPECT_TRUE(RegionIsWhite(f.Canvas(), 2 * 231 + 9, 0, 1400, f.Canvas().Height()));
    EXPECT_TRUE(f.dialogs.errors.empty());
    EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Not Running..."));
    EXPECT_EQ(WindowColour(f.form->ProcessingPanel1), QColor(192, 220, 192));
    EXPECT_TRUE(IsEnabled(f.form.get(), QStringLiteral("Tile2")));
    EXPECT_TRUE(f.form->ARestartThread);   // Tile set it false, Cancel flipped it
}

TEST(TileRun, StopBeforeTheCanvasStepAllocatesNothing)
{
    TileFixture f;
    f.SetUp(3);
    // A run that got as far as its canvas would make it 1400 x 192, so an unchanged 64 x 48 proves
    // that the worker stopped earlier.
    f.form->ImageEnView1->IEBitmap().Allocate(64, 48);
    f.form->Tile2Click();
    f.form->Cancel1Click();   // before the worker's first step could run
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    EXPECT_EQ(f.Canvas().Width(), 64);
    EXPECT_EQ(f.Canvas().Height(), 48);
    EXPECT_TRUE(f.drawn.empty());
    EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Not Running..."));
}

TEST(TileRun, TwoWorkersInQuickSuccession)
{
    TileFixture f;
    f.SetUp(4);
    // Both are atomic because the pool's threads read them while the test's thread writes them.
    std::atomic<bool> release{false};
    std::atomic<const void*> held{nullptr};
    // Cells are made on the decode pool: hold those of the second run.
    qm::CellMaker& makeCell = f.form->Services().makeCell;
    makeCell = [&, real = makeCell](qm::Bitmap& out, const QString& path, int w, int h) {
        if (qm::CellOwner() == held.load())
            while (!release.load()) QThread::msleep(1);
        real(out, path, w, h);
    };
    f.form->UpDown1Click();   // as two spinner clicks
    f.form->UpDown1Click();
    // The second click has overwritten the form's only reference, so this is the second worker;
    // the first goes on without one. It is marked as held straight away, before the test waits for
    // anything.
    qm::TTileThread* second = f.form->ATileThread;
    held = second;
    std::vector<int> drawnAfterFirstEnd;
    bool firstEnded = false;
    // Waits for the first worker only. Its end clears the reference although that already names
    // the second, which is held and cannot have finished.
    ASSERT_TRUE(WaitUntil([&] { return f.form->ATileThread == nullptr; }));
    firstEnded = true;
    // Set while the second worker's cells are still held, so none of its drawing is missed and all
    // four indices must turn up in the list.
    f.form->OnCellDrawn = [&](int i) {
        if (firstEnded) drawnAfterFirstEnd.push_back(i);
    };
    // The first end switched the indicator and cleared the reference while the second goes on.
    EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Not Running..."));
    const auto alive = qm::TWorkerThread::Alive();
    EXPECT_EQ(alive, std::vector<qm::TWorkerThread*>{second});
    const bool restartBefore = f.form->ARestartThread;
    // With the reference cleared there is no worker to stop, but the restart flag still flips. The
    // second call flips it back, and the held worker later draws all its cells in spite of both.
    f.form->Cancel1Click();   // reaches no worker
    EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Not Running..."));
    EXPECT_EQ(f.form->ARestartThread, !restartBefore);
    f.form->Cancel1Click();
    // Must come before the wait, or the pool would go on sleeping in the wrapper and the second
    // worker could not end.
    release = true;
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    EXPECT_EQ(drawnAfterFirstEnd, (std::vector<int>{0, 1, 2, 3}));
}

TEST(TileRun, LiveLayoutHandlers)
{
    TileFixture f;
    f.SetUp(3);
    f.form->Tile2Click();
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    // A name that no handler sets, so that the step below can be seen to put the default one back.
    f.form->ImageEnView1->IO().Params.Filename = QStringLiteral("elsewhere.png");
    // A spinner click from 6 to 7: the change clears and names, the click lays out 7 columns.
    f.form->Fit1->setChecked(true);
    f.form->UpDown1->StepUp();
    EXPECT_EQ(f.form->Columns1->text(), QStringLiteral("7"));
    EXPECT_EQ(f.form->ImageEnView1->IO().Params.Filename, f.home.desktop() + QStringLiteral("Untitled.jpg"));
    for (const char* name : {"Folder1", "Fill1", "VerticalGrid1", "Print1"})
        EXPECT_FALSE(IsEnabled(f.form.get(), QString::fromLatin1(name))) << name;
    EXPECT_TRUE(f.form->Fit1->isChecked());   // the layout handlers leave Fit alone
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    EXPECT_EQ(f.Canvas().Width(), (231 + 2) * 7 + 2);
    EXPECT_TRUE(IsEnabled(f.form.get(), QStringLiteral("Folder1")));

    // A typed key starts a worker before the edit takes it; the worker reads the new text.
    f.form->Height1->selectAll();
    QTest::keyClick(f.form->Height1, Qt::Key_1);
    EXPECT_NE(f.form->ATileThread, nullptr);
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    EXPECT_EQ(f.form->Height1->text(), QStringLiteral("1"));
    // Height 1: one row of 1 + 2 (the tile itself is too small for a picture)
    EXPECT_EQ(f.Canvas().Height(), 3);
    // Backspace until empty: the last worker falls back to 240.
    QTest::keyClick(f.form->Height1, Qt::Key_Backspace);
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    EXPECT_EQ(f.Canvas().Height(), (240 + 2) * 1);
    // Delete produces no character: nothing starts.
    f.form->Width1->setCursorPosition(0);
    QTest::keyClick(f.form->Width1, Qt::Key_Delete);
    EXPECT_EQ(f.form->ATileThread, nullptr);
}

TEST(TileRun, SpinnerRunRightAfterStartUpStartsFlashingWhenLooping)
{
    TileFixture f;
    f.SetUp(3);
    f.form->Loop1->setChecked(true);
    f.form->Delay1->setText(QStringLiteral("0"));
    std::vector<int> shown;
    f.form->OnFlashShown = [&](int i) { shown.push_back(i); };
    // A precondition: the flashing after the run depends on this flag. Tile2Click would set it to
    // false, so the run is started through a spinner handler instead.
    ASSERT_TRUE(f.form->ARestartThread);
    f.form->UpDown4Click();
    ASSERT_TRUE(WaitUntil([&] { return !shown.empty(); }));
    // A real click changes the button's state before its handler runs, so the test does both in
    // that order. Without this the looping flash would keep a worker alive and the wait below
    // would fail.
    f.form->Flash1->setChecked(false);
    f.form->Flash1Click();   // switch it off again
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    EXPECT_EQ(shown.front(), 1);   // checking Loop1 set the last position to 0
}

TEST(TileRun, TilesTooSmallForAThumbnailEndQuietly)
{
    // Typing "100" passes through "10"; backspacing "190" passes through "19" and "1". Each of
    // those starts a run that can hold no picture: it draws nothing and shows no error box
    // (a modal box would swallow the keys typed while it is up).
    struct Case {
        const char *width, *height;
        bool draws;
    };
    // The picture gets the tile less 28 in both directions: 28 leaves 0 and draws nothing, 29
    // leaves 1 and draws. A width of 20 still has a positive pitch of 11, so there it is the
    // picture's room that fails and not the pitch.
    const Case cases[] = {
        {"10", "190", false}, {"1", "190", false}, {"240", "19", false}, {"240", "1", false},  {"20", "190", false},
        {"240", "28", false}, {"28", "28", false}, {"29", "29", true},   {"100", "190", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        TileFixture f;
        f.SetUp(4);
        f.SetLayout("6", c.width, c.height, "2");
        f.form->UpDown2Click();   // as a key in the field or a spinner click starts it
        ASSERT_TRUE(WaitUntil(NoWorkersAlive));
        EXPECT_TRUE(f.dialogs.errors.empty());
        EXPECT_EQ(f.drawn.empty(), !c.draws);
        EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Not Running..."));
    }
    // Several quick runs, as typing makes them: still no box, and the last one draws.
    TileFixture f;
    f.SetUp(4);
    // The three runs start with no wait between them. A worker reads the fields when it runs, so
    // an earlier one may already find "100"; the check below therefore asks only that something
    // was drawn, not how often.
    for (const char* text : {"1", "10", "100"}) {
        f.form->Width1->setText(QString::fromLatin1(text));
        f.form->Width1KeyPress();
    }
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    EXPECT_TRUE(f.dialogs.errors.empty());
    EXPECT_FALSE(f.drawn.empty());
}
