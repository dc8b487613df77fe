// The runs with no window: a host of plain values and a bitmap. The tile and grid runs read
// their settings and files from the host in the gather step, draw into its canvas in sorted
// order and report each cell with its status texts; a flash run starts after the position the
// host last showed.
#include "render/FlashThread.h"
#include "render/FullImageThread.h"
#include "render/Layout.h"
#include "render/RunServices.h"
#include "render/TileThread.h"
#include "tests/support/PictureFolder.h"

#include "platform/Error.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>
#include <thread>

using namespace qmtest;

namespace {

class ValueHost : public qm::RunHost {
public:
    qm::SheetSettings settings;
    QStringList files;
    QSize extent{400, 300};
    qm::Bitmap canvas;
    int lastShown = -1;
    std::vector<int> drawn;
    std::vector<QRect> changed;   // the canvas areas each draw reported
    std::vector<qm::RunStatus> statuses;
    std::vector<int> shown;
    int cleared = 0;
    bool closing = false;
    std::function<void(int)> onDrawn;
    std::vector<int> batches;   // the cells each UI step drew together
    int openBatches = 0;
    bool drawnOutsideABatch = false;

    bool Closing() const override { return closing; }
    QStringList Files() const override { return files; }
    qm::SheetSettings ReadSheetSettings() const override { return settings; }
    QSize ViewerExtent() const override { return extent; }
    QSize ViewerClientSize() const override { return extent; }
    qm::Bitmap& Canvas() override { return canvas; }
    void CanvasChanged(const QRect& area) override { changed.push_back(area); }
    void ClearViewer() override { ++cleared; }
    void BeginCellBatch() override
    {
        ++openBatches;
        batches.push_back(0);
    }
    void EndCellBatch() override { --openBatches; }
    void CellDrawn(int32_t index, const qm::RunStatus& status) override
    {
        if (openBatches != 1) drawnOutsideABatch = true;
        else ++batches.back();
        drawn.push_back(index);
        statuses.push_back(status);
        if (onDrawn) onDrawn(index);
    }
    int BeginFlashing() override { return lastShown; }
    qm::FlashSettings ReadFlashSettings() const override { return {}; }
    void ShowFlashPicture(qm::Bitmap picture, int index, bool, const qm::RunStatus& status) override
    {
        canvas = std::move(picture);
        lastShown = index;
        shown.push_back(index);
        statuses.push_back(status);
    }
};

// Starts the worker and turns the event loop until it has ended and is gone; what escaped it.
QString RunToEnd(qm::TWorkerThread* worker)
{
    bool ended = false;
    QString fatal;
    worker->OnTerminate = [&](qm::TWorkerThread* sender) {
        ended = true;
        if (sender->HasFatalException()) fatal = sender->FatalException();
    };
    worker->Start();
    EXPECT_TRUE(WaitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ended && qm::TWorkerThread::Alive().empty();
    }));
    return fatal;
}

struct HostedFixture {
    TempHome home;
    PictureFolder pics;
    ValueHost host;
    std::shared_ptr<qm::RunServices> services = std::make_shared<qm::RunServices>(2, size_t(16) << 20);
    // The folder's files handed over in reverse: the runs sort them.
    void Make(int count)
    {
        pics.Make(home, DistinctColours(count), 160, 120);
        host.files = pics.files;
        std::reverse(host.files.begin(), host.files.end());
    }
    // The first cell is made last, so that the others wait for the walk together; `before`
    // sees each file before its cell is made (and may throw instead).
    void FirstCellLast(std::function<void(const QString&)> before = {})
    {
        const qm::CellMaker real = services->makeCell;
        services->makeCell = [real, before](qm::Bitmap& out, const QString& path, int w, int h) {
            if (path.endsWith(QLatin1String("p000.png"))) std::this_thread::sleep_for(std::chrono::milliseconds(150));
            if (before) before(path);
            real(out, path, w, h);
        };
    }
};

}   // namespace

