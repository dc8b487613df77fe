// Long grid and tile runs: the progress bar follows the cells and rests at 0 after the run;
// Escape stops a running grid or tile run, keeping what was drawn and the usual end of run,
// and leaves flashing, Cancel's states and Escape without a run alone.
#include "tests/app/RunSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

using namespace qmtest;

namespace {

struct LongRunFixture : FormFixture {
    PictureFolder pics;
    std::vector<int> drawn;
    std::vector<int> progress;
    std::function<void(int)> onDrawn;
    void SetUp(int count)
    {
        create();
        pics.Make(home, DistinctColours(count), 200, 150);
        EXPECT_TRUE(FillAndSettle(*form, pics.path));
        form->Loop1->setChecked(false);   // no flash restart at the end of a run
        form->OnCellDrawn = [this](int i) {
            drawn.push_back(i);
            progress.push_back(form->ProgressBar1->value());
            if (onDrawn) onDrawn(i);
        };
    }
    void Start(bool grid)
    {
        if (grid) {
            form->ImageEnView1->IEBitmap().Allocate(400, 300);
            form->ImageEnView1->SetZoom(100);
            form->ImageEnView1->Update();
            form->VerticalGrid2Click();
        } else {
            form->Tile2Click();
        }
    }
    void PressEscapeInTheViewer() { QTest::keyClick(form->ImageEnView1, Qt::Key_Escape); }
};

}   // namespace

TEST(LongRuns, PositionOfTheBarAfterACell)
{
    const struct {
        int index, count, percent;
    } cases[] = {{0, 4, 25}, {3, 4, 100}, {0, 3, 33},   {1, 3, 66},       {9, 4, 100},
                 {0, 0, 0},  {-1, 4, 0},  {0, 2000, 0}, {1999, 2000, 100}};
    for (const auto& c : cases) EXPECT_EQ(RunProgressPercent(c.index, c.count), c.percent) << c.index << "/" << c.count;
}

TEST(LongRuns, TheProgressBarFollowsTheCellsOfGridAndTileRuns)
{
    for (bool grid : {false, true}) {
        SCOPED_TRACE(grid ? "grid" : "tile");
        LongRunFixture f;
        f.SetUp(5);
        f.Start(grid);
        ASSERT_TRUE(WaitUntil(NoWorkersAlive));
        EXPECT_EQ(f.drawn, (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(f.progress, (std::vector<int>{20, 40, 60, 80, 100}));
        EXPECT_EQ(f.form->ProgressBar1->value(), 0);   // rests at 0 after the run
    }
}

TEST(LongRuns, EscapeStopsARunningGridOrTileRunAndKeepsWhatWasDrawn)
{
    for (bool grid : {false, true}) {
        SCOPED_TRACE(grid ? "grid" : "tile");
        LongRunFixture f;
        f.SetUp(24);
        f.onDrawn = [&](int i) {
            if (i == 1) f.PressEscapeInTheViewer();
        };
        f.Start(grid);
        const bool restartBefore = f.form->ARestartThread;   // the start cleared it
        ASSERT_TRUE(WaitUntil(NoWorkersAlive));
        EXPECT_EQ(f.drawn, (std::vector<int>{0, 1}));   // nothing more drawn after the stop
        // What was drawn stays: the first cell holds its picture.
        const qm::Bitmap& canvas = f.form->ImageEnView1->IEBitmap();
        ASSERT_FALSE(canvas.IsEmpty());
        EXPECT_NE(canvas.Pixel(40, 40), qRgb(255, 255, 255));
        // The usual end of a run, and nothing of Cancel's: no flip, the same captions.
        EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Not Running..."));
        EXPECT_EQ(f.form->ARestartThread, restartBefore);
        EXPECT_TRUE(f.form->Tile2->isEnabled());
        EXPECT_TRUE(f.form->VerticalGrid2->isEnabled());
        EXPECT_TRUE(f.form->Folder2->isEnabled());
        EXPECT_EQ(f.form->ProgressBar1->value(), 0);
        EXPECT_TRUE(f.dialogs.errors.empty());
        EXPECT_TRUE(f.dialogs.messages.empty());
    }
}

TEST(LongRuns, EscapeWithoutAGridOrTileRunIsTheViewersKeyAsBefore)
{
    LongRunFixture f;
    f.SetUp(2);
    const bool before = f.form->ARestartThread;
    f.PressEscapeInTheViewer();   // any key in the viewer flips the flash restart
    EXPECT_EQ(f.form->ARestartThread, !before);
    EXPECT_TRUE(f.form->SheetRuns().empty());
}
