// The writer of the shared entries the window's runs leave behind: without a thread it writes on
// the cell's own thread, whole; a flush cut short leaves no half entry; a failed or refused
// decode never becomes an entry.
#include "platform/DecodeBudget.h"
#include "platform/PictureFormats.h"
#include "platform/SharedThumbnails.h"
#include "platform/Threads.h"
#include "render/RunServices.h"
#include "render/SharedCell.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr QSize kTile(240, 190);

struct WriterFixture : testing::Test {
    QTemporaryDir cache, photos;
    void SetUp() override
    {
        qm::RegisterPictureFormats();
        qm::SetSharedThumbnailRootOverride(Root());
    }
    void TearDown() override { qm::SetSharedThumbnailRootOverride(cache.path() + "/after"); }
    QString Root() const { return cache.path() + "/thumbnails"; }
    QStringList Jpegs(int n) const
    {
        QStringList out;
        for (int k = 0; k < n; ++k) {
            out << photos.filePath(QStringLiteral("p%1.jpg").arg(k));
            qmtest::WriteJpeg(out.back(), 2400, 1800);
        }
        return out;
    }
    static bool Written(const QString& photo)
    {
        return !qm::LookupSharedThumbnail(qm::SharedSourceOf(photo), kTile).image.isNull();
    }
    static qm::DecodeResult Cell(const QString& photo)
    {
        return qm::DecodeCell(photo, qm::FileFactsOf(photo), kTile, true);
    }
    // Every file in the cache is a whole entry of one of `photos` (no temporary file left, no
    // cut one), and the photos with one are returned.
    QStringList WholeEntries(const QStringList& photos) const
    {
        QStringList with;
        for (const QString& p : photos) {
            const qm::SharedThumbnail hit = qm::LookupSharedThumbnail(qm::SharedSourceOf(p), kTile);
            if (hit.image.isNull()) continue;
            EXPECT_EQ(hit.image.size(), QSize(256, 192)) << p.toStdString();
            EXPECT_EQ(hit.original, QSize(2400, 1800)) << p.toStdString();
            with << p;
        }
        const QStringList files = Files();
        for (const QString& name : files) EXPECT_TRUE(name.endsWith(QLatin1String(".png"))) << name.toStdString();
        EXPECT_EQ(files.size(), with.size());
        return with;
    }
    QStringList Files() const
    {
        QStringList out;
        for (const auto& [name, bytes] : qmtest::Snapshot(Root()))
            if (QFileInfo(Root() + QLatin1Char('/') + name).isFile()) out << name;
        return out;
    }
};

TEST_F(WriterFixture, WithoutAThreadEachCellWritesItsEntryWhole)
{
    // The system grants no thread before the writer ever ran (ctest runs each test in a process
    // of its own). Cells on threads that were running already, as a pool's are, and the
    // run's own thread: each entry is on disk, whole, when its cell returns.
    std::optional<qm::ThreadStartRefusal> refuse(std::in_place);
    const QStringList files = Jpegs(6);
    std::vector<std::thread> cells;
    for (int t = 0; t < 2; ++t)
        cells.emplace_back([&, t] {
            for (int k = t; k < files.size(); k += 2) {
                ASSERT_TRUE(Cell(files[k]).Ok());
                EXPECT_TRUE(Written(files[k])) << k;
            }
        });
    for (std::thread& t : cells) t.join();
    EXPECT_EQ(WholeEntries(files), files);

    // The run ends and the window closes with nothing queued: neither waits.
    qm::FlushSharedCellEntries(std::chrono::milliseconds(0));
    {
        qm::RunServices services(4, 16 << 20);
    }

    // Threads come back: the next entries go to the writer, and the flush waits for them.
    refuse.reset();
    const QString later = photos.filePath("later.jpg");
    qmtest::WriteJpeg(later, 2400, 1800);
    ASSERT_TRUE(Cell(later).Ok());
    qm::FlushSharedCellEntries();
    EXPECT_EQ(WholeEntries(files + QStringList{later}).size(), files.size() + 1);
}

TEST_F(WriterFixture, AFlushCutShortLeavesWholeEntriesAndTheWriterGoesOn)
{
    // The window closes while cells of four threads still hand entries over: what the flush
    // leaves out is left out whole, and the writer keeps serving the next run.
    const QStringList files = Jpegs(24);
    std::vector<std::thread> cells;
    for (int t = 0; t < 4; ++t)
        cells.emplace_back([&, t] {
            for (int k = t; k < files.size(); k += 4) ASSERT_TRUE(Cell(files[k]).Ok());
        });
    for (std::thread& t : cells) t.join();
    qm::FlushSharedCellEntries(std::chrono::milliseconds(0));
    const QStringList first = WholeEntries(files);

    QStringList missing;
    for (const QString& p : files)
        if (!first.contains(p)) missing << p;
    for (const QString& p : missing) ASSERT_TRUE(Cell(p).Ok());
    qm::FlushSharedCellEntries();
    EXPECT_EQ(WholeEntries(files), files);
}

TEST_F(WriterFixture, NoEntryForACellThatFailedOrTheBudgetRefused)
{
    const QStringList good = Jpegs(1);
    const QString broken = photos.filePath("broken.jpg"), cut = photos.filePath("cut.jpg"),
                  large = photos.filePath("large.jpg"), folder = photos.filePath("folder.jpg");
    qmtest::WriteTextFile(broken, "no picture here");
    QFile whole(good[0]);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    qmtest::WriteTextFile(cut, whole.readAll().left(int(whole.size() / 2)));
    qmtest::WriteJpeg(large, 2400, 1800);
    ASSERT_TRUE(QDir().mkdir(folder));

    // Without a thread first: once the writer runs, it runs for the rest of the process.
    for (bool threads : {false, true}) {
        SCOPED_TRACE(threads ? "with the writer" : "without a thread");
        std::optional<qm::ThreadStartRefusal> refuse;
        if (!threads) refuse.emplace();
        for (const QString& p : {broken, cut, folder}) EXPECT_FALSE(Cell(p).Ok()) << p.toStdString();
        {
            qm::DecodeBudget tiny(16 << 10);
            qm::ScopedProcessBudget scope(tiny);
            EXPECT_EQ(Cell(large).status, qm::DecodeStatus::TooLarge);
        }
        qm::FlushSharedCellEntries();
        EXPECT_TRUE(Files().empty()) << Files().join(' ').toStdString();
    }
    // The same writer, a photo that decodes: its entry is the only one.
    ASSERT_TRUE(Cell(good[0]).Ok());
    qm::FlushSharedCellEntries();
    EXPECT_EQ(WholeEntries({good[0], broken, cut, large}), good);
}

}   // namespace
