// The desktop's shared thumbnail cache: names (URI escaping, MD5), which entries count (stale,
// too small, another program's), the fail folder, what we write (keys, permissions, atomic
// replacement), and the strip taking entries without decoding.
#include "platform/SharedThumbnails.h"
#include "platform/PictureFormats.h"
#include "tests/support/TestSupport.h"
#include "widgets/ThumbLoader.h"
#include "widgets/ThumbStrip.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

using namespace qm;

namespace {

// Exercises the thumbnail cache through real files on disk. The fixture redirects the cache root
// into a temporary directory, where entries are either planted as another program would leave them
// or produced by the code under test, and then inspected byte by byte, by permission or by inode.
// Lookups go through MakeStripThumbnail with a StripJob: the result tells whether an entry was
// used or the file counts as broken, and the optional SharedThumbWrite holds what is still to be
// stored until its Run is called. The root override and the on/off switch are process-wide, so a
// test that changes them has to leave a harmless setting behind.
QImage Solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The mask drops the file type bits, so a regular file whose st_mode is 0100600 compares as 0600.
// A failed stat gives -1, which no expected mode can equal.
int Mode(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

// Tells replacement from rewriting: renaming a new file over the path changes the inode, while
// writing into the existing file keeps it. If stat fails the result is 0, because st starts
// zeroed.
ino_t Inode(const QString& path)
{
    struct stat st { };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

// Sets access and modification time alike, in whole seconds, the unit Thumb::MTime uses. The
// assertion returns only from this helper, so after a failure the calling test still runs on.
void SetMtime(const QString& path, time_t seconds)
{
    utimbuf t{seconds, seconds};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &t), 0);
}

// The chunk types of a PNG file in order.
QStringList Chunks(const QByteArray& png)
{
    QStringList out;
    // Starts behind the 8-byte PNG signature. The condition guarantees that the length and type
    // fields can be read, but not that the chunk's data is complete.
    for (qsizetype at = 8; at + 8 <= png.size();) {
        // The length is big-endian. Without the uchar casts a byte of 0x80 or more could be
        // sign-extended and spoil the upper bits.
        const quint32 len = (quint32(uchar(png[at])) << 24) | (quint32(uchar(png[at + 1])) << 16) |
            (quint32(uchar(png[at + 2])) << 8) | quint32(uchar(png[at + 3]));
        out << QString::fromLatin1(png.mid(at + 4, 4));
        // Length, type and checksum take 4 bytes each around the data. IHDR at offset 8 holds 13
        // bytes, so the next chunk starts at 8 + 12 + 13 = 33.
        at += 12 + qsizetype(len);
    }
    return out;
}

// googletest builds a new fixture for each test, so no entries carry over between them. The photos
// live outside the cache directory because files under the root get no entries of their own.
struct SharedFixture : testing::Test {
    QTemporaryDir cache;
    QTemporaryDir photos;
    QString root;
    void SetUp() override
    {
        RegisterPictureFormats();
        // This directory is deliberately not created here: the permission checks on the root only
        // mean something if the code under test makes it.
        root = cache.path() + "/thumbnails";
        SetSharedThumbnailRootOverride(root);
        SetSharedThumbnailsEnabled(true);
    }
    // Moves the root elsewhere instead of clearing the override, since an empty override makes the
    // root follow XDG_CACHE_HOME and so the real cache of whoever runs the tests.
    void TearDown() override { SetSharedThumbnailRootOverride(cache.path() + "/after"); }
    QString Photo(const QString& name) const { return photos.filePath(name); }
    // Gives the file name that any program following the standard would compute: the MD5 of the
    // escaped URI in hex, plus ".png". The folder may be nested, as with the fail folders.
    QString EntryPath(const QString& folder, const QString& photo) const
    {
        return root + "/" + folder + "/" + QString::fromLatin1(SharedThumbnailHash(FileUri(photo))) + ".png";
    }
    // An entry as another program writes it: Qt's own PNG text keys.
    void WriteForeignEntry(const QString& folder, const QString& photo, const QImage& image,
                           const std::map<QString, QString>& keys)
    {
        // Creates missing parents too, which is needed after a test has removed the whole root and
        // for nested fail folders.
        QDir().mkpath(root + "/" + folder);
        QImage tagged = image;
        for (const auto& [k, v] : keys) tagged.setText(k, v);
        ASSERT_TRUE(tagged.save(EntryPath(folder, photo), "PNG"));
    }
    // Reads size and modification time at the moment of the call, so the photo must already be in
    // its final state. Writing it again afterwards can make an entry with these keys stale.
    std::map<QString, QString> KeysOf(const QString& photo) const
    {
        const SharedSource f = SharedSourceOf(photo);
        return {{"Thumb::URI", QString::fromLatin1(f.uri)},
                {"Thumb::MTime", QString::number(WholeSeconds(f.file.mtimeNs))},
                {"Thumb::Size", QString::number(f.file.size)},
                {"Software", "a file manager"}};
    }
    static ThumbJob StripJob(const QString& path)
    {
        ThumbJob job;
        job.id = 1;
        job.path = path;
        job.box = QSize(150, 100);
        // For a 150 x 100 box this is 1, the "large" folder, which is why the tests plant and look
        // for entries there.
        job.sharedFolder = SharedFolderFor(job.box);
        return job;
    }
};

// The hash is taken over the escaped URI, so one character escaped differently gives another file
// name and the entries of other programs would not be found. The rows cover UTF-8 bytes escaped
// one by one (the two bytes of an accented e become %C3%A9), punctuation that stays as it is, and
// punctuation that must be escaped.
TEST(SharedThumbnailNames, UrisAreEscapedAsTheFileManagerDoesAndHashedWithMd5)
{
    const struct {
        const char* path;
        const char* uri;
    } cases[] = {
        {"/home/jens/photos/me.png", "file:///home/jens/photos/me.png"},
        {"/tmp/a b/\xc3\xa9t\xc3\xa9.jpg", "file:///tmp/a%20b/%C3%A9t%C3%A9.jpg"},
        {"/x/!$&'()*+,-.:=@_~.jpg", "file:///x/!$&'()*+,-.:=@_~.jpg"},
        {"/x/100%;#?[]^`{|}\"<>\\.jpg", "file:///x/100%25%3B%23%3F%5B%5D%5E%60%7B%7C%7D%22%3C%3E%5C.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileUri(QString::fromUtf8(c.path)), QByteArray(c.uri)) << c.path;
    // The standard's own example.
    EXPECT_EQ(SharedThumbnailHash("file:///home/jens/photos/me.png"), QByteArray("c6ee772d9e49320e97ec29a7eb5b1697"));
}

TEST(SharedThumbnailNames, TheRootFollowsXdgCacheHome)
{
    // The environment belongs to the whole process, so both values are kept and put back for the
    // tests that follow.
    const QByteArray oldXdg = qgetenv("XDG_CACHE_HOME"), oldHome = qgetenv("HOME");
    SetSharedThumbnailRootOverride(QString());
    qputenv("HOME", "/home/someone");
    const struct {
        const char* xdg;
        const char* root;
    } cases[] = {
        {"/var/cache/me", "/var/cache/me/thumbnails"},
        {"/var/cache/me/", "/var/cache/me/thumbnails"},
        {"relative/cache", "/home/someone/.cache/thumbnails"},   // not absolute: ignored
        {"", "/home/someone/.cache/thumbnails"},
    };
    for (const auto& c : cases) {
        qputenv("XDG_CACHE_HOME", c.xdg);
        EXPECT_EQ(SharedThumbnailRoot(), QString::fromLatin1(c.root)) << c.xdg;
    }
    qputenv("HOME", oldHome);
    // qgetenv returns an empty array for an unset variable as well as for an empty one, and both
    // end up unset here.
    if (oldXdg.isEmpty()) qunsetenv("XDG_CACHE_HOME");
    else qputenv("XDG_CACHE_HOME", oldXdg);
    // Leaves an override in place, because without one later tests outside the fixture would
    // resolve to the real cache directory.
    SetSharedThumbnailRootOverride(QDir::tempPath() + "/quiltmere-test-thumbnails-unused");
}

// The longer side of the box picks the folder: 128 still fits the first, 150 needs the 256 one,
// 800 the 1024 one, and 1025 exceeds them all and gives -1.
TEST(SharedThumbnailRules, FolderForTheBoxAndWhetherAnEntryServesIt)
{
    EXPECT_EQ(SharedFolderFor(QSize(150, 100)), 1);   // large: the default strip
    EXPECT_EQ(SharedFolderFor(QSize(128, 60)), 0);
    EXPECT_EQ(SharedFolderFor(QSize(240, 190)), 1);
    EXPECT_EQ(SharedFolderFor(QSize(800, 500)), 3);
    EXPECT_EQ(SharedFolderFor(QSize(1025, 10)), -1);

    // An original of {} is an invalid QSize and stands for an entry that does not record the
    // photo's size; side is the edge length of the folder the entry lies in.
    const struct {
        QSize thumb, original;
        int side;
        QSize box;
        bool serves;
    } cases[] = {
        {{128, 96}, {}, 128, {150, 100}, false},   // normal is too small for the strip
        {{256, 192}, {}, 256, {150, 100}, true},
        {{256, 192}, {}, 256, {240, 190}, true},    // the default tile
        {{256, 192}, {}, 256, {800, 500}, false},   // a grid cell needs more
        {{100, 60}, {}, 128, {800, 500}, true},     // smaller than its folder: the whole picture
        {{100, 60}, {100, 60}, 256, {800, 500}, true},
        {{256, 171}, {6000, 4000}, 256, {240, 190}, true},
        {{256, 171}, {6000, 4000}, 256, {300, 200}, false},
        {{192, 256}, {}, 256, {150, 100}, true},   // portrait reaches the box's height
        {{}, {}, 256, {150, 100}, false},
    };
    // An entry serves if it need not be enlarged to fill the box. 256 x 192 shrinks to 240 x 180
    // for the 240 x 190 box, but 128 x 96 would have to grow to 133 x 100 for the strip. A 100 x
    // 60 entry in the 128 folder reaches the folder's side in neither direction, so the photo
    // itself is that small and nothing larger could be had.
    for (const auto& c : cases)
        EXPECT_EQ(SharedEntryServes(c.thumb, c.original, c.side, c.box), c.serves)
            << c.thumb.width() << "x" << c.thumb.height() << " in " << c.box.width() << "x" << c.box.height();
}

TEST_F(SharedFixture, AnotherProgramsEntryIsShownWithoutDecodingThePhoto)
{
    // The photo cannot be decoded at all: a thumbnail that shows up came from the cache.
    qmtest::WriteTextFile(Photo("photo.jpg"), "not really a jpeg");
    // The photo is written first because KeysOf reads its size and time from disk.
    WriteForeignEntry("large", Photo("photo.jpg"), Solid(256, 192, qRgb(200, 30, 30)), KeysOf(Photo("photo.jpg")));
    SharedThumbWrite write;
    const ThumbResult r = MakeStripThumbnail(StripJob(Photo("photo.jpg")), &write);
    EXPECT_TRUE(r.shared);
    EXPECT_FALSE(r.broken);
    // Height limits the fit: 256 * 100 / 192 = 133.3, so the 256 x 192 entry becomes 133 x 100.
    EXPECT_EQ(r.image.size(), QSize(133, 100));
    EXPECT_EQ(r.image.pixel(60, 50), qRgb(200, 30, 30));
    EXPECT_FALSE(write.source.Valid());   // nothing to write back
}

// Each row spoils one thing in an otherwise acceptable entry, so a failure names the rule that was
// not applied. The entry planted at the end differs only in being correct, which shows that the
// rows were not refused for some other reason.
TEST_F(SharedFixture, EntriesThatDoNotMatchTheFileAreIgnored)
{
    qmtest::WriteJpeg(Photo("photo.jpg"), 400, 300);
    const QString photo = Photo("photo.jpg");
    const SharedSource f = SharedSourceOf(photo);
    const QString uri = QString::fromLatin1(f.uri);
    const QString mtime = QString::number(WholeSeconds(f.file.mtimeNs)), size = QString::number(f.file.size);
    const struct {
        const char* what;
        const char* folder;
        QSize image;
        std::map<QString, QString> keys;
    } cases[] = {
        {"older mtime",
         "large",
         {256, 192},
         {{"Thumb::URI", uri}, {"Thumb::MTime", QString::number(WholeSeconds(f.file.mtimeNs) - 1)}}},
        {"other size", "large", {256, 192}, {{"Thumb::URI", uri}, {"Thumb::MTime", mtime}, {"Thumb::Size", "12"}}},
        {"other file's uri", "large", {256, 192}, {{"Thumb::URI", "file:///elsewhere.jpg"}, {"Thumb::MTime", mtime}}},
        {"no mtime", "large", {256, 192}, {{"Thumb::URI", uri}}},
        {"no uri", "large", {256, 192}, {{"Thumb::MTime", mtime}}},
        {"mtime not a number", "large", {256, 192}, {{"Thumb::URI", uri}, {"Thumb::MTime", "yesterday"}}},
        {"too small for the cell", "normal", {128, 96}, {{"Thumb::URI", uri}, {"Thumb::MTime", mtime}}},
        {"larger than its folder", "large", {300, 225}, {{"Thumb::URI", uri}, {"Thumb::MTime", mtime}}},
    };
    for (const auto& c : cases) {
        // Clears every folder, so that an entry planted for an earlier row cannot answer for this
        // one.
        QDir(root).removeRecursively();
        WriteForeignEntry(c.folder, photo, Solid(c.image.width(), c.image.height(), qRgb(0, 0, 255)), c.keys);
        const ThumbResult r = MakeStripThumbnail(StripJob(photo));
        EXPECT_FALSE(r.shared) << c.what;
        ASSERT_FALSE(r.image.isNull()) << c.what;   // decoded from the photo instead
        // Blue is the planted entry's colour; finding it in the middle would mean the entry's
        // pixels were used although the result denies it.
        EXPECT_NE(r.image.pixel(r.image.width() / 2, r.image.height() / 2), qRgb(0, 0, 255)) << c.what;
    }
    // The same entry with matching keys is taken; Thumb::Size may be left out.
    QDir(root).removeRecursively();
    WriteForeignEntry("large", photo, Solid(256, 192, qRgb(0, 0, 255)), {{"Thumb::URI", uri}, {"Thumb::MTime", mtime}});
    EXPECT_TRUE(MakeStripThumbnail(StripJob(photo)).shared);
    // Touching the photo makes it stale.
    SetMtime(photo, time_t(WholeSeconds(f.file.mtimeNs) + 10));
    // The entry is unchanged, but the photo is now 10 seconds newer than its Thumb::MTime.
    EXPECT_FALSE(MakeStripThumbnail(StripJob(photo)).shared);
}

TEST_F(SharedFixture, WrittenEntriesCarryTheKeysAndThePermissionsOfTheStandard)
{
    qmtest::WriteJpeg(Photo("photo.jpg"), 1024, 768);
    const QString photo = Photo("photo.jpg");
    SharedThumbWrite write;
    const ThumbResult r = MakeStripThumbnail(StripJob(photo), &write);
    ASSERT_FALSE(r.image.isNull());
    EXPECT_FALSE(r.shared);
    EXPECT_EQ(r.image.size(), QSize(133, 100));
    EXPECT_FALSE(QFile::exists(EntryPath("large", photo)));   // nothing before the result is out
    // Storing is a separate step, so that the thumbnail can be shown before any time goes into
    // writing the entry.
    write.Run();

    const QString entry = EntryPath("large", photo);
    ASSERT_TRUE(QFile::exists(entry));
    EXPECT_EQ(Mode(entry), 0600);
    EXPECT_EQ(Mode(root), 0700);
    EXPECT_EQ(Mode(root + "/large"), 0700);
    EXPECT_EQ(QDir(root + "/large").entryList(QDir::Files),
              QStringList{QFileInfo(entry).fileName()});   // no temporary left

    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList chunks = Chunks(file.readAll());
    ASSERT_GE(chunks.size(), 3);
    EXPECT_EQ(chunks.front(), "IHDR");
    EXPECT_EQ(chunks.indexOf("zTXt"), -1);
    EXPECT_EQ(chunks.indexOf("iTXt"), -1);
    // With no tEXt chunk at all lastIndexOf would give -1 and this would hold by itself; the
    // checks of the single keys below establish that they are present.
    EXPECT_LT(chunks.lastIndexOf("tEXt"), chunks.indexOf("IDAT"));   // keys before the pixels

    QImageReader reader(entry);
    const QImage image = reader.read();
    const SharedSource f = SharedSourceOf(photo);
    // The entry has the folder's size, 1024 x 768 divided by 4, and not the 133 x 100 of the
    // strip's picture, so it can also serve larger boxes.
    EXPECT_EQ(image.size(), QSize(256, 192));
    EXPECT_EQ(image.text("Thumb::URI"), QString::fromLatin1(f.uri));
    // The expected time and size come from QFileInfo and not from the SharedSource, so a wrong
    // conversion there would show up here.
    EXPECT_EQ(image.text("Thumb::MTime"), QString::number(QFileInfo(photo).lastModified().toSecsSinceEpoch()));
    EXPECT_EQ(image.text("Thumb::Size"), QString::number(QFileInfo(photo).size()));
    EXPECT_EQ(image.text("Thumb::Image::Width"), "1024");
    EXPECT_EQ(image.text("Thumb::Image::Height"), "768");

    // And it is ours to read back next time.
    EXPECT_TRUE(MakeStripThumbnail(StripJob(photo)).shared);
}

TEST_F(SharedFixture, AReplacedEntryIsSwappedWholeAndAFailedWriteLeavesTheOldOne)
{
    qmtest::WriteJpeg(Photo("photo.jpg"), 640, 480);
    const SharedSource f = SharedSourceOf(Photo("photo.jpg"));
    ASSERT_TRUE(WriteSharedThumbnail(f, Solid(256, 192, qRgb(1, 2, 3)), 1, QSize(640, 480)));
    const QString entry = EntryPath("large", Photo("photo.jpg"));
    QFile old(entry);
    // The open handle also keeps the old inode in use after the rename, so its number cannot be
    // given to the new file and the inode comparison below is reliable.
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));   // a reader in the middle of it
    const ino_t before = Inode(entry);

    ASSERT_TRUE(WriteSharedThumbnail(f, Solid(256, 192, qRgb(9, 9, 9)), 1, QSize(640, 480)));
    EXPECT_NE(Inode(entry), before);   // renamed into place, not rewritten under the reader
    EXPECT_EQ(QImage::fromData(old.readAll()).pixel(5, 5), qRgb(1, 2, 3));

    // A disk that fills up mid-write: the entry there stays whole and no temporary is left.
    {
        qmtest::FileSizeLimit limit(200);
        // An uneven pattern compresses badly, which keeps the PNG far above the 200-byte limit and
        // makes the write fail partway.
        QImage noisy(256, 192, QImage::Format_RGB32);
        for (int y = 0; y < noisy.height(); ++y)
            for (int x = 0; x < noisy.width(); ++x)
                noisy.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (x * y) & 255, (x ^ y) & 255));
        EXPECT_FALSE(WriteSharedThumbnail(f, noisy, 1, QSize(640, 480)));
    }
    EXPECT_EQ(QImage(entry).pixel(5, 5), qRgb(9, 9, 9));
    EXPECT_EQ(QDir(root + "/large").entryList(QDir::Files).size(), 1);

    // Nothing larger than the folder's side is written.
    EXPECT_FALSE(WriteSharedThumbnail(f, Solid(300, 200, qRgb(0, 0, 0)), 1, QSize()));
}

