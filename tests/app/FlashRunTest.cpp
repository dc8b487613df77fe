// Flashing through the real worker: positions shown, pause/resume by the viewer, Loop, the
// delay, releasing Flash, superseded workers, and the press-effect table.
#include "tests/app/RunSupport.h"

#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>

using namespace qmtest;

namespace {

struct FlashFixture : FormFixture {
    PictureFolder pics;
    std::vector<int> shown;
    std::function<void(int)> onShown;
    void SetUp(int count, bool loop, const char* delay = "0")
    {
        create();
        pics.Make(home, DistinctColours(count), 64, 48);
        EXPECT_TRUE(FillAndSettle(*form, pics.path));
        form->Loop1->blockSignals(true);   // Loop1Click would move the resume position
        form->Loop1->setChecked(loop);
        form->Loop1->blockSignals(false);
        form->Delay1->setText(QString::fromLatin1(delay));
        form->OnFlashShown = [this](int i) {
            shown.push_back(i);
            if (onShown) onShown(i);
        };
    }
    void PressFlash(bool down)
    {
        form->Flash1->setChecked(down);
        form->Flash1Click();
    }
    bool WaitShown(size_t n)
    {
        return WaitUntil([&] { return shown.size() >= n; });
    }
    bool PromptDrawn()
    {
        QImage buffer(300, 200, QImage::Format_RGB32);
        buffer.fill(Qt::white);
        const QImage before = buffer;
        form->ImageEnView1DrawBackBuffer(buffer);
        return buffer != before;
    }
};

}   // namespace

