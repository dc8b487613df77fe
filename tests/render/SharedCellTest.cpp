// Sheet cells from the desktop's shared thumbnails: an entry that holds the resolution the
// cell's fit needs is used instead of decoding the photo, a smaller or stale one is not.
#include "platform/PictureFormats.h"
#include "platform/SharedThumbnails.h"
#include "render/DecodedCache.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utime.h>

namespace {

struct SharedCellFixture : testing::Test {
    QTemporaryDir cache, photos;
    void SetUp() override
    {
        qm::RegisterPictureFormats();
        qm::SetSharedThumbnailRootOverride(cache.path() + "/thumbnails");
    }
    void TearDown() override { qm::SetSharedThumbnailRootOverride(cache.path() + "/after"); }
    QString Photo(const QString& n) const { return photos.filePath(n); }
    void Entry(const QString& photo, int folder, QSize size, QRgb colour, QSize original = QSize())
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(qm::WriteSharedThumbnail(qm::SourceFactsOf(photo), image, folder, original));
    }
};

TEST_F(SharedCellFixture, ACellTakesAnEntryThatHoldsWhatItsFitNeeds)
{
    // Photos that cannot be decoded: a picture in the cell came from the shared cache.
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) qmtest::WriteTextFile(Photo(n), "no picture here");
    Entry(Photo("a.jpg"), 1, {256, 192}, qRgb(250, 0, 0));                 // large, size not recorded
    Entry(Photo("b.jpg"), 0, {128, 96}, qRgb(0, 250, 0));                  // normal: too small for 240 x 190
    Entry(Photo("c.jpg"), 1, {256, 171}, qRgb(0, 0, 250), {6000, 4000});   // large, size recorded
    Entry(Photo("d.jpg"), 1, {256, 192}, qRgb(9, 9, 9));
    utimbuf later{time(nullptr) + 100, time(nullptr) + 100};
    ASSERT_EQ(::utime(QFile::encodeName(Photo("d.jpg")).constData(), &later), 0);   // d's entry is stale

    qm::DecodedCache cells(64 << 20);
    const struct {
        const char* name;
        QSize box;
        bool taken;
        QRgb colour;
    } cases[] = {
        {"a.jpg", {240, 190}, true, qRgb(250, 0, 0)},   // the default tile
        {"a.jpg", {784, 500}, false, 0},                // a grid cell needs more than large holds
        {"b.jpg", {240, 190}, false, 0},
        {"c.jpg", {240, 160}, true, qRgb(0, 0, 250)},
        {"c.jpg", {300, 200}, false, 0},
        {"d.jpg", {240, 190}, false, 0},
    };
    for (const auto& c : cases) {
        const auto picture = cells.Get(Photo(c.name), c.box.width(), c.box.height());
        EXPECT_EQ(!picture->IsEmpty(), c.taken) << c.name << " " << c.box.width();
        if (c.taken && !picture->IsEmpty()) {
            EXPECT_EQ(picture->Pixel(10, 10), c.colour) << c.name;
        }
    }
    // A re-layout that the kept entry serves is answered from memory.
    const auto before = cells.Statistics();
    EXPECT_FALSE(cells.Get(Photo("a.jpg"), 200, 150)->IsEmpty());
    EXPECT_EQ(cells.Statistics().hits, before.hits + 1);
}

}   // namespace
