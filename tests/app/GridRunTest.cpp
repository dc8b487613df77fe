// The vertical grid through the real worker: cells at the viewer's extent, one column.
#include "tests/app/RunSupport.h"

#include "imaging/TextHelpers.h"
#include "platform/Threads.h"
#include "render/FullImageThread.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>
#include <optional>

using namespace qmtest;

namespace {

// The window for one grid run, together with its picture folder and a log of what status panel 2
// said each time a cell was reported drawn. The tests read the log to learn which pictures were
// drawn and in what order.
struct GridFixture : FormFixture {
    PictureFolder pics;
    std::vector<QString> panel2;
    // Creates the form, so call it once per fixture. The extent goes in after the strip is filled
    // and with Fit1 off at zoom 100, so that the viewer's ExtentX and ExtentY equal the bitmap's
    // size; the first test asserts this for 800 x 500 before it relies on it.
    void SetUp(int count, QSize extent)
    {
        create();
        form->resize(1400, 1000);
        form->show();
        pics.Make(home, DistinctColours(count));
        EXPECT_TRUE(FillAndSettle(*form, pics.path));
        form->Loop1->setChecked(false);
        form->Fit1->setChecked(false);
        form->ImageEnView1->IEBitmap().Allocate(extent.width(), extent.height());
        form->ImageEnView1->SetZoom(100);
        form->ImageEnView1->Update();
        // The text is read inside the callback because the panel is overwritten for the next cell;
        // reading it after the run would give one text at most. The callback holds this, so the
        // fixture must stay where it was built.
        form->OnCellDrawn = [this](int) { panel2.push_back(form->StatusText(2)); };
    }
};

}   // namespace

TEST(GridRun, ThreeImagesAtExtent800x500)
{
    GridFixture f;
    f.SetUp(3, {800, 500});
    ASSERT_EQ(f.form->ImageEnView1->ExtentX(), 800);
    ASSERT_EQ(f.form->ImageEnView1->ExtentY(), 500);
    f.form->VerticalGrid2Click();
    // From here to the wait the checks see the window as the click left it, with the run under
    // way. They have to stay ahead of WaitUntil, after which the caption and the commands have
    // changed back.
    EXPECT_FALSE(f.form->ARestartThread);
    for (const char* name : {"VerticalGrid2", "Flash1", "Tile3", "Folder1", "Print1", "Print2", "Open2", "Enhance1"})
        EXPECT_FALSE(IsEnabled(f.form.get(), QString::fromLatin1(name))) << name;
    EXPECT_TRUE(IsEnabled(f.form.get(), QStringLiteral("VerticalGrid1")));
    EXPECT_TRUE(IsEnabled(f.form.get(), QStringLiteral("VerticalGrid3")));
    EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Running..."));
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));

    EXPECT_TRUE(f.dialogs.errors.empty());
    const qm::Bitmap& canvas = f.form->ImageEnView1->IEBitmap();
    // The width is 4 more than 784, the extent of 800 less 16. The rows lie 500 apart, so three of
    // them end at 1500 and the canvas runs on below them to 2008.
    EXPECT_EQ(canvas.Width(), 788);
    EXPECT_EQ(canvas.Height(), 2008);
    EXPECT_EQ(f.panel2, (std::vector<QString>{"Processing Image: 1", "Processing Image: 2", "Processing Image: 3"}));
    const std::vector<QRgb> colours = DistinctColours(3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Fitted within 763 x 472: a 4:3 picture becomes 629 x 472.
        EXPECT_TRUE(Near(canvas.Pixel(300, k * 500 + 200), colours[size_t(k)]));
        // Close to the lower right corner of the fitted picture: x 625 of 629 and y 468 of 472
        // within the row. A picture drawn smaller, or a row out of place, would miss this point
        // though the one above might still pass.
        EXPECT_TRUE(Near(canvas.Pixel(625, k * 500 + 468), colours[size_t(k)]));
        // Right of the picture's 629 columns but still inside the cell; the next probe is below
        // its 472 rows yet before the next row starts at 500. Both must have stayed background.
        EXPECT_EQ(canvas.Pixel(700, k * 500 + 200), qRgb(255, 255, 255));
        EXPECT_EQ(canvas.Pixel(300, k * 500 + 495), qRgb(255, 255, 255));
    }
    // Below the last row, which ends at 1500.
    EXPECT_EQ(canvas.Pixel(300, 1700), qRgb(255, 255, 255));
    EXPECT_EQ(f.form->StatusText(4), QStringLiteral("Width: ") + qm::FormatThousands(788));
    EXPECT_EQ(f.form->StatusText(5), QStringLiteral("Height: ") + qm::FormatThousands(2008));
    // Bytes of the bitmap: 788 pixels of 3 bytes make 2364 a row, already a multiple of 4, times
    // 2008 rows gives 4,746,912.
    EXPECT_EQ(f.form->StatusText(6), QStringLiteral("Size: ") + qm::FormatByteSize(2364u * 2008u));
    EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Not Running..."));
    EXPECT_TRUE(IsEnabled(f.form.get(), QStringLiteral("Flash1")));
    EXPECT_TRUE(IsEnabled(f.form.get(), QStringLiteral("VerticalGrid2")));
    // Open2 differs from the two commands above: it is still disabled once the run is over.
    EXPECT_FALSE(IsEnabled(f.form.get(), QStringLiteral("Open2")));
}