TEST(HostedRun, TileSheetFromTheHostsSettingsInSortedOrder)
{
    HostedFixture f;
    f.Make(5);
    f.host.settings = {2, 100, 80, 3};
    ASSERT_EQ(RunToEnd(new qm::TTileThread(f.host, f.services)), QString());

    const qm::CanvasLayout layout = qm::ComputeTileLayout(5, 2, 100, 80, 3);
    EXPECT_EQ(f.host.canvas.Width(), layout.baseWidth);
    EXPECT_EQ(f.host.canvas.Height(), layout.baseHeight);
    EXPECT_EQ(f.host.cleared, 1);
    EXPECT_EQ(f.host.drawn, (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_EQ(f.host.statuses.size(), 5u);
    const qm::RunStatus& first = f.host.statuses.front();
    EXPECT_EQ(first.fileName, QStringLiteral("p000.png")) << "the first cell is the first file in sorted order";
    EXPECT_EQ(first.folder, f.pics.path);
    EXPECT_EQ(first.processing, QStringLiteral("Processing Image: 1"));
    EXPECT_EQ(f.host.statuses.back().processing, QStringLiteral("Processing Image: 5"));
    EXPECT_TRUE(first.memory.startsWith(QStringLiteral("Memory: "))) << qPrintable(first.memory);
    EXPECT_TRUE(first.width.startsWith(QStringLiteral("Width: "))) << qPrintable(first.width);
    // Each cell sits at its place of the walk: the first file's colour at the first cell.
    const std::vector<QPoint> at = qm::CellPositions(layout, 5);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const QRgb centre = f.host.canvas.Pixel(at[size_t(k)].x() + 30, at[size_t(k)].y() + 30);
        EXPECT_TRUE(Near(centre, DistinctColours(5)[size_t(k)], 24));
        // The viewer is told exactly the cell's box changed: it repaints that part only.
        ASSERT_EQ(f.host.changed.size(), 5u);
        EXPECT_EQ(f.host.changed[size_t(k)], QRect(at[size_t(k)], QSize(100, 80)));
    }
}

TEST(HostedRun, GridCellsFollowTheViewersExtent)
{
    HostedFixture f;
    f.Make(3);
    f.host.extent = QSize(300, 200);
    f.host.settings.padding = 2;
    ASSERT_EQ(RunToEnd(new qm::TFullImageThread(f.host, f.services)), QString());
    const qm::CanvasLayout layout = qm::ComputeGridLayout(3, 300 - 16, 200, 2);
    EXPECT_EQ(f.host.canvas.Width(), layout.baseWidth);
    EXPECT_EQ(f.host.canvas.Height(), layout.baseHeight);
    EXPECT_EQ(f.host.drawn, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(f.host.statuses.front().memory.startsWith(QStringLiteral("Size: ")));
}

TEST(HostedRun, FailuresEndTheRunWithTheirMessage)
{
    struct Case {
        const char* name;
        qm::SheetSettings settings;
        QString fatal;
        int cleared;   // a column count of 0 fails before any step touched the viewer
    };
    const Case cases[] = {
        {"no columns", {0, 240, 190, 2}, QStringLiteral("Division by zero"), 0},
        {"canvas width beyond 32 bits", {10000000, 240, 190, 2}, QStringLiteral("Integer overflow"), 1},
        {"canvas too large to allocate", {100000, 1024, 768, 2}, QStringLiteral("Error Initializing The Bitmap."), 1},
        // A tile within the shadow room is no failure: the white sheet, no cell, no message.
        {"tile within the shadow room", {6, 20, 190, 2}, QString(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostedFixture f;
        f.Make(2);
        f.host.settings = c.settings;
        EXPECT_EQ(RunToEnd(new qm::TTileThread(f.host, f.services)), c.fatal);
        EXPECT_EQ(f.host.cleared, c.cleared);
        EXPECT_TRUE(f.host.drawn.empty());
    }
}

// Cells made before the walk reaches them (a re-layout's, or the ones made while an earlier
// cell took long) are drawn several to a step; each is still drawn and reported on its own.
TEST(HostedRun, CellsReadyTogetherAreDrawnOneByOneUpToAStopOrAFailure)
{
    struct Case {
        const char* name;
        int stopAt;   // asked from the status step of this cell, -1: none
        int failAt;   // its cell cannot be made, -1: none
        std::vector<int> drawn;
        QString fatal;
    };
    const Case cases[] = {
        {"all", -1, -1, {0, 1, 2, 3, 4, 5}, QString()},
        {"a stop at the third", 2, -1, {0, 1, 2}, QString()},
        {"the fourth fails", -1, 3, {0, 1, 2}, QStringLiteral("cannot make p003.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostedFixture f;
        f.Make(6);
        f.host.settings = {3, 100, 80, 3};
        f.FirstCellLast([&](const QString& path) {
            if (c.failAt >= 0 && path.endsWith(QStringLiteral("p%1.png").arg(c.failAt, 3, 10, QLatin1Char('0'))))
                throw qm::Error(QStringLiteral("cannot make ") + QFileInfo(path).fileName());
        });
        auto* run = new qm::TTileThread(f.host, f.services);
        f.host.onDrawn = [&](int index) {
            if (index == c.stopAt) run->Terminate();
        };
        EXPECT_EQ(RunToEnd(run), c.fatal);
        EXPECT_EQ(f.host.drawn, c.drawn);
        // Drawn cells hold their photo, the others are still white.
        const qm::CanvasLayout layout = qm::ComputeTileLayout(6, 3, 100, 80, 3);
        const std::vector<QPoint> at = qm::CellPositions(layout, 6);
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(k);
            const QRgb centre = f.host.canvas.Pixel(at[size_t(k)].x() + 30, at[size_t(k)].y() + 30);
            const bool drawn = std::count(c.drawn.begin(), c.drawn.end(), k) > 0;
            EXPECT_EQ(Near(centre, DistinctColours(6)[size_t(k)], 24), drawn);
            if (!drawn) {
                EXPECT_EQ(centre, qRgb(255, 255, 255));
            }
        }
    }
}

TEST(HostedRun, ReadyCellsShareStepsThatKeepTheWindowBriefly)
{
    struct Case {
        const char* name;
        int statusMs;    // what each cell's status step costs the UI thread
        bool together;   // more than one cell to some step
    };
    const Case cases[] = {
        {"cheap steps go together", 0, true},
        {"a step over its time ends after its cell", 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostedFixture f;
        f.Make(6);
        f.host.settings = {3, 100, 80, 3};
        f.FirstCellLast();
        f.host.onDrawn = [&](int) { std::this_thread::sleep_for(std::chrono::milliseconds(c.statusMs)); };
        ASSERT_EQ(RunToEnd(new qm::TTileThread(f.host, f.services)), QString());
        EXPECT_EQ(f.host.drawn, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        EXPECT_FALSE(f.host.drawnOutsideABatch);
        EXPECT_EQ(f.host.openBatches, 0);
        EXPECT_EQ(std::accumulate(f.host.batches.begin(), f.host.batches.end(), 0), 6);
        if (c.together) {
            EXPECT_LT(f.host.batches.size(), 6u);
        } else {
            EXPECT_EQ(f.host.batches, std::vector<int>(6, 1));
        }
    }
}

TEST(HostedRun, AClosingHostGetsNoStepAndTheRunStops)
{
    HostedFixture f;
    f.Make(3);
    f.host.closing = true;
    ASSERT_EQ(RunToEnd(new qm::TTileThread(f.host, f.services)), QString());
    EXPECT_EQ(f.host.cleared, 0);
    EXPECT_TRUE(f.host.drawn.empty());
}

TEST(HostedRun, FlashingStartsAfterThePositionLastShown)
{
    HostedFixture f;
    f.Make(4);
    f.host.lastShown = 1;
    ASSERT_EQ(RunToEnd(new qm::TFlashThread(f.host)), QString());
    EXPECT_EQ(f.host.shown, (std::vector<int>{2, 3}));
    ASSERT_EQ(f.host.statuses.size(), 2u);
    EXPECT_EQ(f.host.statuses[0].processing, QStringLiteral("Processing Image: 3"));
    EXPECT_EQ(f.host.statuses[0].fileName, QStringLiteral("p002.png"));
    EXPECT_TRUE(f.host.statuses[0].memory.isEmpty());
}
