// Re-layouts of the tile sheet through the window: quick runs end in the canvas of the last
// settings, and a re-layout of decoded photos decodes nothing.
#include "tests/app/RunSupport.h"

#include "render/DecodedCache.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>

#include <fcntl.h>
#include <sys/stat.h>

using namespace qmtest;

namespace {

// Sets the file's modification time `seconds` away from what it is.
void ShiftMtime(const QString& path, int seconds)
{
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

struct Delta {
    qm::DecodedCache& cache;
    qm::DecodedCache::Stats start = cache.Statistics();
    int64_t hits() const { return cache.Statistics().hits - start.hits; }
    int64_t misses() const { return cache.Statistics().misses - start.misses; }
};

}   // namespace

TEST(CanvasTurn, QuickRunsEndInTheCanvasOfTheLastSettings)
{
    // A large canvas takes longer to prepare than a small one: without the order, an earlier
    // run's large canvas would replace the last run's small one.
    FormFixture f;
    f.create();
    f.form->Loop1->setChecked(false);
    PictureFolder pics;
    pics.Make(f.home, DistinctColours(12), 120, 90);
    ASSERT_TRUE(FillAndSettle(*f.form, pics.path));
    const std::pair<const char*, const char*> sizes[] = {{"800", "600"}, {"100", "80"}, {"800", "600"}, {"100", "80"}};
    for (const auto& [width, height] : sizes) {
        f.form->Width1->setText(QString::fromLatin1(width));
        f.form->Height1->setText(QString::fromLatin1(height));
        f.form->StartTileThread();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(WaitUntil(NoWorkersAlive, 60000));
    // 6 columns of pitch 91 and padding 2, 12 / 6 + 1 rows of 80 + 2.
    EXPECT_EQ(f.form->ImageEnView1->IEBitmap().Width(), (91 + 2) * 6 + 2);
    EXPECT_EQ(f.form->ImageEnView1->IEBitmap().Height(), (80 + 2) * 3);
    EXPECT_TRUE(f.dialogs.errors.empty());
}

TEST(DecodedCache, TileReLayoutThroughTheRealRunDecodesNothing)
{
    FormFixture f;
    f.create();
    f.form->Loop1->setChecked(false);
    PictureFolder pics;
    pics.Make(f.home, DistinctColours(7));
    ASSERT_TRUE(FillAndSettle(*f.form, pics.path));
    qm::DecodedCache& shared = f.form->Services().Cache();
    f.form->Tile2Click();
    ASSERT_TRUE(WaitUntil(NoWorkersAlive));
    struct Step {
        const char* what;
        std::function<void()> change;
        int misses;
    };
    const Step steps[] = {
        {"columns", [&] { f.form->Columns1->setText(QStringLiteral("4")); }, 0},
        {"padding", [&] { f.form->Padding1->setText(QStringLiteral("9")); }, 0},
        {"smaller tile", [&] { f.form->Width1->setText(QStringLiteral("180")); }, 0},
        {"one file changed", [&] { ShiftMtime(pics.files[3], 120); }, 1},
        {"higher tile, the width still limits", [&] { f.form->Height1->setText(QStringLiteral("300")); }, 0},
        {"larger tile", [&] { f.form->Width1->setText(QStringLiteral("420")); }, 7},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Delta d{shared};
        s.change();
        f.form->StartTileThread();
        ASSERT_TRUE(WaitUntil(NoWorkersAlive));
        EXPECT_EQ(d.misses(), s.misses);
        EXPECT_EQ(d.hits(), 7 - s.misses);
    }
    EXPECT_TRUE(f.dialogs.errors.empty());
}
