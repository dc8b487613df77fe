// Sheet cells from the desktop's shared thumbnails: an entry that holds the resolution the
// cell's fit needs is used instead of decoding the photo, a smaller or stale one is not.
#include "render/SharedCell.h"
#include "platform/PictureFormats.h"
#include "platform/SharedThumbnails.h"
#include "render/DecodedCache.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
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
        ASSERT_TRUE(qm::WriteSharedThumbnail(qm::SharedSourceOf(photo), image, folder, original));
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

TEST(SharedCell, TheFolderADecodedPictureFills)
{
    const struct {
        QSize decoded, full;
        int folder;
    } cases[] = {
        {{500, 375}, {4000, 3000}, 1},    // a tile cell's 1/8 decode fills large
        {{375, 500}, {3000, 4000}, 1},    // upright the other way
        {{1000, 750}, {4000, 3000}, 2},   // a grid cell's 1/4 decode: x-large
        {{1024, 768}, {4096, 3072}, 3}, {{128, 96}, {4000, 3000}, 0},
        {{127, 95}, {4000, 3000}, -1},   // too small for any folder of a larger picture
        {{100, 80}, {100, 80}, 0},       // the whole of a small picture
        {{0, 0}, {0, 0}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::SharedFolderForDecoded(c.decoded, c.full), c.folder)
            << c.decoded.width() << "x" << c.decoded.height();
}

TEST_F(SharedCellFixture, TheWindowsDecodesLeaveEntriesForTheNextVisit)
{
    const QString photo = Photo("p.jpg");
    qmtest::WriteJpeg(photo, 2400, 1800);
    {
        qm::DecodedCache first(64 << 20);
        first.SetWritesShared(true);
        const auto decoded = first.Get(photo, 240, 190);
        ASSERT_FALSE(decoded->IsEmpty());
        EXPECT_EQ(decoded->Width(), 256) << "decoded for the entry, a little larger than the box";
    }
    qm::FlushSharedCellEntries();
    const qm::SharedThumbnail entry = qm::LookupSharedThumbnail(qm::SharedSourceOf(photo), QSize(240, 190));
    ASSERT_FALSE(entry.image.isNull());
    EXPECT_EQ(entry.image.size(), QSize(256, 192));
    EXPECT_EQ(entry.original, QSize(2400, 1800));
    // The next run (a restart: an empty decode cache) takes the entry and decodes nothing: the
    // photo's bytes are garbage now, its size and time as they were.
    const QFileInfo info(photo);
    QFile f(photo);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write(QByteArray(int(info.size()), 'x'));
    f.close();
    const time_t mtime = info.lastModified().toSecsSinceEpoch();
    utimbuf same{mtime, mtime};
    ASSERT_EQ(::utime(QFile::encodeName(photo).constData(), &same), 0);
    qm::DecodedCache second(64 << 20);
    EXPECT_EQ(second.Get(photo, 240, 190)->Width(), 256);

    // The sheet tool's way without --write-cache leaves the cache as it was.
    const QString other = Photo("q.jpg");
    qmtest::WriteJpeg(other, 2400, 1800);
    EXPECT_TRUE(qm::DecodeCell(other, qm::FileFactsOf(other), QSize(240, 190)).Ok());
    EXPECT_TRUE(qm::LookupSharedThumbnail(qm::SharedSourceOf(other), QSize(240, 190)).image.isNull());
    EXPECT_TRUE(qm::DecodeCell(other, qm::FileFactsOf(other), QSize(240, 190), true).Ok());
    qm::FlushSharedCellEntries();
    EXPECT_FALSE(qm::LookupSharedThumbnail(qm::SharedSourceOf(other), QSize(240, 190)).image.isNull());
}

}   // namespace
