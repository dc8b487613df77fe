// The shared thumbnail cache as input from other programs and other users: entries that are
// no regular file, entries larger than their folder can honestly be, folders that are not
// private, the cache reached through a link, and libpng's complaints kept off standard error.
#include "platform/PictureFormats.h"
#include "platform/SharedThumbEntry.h"
#include "platform/SharedThumbnails.h"
#include "tests/support/TestSupport.h"
#include "widgets/ThumbLoader.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qm;

namespace {

// What the code under test printed on standard error meanwhile.
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        file_ = std::tmpfile();
        ::dup2(::fileno(file_), 2);
    }
    QString Text()
    {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
        std::rewind(file_);
        QByteArray bytes;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) bytes.append(buf, qsizetype(n));
        return QString::fromLocal8Bit(bytes);
    }
    ~StderrCapture()
    {
        Text();
        std::fclose(file_);
    }

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

QByteArray Png(const QImage& image, const std::map<QString, QString>& keys = {})
{
    QImage tagged = image;
    for (const auto& [k, v] : keys) tagged.setText(k, v);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(tagged.save(&buffer, "PNG"));
    return bytes;
}

QImage Solid(int w, int h, QRgb colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, format);
    image.fill(colour);
    return image;
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

struct TrustFixture : testing::Test {
    QTemporaryDir cache;
    QTemporaryDir photos;
    QString root;
    QString photo;
    void SetUp() override
    {
        RegisterPictureFormats();
        root = cache.path() + "/thumbnails";
        ASSERT_TRUE(QDir().mkpath(root + "/large"));
        ::chmod(QFile::encodeName(root).constData(), 0700);
        ::chmod(QFile::encodeName(root + "/large").constData(), 0700);
        SetSharedThumbnailRootOverride(root);
        SetSharedThumbnailsEnabled(true);
        photo = photos.filePath("photo.jpg");
        qmtest::WriteJpeg(photo, 400, 300);
    }
    void TearDown() override { SetSharedThumbnailRootOverride(cache.path() + "/after"); }
    QString Entry(const QString& folder = "large") const
    {
        return root + "/" + folder + "/" + QString::fromLatin1(SharedThumbnailHash(FileUri(photo))) + ".png";
    }
    std::map<QString, QString> Keys() const
    {
        const SharedSource f = SharedSourceOf(photo);
        return {{"Thumb::URI", QString::fromLatin1(f.uri)},
                {"Thumb::MTime", QString::number(WholeSeconds(f.file.mtimeNs))}};
    }
    // A valid entry of a solid colour the photo does not have.
    QByteArray GoodEntry() const { return Png(Solid(256, 192, qRgb(0, 0, 255)), Keys()); }
    bool Served() const { return !LookupSharedThumbnail(SharedSourceOf(photo), QSize(150, 100)).image.isNull(); }
    static ThumbJob Job(const QString& path)
    {
        ThumbJob job;
        job.id = 1;
        job.path = path;
        job.box = QSize(150, 100);
        job.sharedFolder = SharedFolderFor(job.box);
        return job;
    }
};

}   // namespace

