// Closing the window while workers run: it closes promptly, writes its settings, and no worker
// step or completion ever reaches the destroyed window.
#include "tests/app/RunSupport.h"

#include "render/ThumbnailCell.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QToolButton>
#include <atomic>

using namespace qmtest;

namespace { }   // namespace

TEST(ShutDown, ClosingDuringRunsOfEveryKind)
{
    struct Case {
        const char* name;
        std::function<void(TForm1&)> start;
    };
    const Case cases[] = {
        {"tile", [](TForm1& f) { f.Tile2Click(); }},
        {"grid", [](TForm1& f) { f.VerticalGrid2Click(); }},
        {"several tiles",
         [](TForm1& f) {
             for (int k = 0; k < 4; ++k) f.UpDown2Click();
         }},
        {"flash in a long delay",
         [](TForm1& f) {
             f.Delay1->setText(QStringLiteral("5000"));
             f.Flash1->setChecked(true);
             f.Flash1Click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormFixture f;
        f.create();
        PictureFolder pics;
        pics.Make(f.home, DistinctColours(30));
        ASSERT_TRUE(FillAndSettle(*f.form, pics.path));
        bool drawn = false;
        f.form->OnCellDrawn = [&](int) { drawn = true; };
        f.form->OnFlashShown = [&](int) { drawn = true; };
        c.start(*f.form);
        ASSERT_TRUE(WaitUntil([&] { return drawn; }));
        f.destroy();
        EXPECT_TRUE(QFileInfo::exists(f.home.iniPath()));
        // Every worker ended within the window's wait (the picture being decoded finishes) and
        // then deletes itself without reaching the window.
        for (qm::TWorkerThread* w : qm::TWorkerThread::Alive()) EXPECT_TRUE(w->isFinished());
        EXPECT_TRUE(WaitUntil(NoWorkersAlive));
        EXPECT_TRUE(f.dialogs.errors.empty());
    }
}

TEST(ShutDown, WorkerOutlivingTheWaitNeverTouchesTheGoneWindow)
{
    std::atomic<bool> release{false};
    std::atomic<bool> inside{false};
    FormFixture f;
    f.create();
    qm::CellMaker& makeCell = f.form->Services().makeCell;
    makeCell = [&, real = makeCell](qm::Bitmap& out, const QString& path, int w, int h) {
        inside = true;
        while (!release.load()) QThread::msleep(1);   // a decode that takes longer than the wait
        real(out, path, w, h);
    };
    PictureFolder pics;
    pics.Make(f.home, DistinctColours(3));
    ASSERT_TRUE(FillAndSettle(*f.form, pics.path));
    int drawn = 0;
    f.form->OnCellDrawn = [&](int) { ++drawn; };
    f.form->Tile2Click();
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    f.destroy();   // gives up waiting after its deadline
    ASSERT_FALSE(NoWorkersAlive());
    release = true;
    // Its draw step and its completion are dropped; it still deletes itself.
    EXPECT_TRUE(WaitUntil(NoWorkersAlive));
    EXPECT_EQ(drawn, 0);
    EXPECT_TRUE(f.dialogs.errors.empty());
}
