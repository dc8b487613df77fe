// The decoded-picture cache on generated JPEGs through the real decoder: boxes inside the one
// decoded are served without decoding, a changed file is decoded again, the byte budget evicts
// the least recently used, one file asked by many threads at once is decoded once. (A tile
// re-layout through the real run decodes nothing: tests/app/SheetRelayoutTest.cpp.)
#include "render/DecodedCache.h"
#include "tests/support/PictureFolder.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <thread>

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

void WritePlain(const QString& path, int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor::fromRgb(colour));
    WriteImage(path, image, "PNG");
}

struct Delta {
    qm::DecodedCache& cache;
    qm::DecodedCache::Stats start = cache.Statistics();
    int64_t hits() const { return cache.Statistics().hits - start.hits; }
    int64_t misses() const { return cache.Statistics().misses - start.misses; }
};

}   // namespace

TEST(DecodedCache, BoxesInsideTheDecodedOneAreServedWithoutDecoding)
{
    TempHome home;
    const QString file = home.makeFolder(QStringLiteral("c")) + QStringLiteral("/photo.jpg");
    WriteJpeg(file, 1600, 1200);
    qm::DecodedCache cache(64 << 20);
    struct Step {
        const char* what;
        int boxW, boxH;
        bool decodes;
        int coverW, coverH;   // what the entry then holds
    };
    // A 4:3 picture fits 240 x 190 as 240 x 180: that serves every box whose fit is no larger.
    const Step steps[] = {
        {"first tile", 240, 190, true, 240, 180},
        {"same tile again (columns, padding)", 240, 190, false, 240, 180},
        {"smaller tile", 200, 150, false, 240, 180},
        {"narrow", 30, 190, false, 240, 180},
        {"wider but the height limits", 400, 180, false, 240, 180},
        {"higher tile, the width still limits", 240, 300, false, 240, 180},
        {"wider tile", 300, 240, true, 300, 225},
        {"the first tile again, from the wider decode", 240, 190, false, 300, 225},
        {"larger than the picture", 3000, 3000, true, 1600, 1200},
        {"anything after the whole picture", 2000, 1500, false, 1600, 1200},
    };
    std::shared_ptr<const qm::Bitmap> last;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Delta d{cache};
        const auto picture = cache.Get(file, s.boxW, s.boxH);
        EXPECT_EQ(d.misses(), s.decodes ? 1 : 0);
        EXPECT_EQ(d.hits(), s.decodes ? 0 : 1);
        EXPECT_EQ(picture->Width(), s.coverW);
        EXPECT_EQ(picture->Height(), s.coverH);
        if (!s.decodes) {
            EXPECT_EQ(picture.get(), last.get());   // the very entry, not a copy
        }
        last = picture;
    }
    EXPECT_EQ(cache.Statistics().entries, 1u);
}

TEST(DecodedCache, ChangedFileIsDecodedAgain)
{
    struct Change {
        const char* what;
        std::function<void(const QString&)> apply;
    };
    const Change changes[] = {
        {"touched to a new modification time", [](const QString& p) { ShiftMtime(p, 60); }},
        {"touched back to an old one", [](const QString& p) { ShiftMtime(p, -86400); }},
        {"rewritten in place, same size", [](const QString& p) { WritePlain(p, 400, 300, qRgb(20, 20, 220)); }},
        {"replaced by another file",
         [](const QString& p) {
             WritePlain(p + QStringLiteral(".new"), 400, 300, qRgb(20, 20, 220));
             ::rename(QFile::encodeName(p + QStringLiteral(".new")).constData(), QFile::encodeName(p).constData());
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        TempHome home;
        const QString file = home.makeFolder(QStringLiteral("c")) + QStringLiteral("/plain.png");
        WritePlain(file, 400, 300, qRgb(220, 20, 20));
        qm::DecodedCache cache(64 << 20);
        cache.Get(file, 240, 190);
        Delta d{cache};
        c.apply(file);
        const auto picture = cache.Get(file, 240, 190);
        EXPECT_EQ(d.misses(), 1);
        EXPECT_EQ(d.hits(), 0);
        const QRgb want = std::string(c.what).find("touched") == 0 ? qRgb(220, 20, 20) : qRgb(20, 20, 220);
        EXPECT_TRUE(Near(picture->Pixel(10, 10), want));
        cache.Get(file, 240, 190);
        EXPECT_EQ(d.hits(), 1);   // and the new version is kept
    }
    // Missing and unreadable files give an empty picture and keep nothing.
    TempHome home;
    const QString dir = home.makeFolder(QStringLiteral("bad"));
    WriteTextFile(dir + QStringLiteral("/text.png"), "not a picture");
    qm::DecodedCache cache(64 << 20);
    for (const QString& name : {QStringLiteral("/gone.png"), QStringLiteral("/text.png"), QString()}) {
        EXPECT_TRUE(cache.Get(name.isEmpty() ? dir : dir + name, 240, 190)->IsEmpty());
    }
    EXPECT_EQ(cache.Statistics().entries, 0u);
}

TEST(DecodedCache, ByteBudgetEvictsTheLeastRecentlyUsed)
{
    TempHome home;
    const QString dir = home.makeFolder(QStringLiteral("c"));
    QStringList files;
    for (int k = 0; k < 4; ++k) {
        files << dir + QStringLiteral("/p%1.png").arg(k);
        WritePlain(files.back(), 400, 300, qRgb(40 * k, 100, 200));
    }
    qm::DecodedCache probe(64 << 20);
    const size_t one = probe.Get(files[0], 240, 190)->ByteSize();
    ASSERT_GT(one, 0u);
    // Room for three pictures and their bookkeeping, not four.
    qm::DecodedCache cache(3 * one + 3 * 1024);
    cache.Get(files[0], 240, 190);
    cache.Get(files[1], 240, 190);
    cache.Get(files[2], 240, 190);
    cache.Get(files[0], 240, 190);   // 1 is now the least recently used
    cache.Get(files[3], 240, 190);
    qm::DecodedCache::Stats s = cache.Statistics();
    EXPECT_EQ(s.evictions, 1);
    EXPECT_EQ(s.entries, 3u);
    EXPECT_LE(s.bytes, cache.Budget());
    Delta d{cache};
    cache.Get(files[0], 240, 190);
    cache.Get(files[3], 240, 190);
    EXPECT_EQ(d.hits(), 2);
    cache.Get(files[1], 240, 190);
    EXPECT_EQ(d.misses(), 1);
    // A smaller budget evicts at once; a picture larger than the whole budget is not kept.
    cache.SetBudget(one + 1024);
    EXPECT_EQ(cache.Statistics().entries, 1u);
    cache.SetBudget(one / 2);
    EXPECT_EQ(cache.Statistics().entries, 0u);
    cache.Get(files[2], 240, 190);
    EXPECT_EQ(cache.Statistics().entries, 0u);
    EXPECT_EQ(cache.Statistics().bytes, 0u);
}

TEST(DecodedCache, OneFileAskedByManyThreadsAtOnceIsDecodedOnce)
{
    TempHome home;
    const QString file = home.makeFolder(QStringLiteral("c")) + QStringLiteral("/photo.jpg");
    WriteJpeg(file, 2400, 1800);
    qm::DecodedCache cache(64 << 20);
    std::vector<std::shared_ptr<const qm::Bitmap>> got(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t) threads.emplace_back([&, t] { got[t] = cache.Get(file, 240, 190); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(cache.Statistics().misses, 1);
    for (const auto& p : got) EXPECT_EQ(p.get(), got[0].get());
}