TEST(SharedEntryFile, OnlyRegularFilesWithinTheBoundAreRead)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    WriteBytes(d + "/small", QByteArray(1000, 'x'));
    WriteBytes(d + "/exact", QByteArray(4096, 'x'));
    WriteBytes(d + "/over", QByteArray(4097, 'x'));
    ASSERT_EQ(::mkfifo(QFile::encodeName(d + "/fifo").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(d + "/small", d + "/link"));
    ASSERT_TRUE(QDir().mkpath(d + "/folder"));
    {
        // Half a gigabyte that takes no disk: refused before a byte is read.
        const int fd = ::open(QFile::encodeName(d + "/sparse").constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(500) << 20), 0);
        ::close(fd);
    }
    const struct {
        const char* name;
        EntryRead verdict;
        qsizetype bytes;
    } cases[] = {
        {"small", EntryRead::Ok, 1000},       {"exact", EntryRead::Ok, 4096},     {"over", EntryRead::TooLarge, 0},
        {"sparse", EntryRead::TooLarge, 0},   {"fifo", EntryRead::NotRegular, 0}, {"link", EntryRead::NotRegular, 0},
        {"folder", EntryRead::NotRegular, 0}, {"missing", EntryRead::Missing, 0},
    };
    const int fd = ::open(QFile::encodeName(d).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (const auto& c : cases) {
        QByteArray bytes = "left over";
        EXPECT_EQ(ReadEntryFile(fd, c.name, 4096, &bytes), c.verdict) << c.name;
        EXPECT_EQ(bytes.size(), c.bytes) << c.name;
    }
    ::close(fd);
}