TEST_F(SharedFixture, OurFailEntryStandsForABrokenFileUntilTheFileChanges)
{
    qmtest::WriteTextFile(Photo("broken.jpg"), "truncated nonsense");
    SharedThumbWrite write;
    const ThumbResult r = MakeStripThumbnail(StripJob(Photo("broken.jpg")), &write);
    EXPECT_TRUE(r.broken);
    // What is collected here is a failure record and not a picture; Run stores it in the fail
    // folder.
    EXPECT_TRUE(write.failure);
    write.Run();
    // The folder name carries the program's version, so a fail entry counts only for the version
    // that wrote it.
    const QString failEntry = EntryPath("fail/quiltmere-" + QString::fromLatin1(QM_TEST_VERSION), Photo("broken.jpg"));
    ASSERT_TRUE(QFile::exists(failEntry));
    EXPECT_EQ(Mode(failEntry), 0600);
    EXPECT_EQ(Mode(root + "/fail"), 0700);

    // A readable photo with our fail entry is not tried: the entry is honoured.
    qmtest::WriteJpeg(Photo("good.jpg"), 200, 150);
    // This photo can be decoded, so a broken result below can come only from the entry.
    ASSERT_TRUE(WriteSharedFailure(SharedSourceOf(Photo("good.jpg"))));
    SharedThumbWrite none;
    const ThumbResult honoured = MakeStripThumbnail(StripJob(Photo("good.jpg")), &none);
    EXPECT_TRUE(honoured.broken);
    EXPECT_TRUE(honoured.image.isNull());
    EXPECT_FALSE(none.source.Valid());   // and not written again
    // Once the file changes it is tried again.
    SetMtime(Photo("good.jpg"), time_t(WholeSeconds(SharedSourceOf(Photo("good.jpg")).file.mtimeNs) + 5));
    EXPECT_FALSE(MakeStripThumbnail(StripJob(Photo("good.jpg"))).broken);

    // Another program's fail folder is its own business.
    qmtest::WriteJpeg(Photo("other.jpg"), 200, 150);
    // The keys match the photo exactly, which leaves the folder's name as the only reason to
    // disregard this entry.
    WriteForeignEntry("fail/gnome-thumbnail-factory", Photo("other.jpg"), Solid(1, 1, 0), KeysOf(Photo("other.jpg")));
    EXPECT_FALSE(MakeStripThumbnail(StripJob(Photo("other.jpg"))).broken);
}