TEST(FlashRun, FiveImagesWithoutLoopingShowOneToFourAndStop)
{
    FlashFixture f;
    f.SetUp(5, false);
    f.PressFlash(true);
    EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Running..."));
    EXPECT_TRUE(IsEnabled(f.form.get(), QStringLiteral("Cancel1")));
    for (const char* name : {"VerticalGrid1", "VerticalGrid2", "VerticalGrid3", "Tile1", "Tile2", "Tile3"})
        EXPECT_FALSE(IsEnabled(f.form.get(), QString::fromLatin1(name))) << name;
    EXPECT_TRUE(f.form->Fit1->isChecked());
    EXPECT_TRUE(f.form->ImageEnView1->AutoShrink());
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    EXPECT_EQ(f.shown, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(f.form->Flash1->isChecked());
    EXPECT_FALSE(f.form->AFlashing);
    EXPECT_EQ(f.form->AFlashLastImage, 4);
    EXPECT_EQ(f.form->ImageEnMView1->SelectedImage(), 4);
    EXPECT_EQ(f.form->StatusText(0), f.pics.path);
    EXPECT_EQ(f.form->StatusText(2), QString());                       // cleared by the end
    EXPECT_TRUE(IsEnabled(f.form.get(), QStringLiteral("Cancel1")));   // the end leaves Cancel alone
    EXPECT_TRUE(f.PromptDrawn());
}

TEST(FlashRun, PositionsTable)
{
    struct Case {
        const char* name;
        int count;
        bool loop;
        size_t wait;                 // how many to wait for (0: until the run ends)
        std::vector<int> expected;   // the first positions shown
    };
    const Case cases[] = {
        {"five, looping", 5, true, 11, {1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1}},
        {"one, without looping: nothing", 1, false, 0, {}},
        {"one, looping: the image every turn", 1, true, 4, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlashFixture f;
        f.SetUp(c.count, c.loop);
        f.PressFlash(true);
        if (c.wait) {
            ASSERT_TRUE(f.WaitShown(c.wait));
            f.PressFlash(false);
        }
        ASSERT_TRUE(WaitUntil(NoWorkersAlive));
        ASSERT_GE(f.shown.size(), c.expected.size());
        EXPECT_EQ(std::vector<int>(f.shown.begin(), f.shown.begin() + long(c.expected.size())), c.expected);
        if (!c.wait) {
            EXPECT_TRUE(f.shown.empty());
        }
    }
}

TEST(FlashRun, PauseAtThreeResumesAtFour)
{
    FlashFixture f;
    f.SetUp(5, true);
    f.onShown = [&](int i) {
        if (i == 3 && f.shown.size() == 3) f.form->ImageEnView1MouseDown();
    };
    f.PressFlash(true);
    ASSERT_TRUE(f.WaitShown(3));
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    EXPECT_EQ(f.shown, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(f.form->ARestartThread);
    EXPECT_FALSE(f.form->AFlashing);
    EXPECT_TRUE(f.PromptDrawn());
    // Looked at while position 4 is shown: with Loop the run may end and restart before the
    // test gets to look afterwards, and between the two the prompt is rightly drawn.
    bool promptAtFour = true;
    f.onShown = [&](int i) {
        if (i == 4 && f.shown.size() == 4) promptAtFour = f.PromptDrawn();
    };
    f.form->ImageEnView1KeyDown();   // any key resumes
    ASSERT_TRUE(f.WaitShown(4));
    EXPECT_EQ(f.shown[3], 4);
    EXPECT_FALSE(promptAtFour);
    f.onShown = nullptr;
    f.PressFlash(false);
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
}

TEST(FlashRun, ResumePositionAfterLoopCheckedOrLastImage)
{
    struct Case {
        const char* name;
        int pauseAt;   // -1: let the run end by itself on the last image
        bool checkLoopWhilePaused;
        int presses;
        int resumedAt;
    };
    const Case cases[] = {
        {"Loop checked while paused resumes at 1", 2, true, 1, 1},
        {"after a run that ended on the last image: two presses, then 1", -1, false, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlashFixture f;
        f.SetUp(5, false);
        f.onShown = [&](int i) {
            if (i == c.pauseAt) f.form->ImageEnView1MouseDown();
        };
        f.PressFlash(true);
        ASSERT_TRUE(WaitUntil(NoWorkersAlive));
        f.onShown = nullptr;
        const size_t before = f.shown.size();
        if (c.checkLoopWhilePaused) f.form->Loop1->setChecked(true);
        for (int k = 0; k < c.presses; ++k) f.form->ImageEnView1MouseDown();
        ASSERT_TRUE(f.WaitShown(before + 1));
        EXPECT_EQ(f.shown[before], c.resumedAt);
        f.PressFlash(false);
        ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    }
}

TEST(FlashRun, ReleasingFlashDuringALongDelay)
{
    FlashFixture f;
    f.SetUp(3, true, "5000");
    f.PressFlash(true);
    ASSERT_TRUE(f.WaitShown(1));
    f.PressFlash(false);
    EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread is Not Running..."));
    EXPECT_FALSE(IsEnabled(f.form.get(), QStringLiteral("Cancel1")));
    EXPECT_FALSE(f.form->ARestartThread);
    // The sleep ends on the stop request: the worker ends well before the delay is over.
    ASSERT_TRUE(WaitUntil(NoWorkersAlive, 2500));
    EXPECT_EQ(f.shown, std::vector<int>{1});
    EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Not Running..."));
}

TEST(FlashRun, DelayTextTable)
{
    const std::pair<const char*, int> cases[] = {{"abc", 0},      {"", 0},        {"250", 250}, {"-100", 0},
                                                 {"99999", 5000}, {"5000", 5000}, {" 40 ", 40}};
    for (const auto& [text, ms] : cases) EXPECT_EQ(qm::FlashDelay(QString::fromLatin1(text)), ms) << text;
}

TEST(FlashRun, SupersededWorkerEndLeavesTheNewerRunAlone)
{
    FlashFixture f;
    f.SetUp(4, true, "20");
    f.PressFlash(true);
    ASSERT_TRUE(f.WaitShown(1));
    QPointer<qm::TFlashThread> first = f.form->AFlashThread;
    ASSERT_TRUE(first);
    // Pause and resume at once: the first worker is still finishing when the second starts.
    f.form->ImageEnView1MouseDown();
    f.form->ImageEnView1MouseDown();
    qm::TFlashThread* second = f.form->AFlashThread;
    ASSERT_NE(second, first.data());
    ASSERT_TRUE(WaitUntil([&] { return first.isNull(); }));
    EXPECT_EQ(f.form->AFlashThread, second);
    EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Running..."));
    const auto alive = qm::TWorkerThread::Alive();
    EXPECT_EQ(alive, std::vector<qm::TWorkerThread*>{second});
    f.PressFlash(false);
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
}

TEST(FlashRun, LoopingOverAnEmptyStripDoesNotSpin)
{
    FlashFixture f;
    f.SetUp(0, true);
    f.PressFlash(true);
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    // Nothing to show and no endless chain of runs: flashing waits, switched on but idle.
    QCoreApplication::processEvents();
    EXPECT_TRUE(qm::TWorkerThread::Alive().empty());
    EXPECT_TRUE(f.shown.empty());
    EXPECT_TRUE(f.form->Flash1->isChecked());
}

TEST(FlashRun, ShorterListWrapsToTheStart)
{
    FlashFixture f;
    f.SetUp(3, true);
    f.form->AFlashLastImage = 7;   // left by a run over a longer list
    f.form->Flash1->setChecked(true);
    f.form->StartFlashThread();
    ASSERT_TRUE(f.WaitShown(1));
    EXPECT_EQ(f.shown.front(), 0);
    f.PressFlash(false);
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
}

TEST(ViewerToggle, PressEffectTable)
{
    struct Case {
        const char* name;
        bool flashDown;
        bool restartBefore;
        bool workerHeld;
        bool newRun;
    };
    const Case cases[] = {
        {"flag true, worker held: pause", true, true, true, false},
        {"flag true, no worker: stays paused", true, true, false, false},
        {"flag false, worker held: restart at once", true, false, true, true},
        {"flag false, no worker: resume", true, false, false, true},
        {"Flash up: only the flag flips", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlashFixture f;
        f.SetUp(4, false, "5000");
        f.form->Flash1->setChecked(c.flashDown);
        QPointer<qm::TFlashThread> held;
        if (c.workerHeld) {
            f.form->StartFlashThread();
            held = f.form->AFlashThread;
            ASSERT_TRUE(f.WaitShown(1));
        }
        f.form->ARestartThread = c.restartBefore;
        f.form->ImageEnView1MouseDown();
        EXPECT_EQ(f.form->ARestartThread, !c.restartBefore);
        if (c.workerHeld) {
            EXPECT_TRUE(held->Terminated());
        }
        qm::TFlashThread* now = f.form->AFlashThread;
        if (c.newRun) {
            ASSERT_NE(now, nullptr);
            EXPECT_NE(now, held.data());
            EXPECT_FALSE(now->Terminated());
            EXPECT_TRUE(f.form->AFlashing);
            EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Running..."));
            EXPECT_TRUE(IsEnabled(f.form.get(), QStringLiteral("Cancel1")));
        } else {
            EXPECT_EQ(now, held.data());
            EXPECT_FALSE(f.form->AFlashing);
            if (c.workerHeld) {
                EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread is Not Running..."));
                EXPECT_FALSE(IsEnabled(f.form.get(), QStringLiteral("Cancel1")));
            }
        }
        f.PressFlash(false);
        ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    }
}

TEST(FlashRun, TileEndingWhileFlashingTable)
{
    struct Case {
        const char* name;
        bool restart;   // ARestartThread when the tile worker ends
    };
    const Case cases[] = {
        {"restart: one new run replaces the running one", true},
        {"no restart: the run goes on unreferenced, Flash off still stops it", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlashFixture f;
        // The longest delay: after each picture a run sleeps until it is stopped, so neither
        // run ends its round by itself while the test looks at it (a round of short delays
        // can end before the tile run does on a loaded machine). Stopping wakes the sleep.
        f.SetUp(4, true, "5000");
        f.PressFlash(true);
        ASSERT_TRUE(f.WaitShown(1));
        QPointer<qm::TFlashThread> first = f.form->AFlashThread;
        f.form->ARestartThread = c.restart;
        f.form->UpDown2Click();   // a tile worker beside the flash run
        qm::TTileThread* tile = f.form->ATileThread;
        ASSERT_TRUE(WaitUntil([&] {
            const auto alive = qm::TWorkerThread::Alive();
            return std::find(alive.begin(), alive.end(), tile) == alive.end();
        }));
        if (c.restart) {
            ASSERT_TRUE(WaitUntil([&] { return first.isNull(); }));
            const auto alive = qm::TWorkerThread::Alive();
            ASSERT_EQ(alive.size(), 1u);
            EXPECT_EQ(alive.front(), f.form->AFlashThread);
        } else {
            EXPECT_EQ(f.form->AFlashThread, nullptr);
            ASSERT_FALSE(first.isNull());
        }
        f.PressFlash(false);
        if (!c.restart && first) {
            EXPECT_TRUE(first->Terminated());
        }
        ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    }
}

TEST(FlashRun, PicturesKeepTheViewersSizeRoundAfterRound)
{
    // The way a user meets it: Fill, then a Width spinner click; the tile run ends and
    // flashing starts (Loop checked, as at start-up). Every flashed picture is decoded for the
    // viewer's client box and shown at it, in the first round as in the third.
    FormFixture f;
    f.create();
    PictureFolder pics;
    pics.Make(f.home, DistinctColours(3), 1600, 1200);
    f.form->AFolder = pics.path + QLatin1Char('/');
    f.form->Fill2Click();
    ASSERT_TRUE(WaitUntil([&] { return f.form->Flash1->isEnabled(); }));   // all thumbnails shown
    f.form->Delay1->setText(QStringLiteral("0"));
    const int clientW = f.form->ImageEnView1->ClientWidth();
    const int clientH = f.form->ImageEnView1->ClientHeight();
    ASSERT_EQ(clientW, 819);
    ASSERT_EQ(clientH, 495);

    struct Shown {
        QSize picture;
        QSize extent;
        double zoom;
    };
    std::vector<Shown> shown;
    f.form->OnFlashShown = [&](int) {
        const qm::ImageView& v = *f.form->ImageEnView1;
        shown.push_back(
            {QSize(v.IEBitmap().Width(), v.IEBitmap().Height()), QSize(v.ExtentX(), v.ExtentY()), v.Zoom()});
    };
    f.form->UpDown2Click();
    ASSERT_TRUE(WaitUntil([&] { return shown.size() >= 9; }, 20000));
    f.form->Cancel1Click();   // flips ARestartThread off and stops the run
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));

    // 1600 x 1200 fitted into 819 x 495 is 660 x 495; the decode covers it.
    for (size_t k = 0; k < shown.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "picture " << k << ": " << shown[k].picture.width() << "x"
                                        << shown[k].picture.height() << " at " << shown[k].zoom << "%");
        EXPECT_EQ(shown[k].picture, shown[0].picture);
        EXPECT_GE(shown[k].picture.height(), clientH);
        EXPECT_LE(shown[k].picture.height(), clientH + 1);
        EXPECT_GE(shown[k].extent.height(), clientH - 1);   // shown at the view's height, not shrunk
        EXPECT_GE(shown[k].zoom, 99.0);
    }
}