TEST(SharedEntryFile, BoundsCoverHonestEntriesOfEachFolder)
{
    for (const SharedThumbFolder& folder : kSharedThumbFolders) {
        SCOPED_TRACE(folder.name);
        // The largest honest entry: 16-bit RGBA noise, stored without compression.
        QImage noise(folder.side, folder.side, QImage::Format_RGBA64);
        uint32_t seed = 1;
        for (int y = 0; y < noise.height(); ++y) {
            auto* p = reinterpret_cast<quint16*>(noise.scanLine(y));
            for (int x = 0; x < noise.width() * 4; ++x) p[x] = quint16((seed = seed * 1664525u + 1013904223u) >> 16);
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setCompression(0);
        writer.setText("Thumb::URI", QString(4096, QLatin1Char('%')));
        ASSERT_TRUE(writer.write(noise));
        EXPECT_LE(bytes.size(), SharedEntryByteBound(folder.side));
        SharedEntry entry;
        EXPECT_TRUE(DecodeSharedEntry(bytes, folder.side, {}, &entry));
        // And no more than twice that: a bloated text chunk does not pass.
        EXPECT_LT(SharedEntryByteBound(folder.side), 2 * bytes.size() + (qsizetype(512) << 10));
    }
}

TEST(SharedEntryDecode, EveryPngKindComesOutAsItsColoursAndKeys)
{
    QImage alpha = Solid(40, 30, qRgba(250, 20, 10, 128), QImage::Format_ARGB32);
    QImage grey = Solid(40, 30, qRgb(90, 90, 90)).convertToFormat(QImage::Format_Grayscale8);
    QImage palette = Solid(40, 30, qRgb(10, 200, 30)).convertToFormat(QImage::Format_Indexed8);
    QImage deep = Solid(40, 30, qRgb(10, 20, 250)).convertToFormat(QImage::Format_RGBX64);
    const struct {
        const char* what;
        QImage image;
        QRgb pixel;
        bool hasAlpha;
    } cases[] = {
        {"rgb", Solid(40, 30, qRgb(1, 2, 3)), qRgb(1, 2, 3), false},
        {"rgba", alpha, qRgba(250, 20, 10, 128), true},
        {"grey", grey, qRgb(90, 90, 90), false},
        {"palette", palette, qRgb(10, 200, 30), false},
        {"16-bit", deep, qRgb(10, 20, 250), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SharedEntry entry;
        ASSERT_TRUE(
            DecodeSharedEntry(Png(c.image, {{"Thumb::URI", "file:///a.jpg"}, {"Thumb::MTime", "12"}}), 64, {}, &entry));
        EXPECT_EQ(entry.image.size(), QSize(40, 30));
        EXPECT_EQ(entry.image.hasAlphaChannel(), c.hasAlpha);
        EXPECT_EQ(entry.image.pixel(20, 15), c.pixel);
        EXPECT_EQ(entry.Key("Thumb::URI"), "file:///a.jpg");
        EXPECT_EQ(entry.Key("Thumb::MTime"), "12");
        // Larger than the folder allows, or of another file: refused.
        EXPECT_FALSE(DecodeSharedEntry(Png(c.image), 39, {}, &entry));
        EXPECT_FALSE(DecodeSharedEntry(Png(c.image, {{"Thumb::URI", "file:///b.jpg"}}), 64, "file:///a.jpg", &entry));
        EXPECT_TRUE(entry.image.isNull());
    }
}

TEST(SharedEntryDecode, BrokenEntriesFailQuietly)
{
    const QByteArray good = Png(Solid(64, 64, qRgb(9, 9, 9)), {{"Thumb::URI", "file:///a.jpg"}});
    QByteArray badCrc = good;
    badCrc[40] = char(badCrc[40] ^ 0x55);
    // A chunk claiming 2 GB in a small entry (libpng would allocate the claim before reading).
    QByteArray longClaim = good.left(good.size() - 12);
    longClaim += QByteArray("\x7f\xff\xff\xf0tEXtKey\0value", 17) + good.right(12);
    const QByteArray cases[] = {good.left(good.size() / 2), good.left(20), badCrc,   QByteArray("\x89PNG\r\n\x1a\n"),
                                QByteArray("GIF89a"),       QByteArray(),  longClaim};
    StderrCapture err;
    for (const QByteArray& bytes : cases) {
        SharedEntry entry;
        EXPECT_FALSE(DecodeSharedEntry(bytes, 128, {}, &entry));
        EXPECT_TRUE(entry.image.isNull());
    }
    EXPECT_EQ(err.Text(), QString());
}

TEST_F(TrustFixture, EntriesThatAreNoPlainSmallFileAreNotTaken)
{
    WriteBytes(Entry(), GoodEntry());
    ASSERT_TRUE(Served());   // the control: this entry serves
    QTemporaryDir elsewhere;
    WriteBytes(elsewhere.filePath("entry.png"), GoodEntry());
    // Matching keys, then a text chunk no honest entry of the large folder has.
    std::map<QString, QString> bloated = Keys();
    // (noise, so that compressing the chunk does not shrink it below the bound)
    QString noise(int(2 * SharedEntryByteBound(256)), QLatin1Char(' '));
    uint32_t seed = 7;
    for (QChar& ch : noise) ch = QLatin1Char(char('!' + ((seed = seed * 1664525u + 1013904223u) >> 24) % 90));
    bloated["Comment"] = noise;
    const QByteArray big = Png(Solid(256, 192, qRgb(0, 0, 255)), bloated);
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a FIFO (it would block the loader for good)",
         [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(Entry()).constData(), 0600), 0); }},
        {"a link to an entry", [&] { ASSERT_TRUE(QFile::link(elsewhere.filePath("entry.png"), Entry())); }},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(Entry())); }},
        {"a text chunk past the folder's bound", [&] { WriteBytes(Entry(), big); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(Entry());
        QDir(Entry()).removeRecursively();
        c.make();
        EXPECT_FALSE(Served());
        // The strip decodes the photo instead, and leaves the entry alone.
        SharedThumbWrite write;
        const ThumbResult r = MakeStripThumbnail(Job(photo), &write);
        EXPECT_FALSE(r.shared);
        ASSERT_FALSE(r.image.isNull());
        EXPECT_NE(r.image.pixel(r.image.width() / 2, r.image.height() / 2), qRgb(0, 0, 255));
    }
}