TEST(GridRun, DeletedSecondFileLeavesItsCellWhite)
{
    GridFixture f;
    f.SetUp(3, {800, 500});
    // Removed after the strip was filled, so the strip still lists three pictures and the run
    // meets the gap itself.
    QFile::remove(f.pics.files[1]);
    f.form->VerticalGrid2Click();
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    const qm::Bitmap& canvas = f.form->ImageEnView1->IEBitmap();
    const std::vector<QRgb> colours = DistinctColours(3);
    EXPECT_TRUE(Near(canvas.Pixel(300, 200), colours[0]));
    // Every tenth row of the second cell, 500 to 990, in a column where a fitted picture would
    // show its colour.
    for (int y = 500; y < 1000; y += 10) ASSERT_EQ(canvas.Pixel(300, y), qRgb(255, 255, 255)) << y;
    // 1200 is 200 into the third row, so the missing file kept its place and the third picture did
    // not move up.
    EXPECT_TRUE(Near(canvas.Pixel(300, 1200), colours[2]));
    // The number is the place in the strip, not a count of cells drawn: after 1 comes 3.
    EXPECT_EQ(f.panel2, (std::vector<QString>{"Processing Image: 1", "Processing Image: 3"}));
}

// The run takes 16 off the extent's width: 16 leaves 0, which ends quietly, while 10 leaves -6,
// which gives one error. Neither draws a cell, and both must put the caption back.
TEST(GridRun, ExtentsThatLeaveNoCellTable)
{
    struct Case {
        const char* name;
        QSize extent;
        bool error;   // the cut to the cell size fails
    };
    const Case cases[] = {
        {"extent of exactly 16: cells 0 wide", {16, 300}, false},
        {"extent narrower than 16", {10, 300}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so the error count and the panel log start empty.
        GridFixture f;
        f.SetUp(2, c.extent);
        f.form->VerticalGrid2Click();
        ASSERT_TRUE(WaitUntil(NoWorkersAlive));
        EXPECT_TRUE(f.panel2.empty());
        EXPECT_EQ(f.dialogs.errors.size(), c.error ? 1u : 0u);
        EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Not Running..."));
    }
}

// The picture is cut before cells are drawn, so even with no pictures the viewer ends up 384 wide.
// The height is not reduced.
TEST(GridRun, EmptyStripCutsThePictureAndDrawsNothing)
{
    GridFixture f;
    f.SetUp(0, {400, 300});
    f.form->VerticalGrid2Click();
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    EXPECT_EQ(f.form->ImageEnView1->IEBitmap().Width(), 400 - 16);
    EXPECT_EQ(f.form->ImageEnView1->IEBitmap().Height(), 300);
    EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Not Running..."));
}

TEST(GridRun, WithoutThreadsTheWindowFillsAndARunEndsWithItsReason)
{
    // The system grants no thread from the start: the strip still fills, a run that cannot
    // start says why and gives the commands back, and a later run works once threads come.
    std::optional<qm::ThreadStartRefusal> refuse(std::in_place);
    // Declared after the refusal, so the window is created and its strip filled while no thread
    // can start.
    GridFixture f;
    f.SetUp(2, {800, 500});
    for (int k = 0; k < 2; ++k) EXPECT_EQ(f.form->ImageEnMView1->State(k), qm::ThumbState::Loaded) << k;
    f.form->VerticalGrid2Click();
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    // Stops the test here if there is no error, since the next line reads the first one.
    ASSERT_EQ(f.dialogs.errors.size(), 1u);
    EXPECT_TRUE(f.dialogs.errors[0].contains(QLatin1String("thread"))) << f.dialogs.errors[0].toStdString();
    EXPECT_TRUE(IsEnabled(f.form.get(), QStringLiteral("VerticalGrid2")));
    EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Not Running..."));
    refuse.reset();
    f.form->VerticalGrid2Click();
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    // Still the one error from the refused run; the second run added none.
    EXPECT_EQ(f.dialogs.errors.size(), 1u);
    EXPECT_GE(f.form->ImageEnView1->IEBitmap().Height(), 2 * 500);
}