TEST_F(SharedFixture, FilesInsideTheCacheGetNoEntries)
{
    QDir().mkpath(root + "/large");
    const QString inside = root + "/large/0123456789abcdef0123456789abcdef.png";
    qmtest::WriteImage(inside, Solid(256, 192, qRgb(5, 5, 5)), "PNG");
    EXPECT_FALSE(SharedSourceOf(inside).Valid());
    SharedThumbWrite write;
    EXPECT_FALSE(MakeStripThumbnail(StripJob(inside), &write).image.isNull());   // still shown
    EXPECT_FALSE(write.source.Valid());
    // Running a write without a valid source must store nothing: the one file counted next is the
    // picture itself.
    write.Run();
    EXPECT_EQ(QDir(root + "/large").entryList(QDir::Files).size(), 1);
    EXPECT_FALSE(SharedSourceOf(photos.path()).Valid());   // a folder is no picture
}

TEST_F(SharedFixture, TheStripShowsCachedEntriesAndWritesTheOnesItDecoded)
{
    qmtest::WriteTextFile(Photo("a.jpg"), "undecodable, but the file manager had a thumbnail");
    WriteForeignEntry("large", Photo("a.jpg"), Solid(256, 192, qRgb(10, 200, 10)), KeysOf(Photo("a.jpg")));
    qmtest::WriteJpeg(Photo("b.jpg"), 800, 600);

    ThumbStrip strip;
    strip.setFrameShape(QFrame::NoFrame);
    strip.resize(175, 400);
    strip.FillFromDirectory(photos.path());
    ASSERT_EQ(strip.ImageCount(), 2);
    // Waits until both loads have settled in whatever state, so a broken thumbnail fails the
    // checks below at once instead of running into the timeout.
    ASSERT_TRUE(qmtest::WaitUntil([&] {
        return strip.State(0) != ThumbState::NotLoaded && strip.State(0) != ThumbState::Loading &&
            strip.State(1) != ThumbState::NotLoaded && strip.State(1) != ThumbState::Loading;
    }));
    EXPECT_EQ(strip.State(0), ThumbState::Loaded);
    EXPECT_EQ(strip.Thumbnail(0).pixel(60, 50), qRgb(10, 200, 10));
    EXPECT_EQ(strip.State(1), ThumbState::Loaded);
    // Needs a wait of its own, because the entry is written only after the strip has received its
    // thumbnail.
    EXPECT_TRUE(qmtest::WaitUntil([&] { return QFile::exists(EntryPath("large", Photo("b.jpg"))); }));
    EXPECT_EQ(QImage(EntryPath("large", Photo("b.jpg"))).size(), QSize(256, 192));
}

// The planted entry is valid and would be used with the cache on, so the broken result shows that
// it was not read. The invalid source after each call shows that neither the failure nor the
// decoded photo is queued for writing.
TEST_F(SharedFixture, SwitchedOffTheCacheIsNeitherReadNorWritten)
{
    qmtest::WriteTextFile(Photo("a.jpg"), "undecodable");
    WriteForeignEntry("large", Photo("a.jpg"), Solid(256, 192, qRgb(10, 200, 10)), KeysOf(Photo("a.jpg")));
    qmtest::WriteJpeg(Photo("b.jpg"), 400, 300);
    SetSharedThumbnailsEnabled(false);
    SharedThumbWrite write;
    EXPECT_TRUE(MakeStripThumbnail(StripJob(Photo("a.jpg")), &write).broken);
    EXPECT_FALSE(write.source.Valid());
    EXPECT_FALSE(MakeStripThumbnail(StripJob(Photo("b.jpg")), &write).image.isNull());
    EXPECT_FALSE(write.source.Valid());
    // The switch is process-wide; the fixture sets it again for its own tests, but tests outside
    // it would otherwise find the cache off.
    SetSharedThumbnailsEnabled(true);
}

}   // namespace