TEST_F(TrustFixture, FoldersThatAreNotPrivateAreNeitherReadNorWritten)
{
    const bool root_ = ::geteuid() == 0;
    const struct {
        const char* what;
        const char* folder;   // relative to the cache root ("" the root itself)
        int mode;
        bool otherOwner;   // made another user's (only root can)
    } cases[] = {
        {"the root writable by all", "", 0777, false},
        {"the root writable by the group", "", 0770, false},
        {"the size folder writable by all", "large", 0777, false},
        {"the root another user's", "", 0700, true},
        {"the size folder another user's", "large", 0755, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && !root_) continue;   // a normal user cannot give a folder away
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root + "/large"));
        ::chmod(QFile::encodeName(root).constData(), 0700);
        ::chmod(QFile::encodeName(root + "/large").constData(), 0700);
        WriteBytes(Entry(), GoodEntry());
        const QByteArray folder = QFile::encodeName(root + (*c.folder ? QString("/") + c.folder : QString()));
        ASSERT_EQ(::chmod(folder.constData(), mode_t(c.mode)), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);
        }
        StderrCapture err;
        EXPECT_FALSE(Served());
        EXPECT_FALSE(Served());
        SharedThumbWrite write;
        const ThumbResult r = MakeStripThumbnail(Job(photo), &write);
        EXPECT_FALSE(r.shared);
        write.Run();   // would replace the entry with the photo's own
        EXPECT_EQ(QFile(Entry()).size(), GoodEntry().size());
        const QString said = err.Text();
        // One line for the folder, however often it was turned down (once per process: the
        // cases name different folders or the same folder with a new reason).
        EXPECT_LE(said.count(QLatin1Char('\n')), 1) << said.toStdString();
        // Given back so the next case and the clean-up can use it.
        EXPECT_EQ(::chown(folder.constData(), ::geteuid(), ::getegid()), 0);
        EXPECT_EQ(::chmod(folder.constData(), 0700), 0);
    }
    // Reported once per folder per process: the root turned down above says nothing more now.
    ::chmod(QFile::encodeName(root).constData(), 0777);
    StderrCapture err;
    EXPECT_FALSE(Served());
    EXPECT_EQ(err.Text(), QString());
    ::chmod(QFile::encodeName(root).constData(), 0700);
}

TEST_F(TrustFixture, LinksToTheUsersOwnPrivateFoldersAreFollowed)
{
    // ~/.cache on another disk: the root is a link, and so is a size folder.
    QTemporaryDir disk;
    const QString real = disk.path() + "/thumbs";
    ASSERT_TRUE(QDir().mkpath(real + "/large"));
    ::chmod(QFile::encodeName(real).constData(), 0700);
    QDir(root).removeRecursively();
    ASSERT_TRUE(QFile::link(real, root));
    WriteBytes(Entry(), GoodEntry());
    EXPECT_TRUE(Served());
    // The link's own mode (0777 for any link) does not matter; the folder's does.
    ::chmod(QFile::encodeName(real + "/large").constData(), 0777);
    StderrCapture err;
    EXPECT_FALSE(Served());
    EXPECT_TRUE(err.Text().contains("thumbnail folder"));
}

TEST_F(TrustFixture, TheCacheThroughALinkGetsNoEntries)
{
    QTemporaryDir other;
    const QString link = other.path() + "/cache-link";
    ASSERT_TRUE(QFile::link(root, link));
    const QString inside = root + "/large/0123456789abcdef0123456789abcdef.png";
    WriteBytes(inside, Png(Solid(256, 192, qRgb(5, 5, 5))));
    const struct {
        const char* what;
        QString path;
    } cases[] = {
        {"the cache itself", inside},
        {"through a link to the cache", link + "/large/0123456789abcdef0123456789abcdef.png"},
        {"a link to an entry", other.path() + "/entry.png"},
    };
    ASSERT_TRUE(QFile::link(inside, other.path() + "/entry.png"));
    for (const auto& c : cases) {
        EXPECT_FALSE(SharedSourceOf(c.path).Valid()) << c.what;
        SharedThumbWrite write;
        EXPECT_FALSE(MakeStripThumbnail(Job(c.path), &write).image.isNull()) << c.what;   // still shown
        EXPECT_FALSE(write.source.Valid()) << c.what;
    }
    EXPECT_TRUE(SharedSourceOf(photo).Valid());
}
