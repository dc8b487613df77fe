// The canvas step's helpers: canvases prepared on a worker thread are what an allocation in
// the step would give (or its error), within their shared budget; canvas steps keep the order
// of the gather steps whatever order the canvases are ready in. (Quick runs through the
// window: tests/app/SheetRelayoutTest.cpp.)
#include "platform/Error.h"
#include "render/PreparedCanvas.h"
#include "render/ThumbnailCell.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace qmtest;

TEST(PreparedCanvas, GivesWhatTheStepsAllocationWouldOrItsError)
{
    struct Case {
        const char* name;
        int width, height;
        bool fails;
    };
    const Case cases[] = {
        {"ordinary", 1400, 576, false},
        {"one pixel", 1, 1, false},
        {"empty", 0, 0, false},
        {"negative", -5, 40, true},
        {"beyond the pixel limit", 100000, 100000, true},
        {"larger than the whole budget", 8000, 12000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qm::Bitmap viewer(30, 20, qRgb(255, 0, 0));
        qm::PreparedCanvas canvas;
        std::thread worker([&] { canvas.Prepare(c.width, c.height, qRgb(255, 255, 255)); });
        worker.join();
        if (c.fails) {
            try {
                canvas.Install(viewer);
                ADD_FAILURE() << "no error";
            } catch (const qm::Error& e) {
                EXPECT_EQ(e.message(), QString::fromLatin1(qm::kInitBitmapError));
            }
            EXPECT_EQ(viewer.Width(), 30);   // the viewer keeps its picture
            continue;
        }
        canvas.Install(viewer);
        EXPECT_EQ(viewer.Width(), c.width);
        EXPECT_EQ(viewer.Height(), c.height);
        EXPECT_FALSE(viewer.HasAlpha());
        if (c.width > 0) {
            EXPECT_EQ(viewer.Pixel(0, 0), qRgb(255, 255, 255));
            EXPECT_EQ(viewer.Pixel(c.width - 1, c.height - 1), qRgb(255, 255, 255));
        }
        EXPECT_EQ(qm::PreparedCanvas::Pending(), 0);
    }
}

// A tall grid's canvas, larger than the whole budget, is still made on the worker when it is
// the only one waiting (made in the step, it stalled the window for most of a second); a
// second one past the budget is left to its step, and both give what the step would.
TEST(PreparedCanvas, OneCanvasOverTheBudgetIsMadeOnTheWorkerAndASecondInItsStep)
{
    const int w = 8000, h = 12000;   // 288 MB, over the 256 MB budget
    const int64_t bytes = int64_t(w) * 3 * h;
    ASSERT_GT(bytes, qm::PreparedCanvas::kBudget);
    qm::PreparedCanvas first, second;
    std::thread([&] { first.Prepare(w, h, qRgb(255, 255, 255)); }).join();
    EXPECT_EQ(qm::PreparedCanvas::Pending(), bytes) << "the first is made ahead";
    std::thread([&] { second.Prepare(300, 200, qRgb(0, 0, 255)); }).join();
    EXPECT_EQ(qm::PreparedCanvas::Pending(), bytes) << "the second waits for its step";
    qm::Bitmap viewer(30, 20, qRgb(255, 0, 0));
    first.Install(viewer);
    EXPECT_EQ(qm::PreparedCanvas::Pending(), 0);
    EXPECT_EQ(viewer.Width(), w);
    EXPECT_EQ(viewer.Pixel(w - 1, h - 1), qRgb(255, 255, 255));
    second.Install(viewer);
    EXPECT_EQ(viewer.Width(), 300);
    EXPECT_EQ(viewer.Pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(viewer.Pixel(299, 199), qRgb(0, 0, 255));
    qm::PreparedCanvas::DropSpare();
}

// A large canvas replaced in the step stays resident as the spare that the next canvas of
// about its size is made in (a re-layout then faults in no fresh pages), until dropped.
TEST(PreparedCanvas, TheReplacedLargeCanvasIsTheNextOnesMemory)
{
    const auto prepareAndInstall = [](qm::Bitmap& viewer, int w, int h) {
        qm::PreparedCanvas canvas;
        std::thread worker([&] { canvas.Prepare(w, h, qRgb(255, 255, 255)); });
        worker.join();
        canvas.Install(viewer);
    };
    const auto allWhite = [](const qm::Bitmap& b) {
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                if (b.Pixel(x, y) != qRgb(255, 255, 255)) return false;
        return true;
    };
    struct Case {
        const char* name;
        int w, h;   // the next canvas, after one of 2400 x 2500
        bool reused;
    };
    const Case cases[] = {
        {"the same size", 2400, 2500, true},
        {"a little smaller", 2300, 2400, true},
        {"less than half: its memory goes", 1200, 2400, false},
        {"larger: made anew", 2400, 3000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qm::PreparedCanvas::DropSpare();
        qm::Bitmap viewer(2400, 2500, qRgb(255, 0, 0));
        const uint8_t* old = viewer.ScanLine(0);
        prepareAndInstall(viewer, 2400, 2500);
        EXPECT_GE(qm::PreparedCanvas::SpareBytes(), size_t(2400) * 3 * 2500);
        prepareAndInstall(viewer, c.w, c.h);
        EXPECT_EQ(viewer.ScanLine(0) == old, c.reused);
        EXPECT_EQ(viewer.Width(), c.w);
        EXPECT_TRUE(allWhite(viewer)) << "nothing of the red picture shows through";
    }
    qm::PreparedCanvas::DropSpare();
    EXPECT_EQ(qm::PreparedCanvas::SpareBytes(), 0u);
    // Small canvases are not kept: they cost little to make.
    qm::Bitmap small(300, 200);
    prepareAndInstall(small, 300, 200);
    EXPECT_EQ(qm::PreparedCanvas::SpareBytes(), 0u);
}

TEST(CanvasTurn, CanvasStepsKeepTheOrderOfTheGatherSteps)
{
    qm::CanvasTurn first, second, third;
    first.Take();
    second.Take();
    third.Take();
    std::atomic<int> order{0};
    int secondAt = -1, thirdAt = -1;
    const auto never = [] { return false; };
    std::thread t3([&] {
        ASSERT_TRUE(third.Wait(never));
        thirdAt = order++;
        third.Done();
    });
    std::thread t2([&] {
        ASSERT_TRUE(second.Wait(never));
        secondAt = order++;
        second.Done();
    });
    // Neither may pass before the first is done; both are waiting by now or soon.
    EXPECT_EQ(order.load(), 0);
    first.Done();
    t2.join();
    t3.join();
    EXPECT_EQ(secondAt, 0);
    EXPECT_EQ(thirdAt, 1);

    // A stop ends the wait at once; a run that ends without a canvas step gives its turn up.
    qm::CanvasTurn a, b;
    a.Take();
    b.Take();
    EXPECT_FALSE(b.Wait([] { return true; }));
    {
        qm::CanvasTurn gone;
        gone.Take();
    }
    a.Done();
    EXPECT_TRUE(b.Wait(never));
    b.Done();
}
