// The thumbnail strip: listing rules and order, cell geometry, thumbnails loaded off the UI
// thread with their marks, AllDisplayed, selection, removal, whole pictures, and teardown
// with loads in flight.
#include "widgets/ThumbStrip.h"
#include "platform/PictureFormats.h"
#include "platform/StripLayout.h"
#include "platform/Threads.h"
#include "tests/support/DngWriter.h"
#include "tests/support/TestSupport.h"
#include "widgets/ThumbLoader.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using qm::ThumbState;
using qm::ThumbStrip;

namespace {

QStringList Names(const std::vector<qm::StripEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries) out << QFileInfo(e.path).fileName();
    return out;
}

QByteArray JpegBytes(int w, int h)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    qmtest::GradientImage(w, h).save(&buffer, "JPEG");
    return bytes;
}

struct StripFixture : testing::Test {
    QTemporaryDir dir;
    void SetUp() override { qm::RegisterPictureFormats(); }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // A strip laid out like the window's: one column, a few cells in view.
    static void Place(ThumbStrip& strip, int height = 400)
    {
        strip.setFrameShape(QFrame::NoFrame);
        strip.resize(175, height);
    }
};

TEST_F(StripFixture, FillRulesAndOrder)
{
    qmtest::WriteJpeg(Path("a.jpg"), 40, 30);
    qmtest::WriteImage(Path("B.PNG"), qmtest::GradientImage(40, 30), "PNG");
    qmtest::WriteTextFile(Path("notes.txt"), "not a picture");
    qmtest::WriteTextFile(Path("clip.avi"), JpegBytes(20, 20));   // picture content, avi name
    qmtest::WriteTextFile(Path("CLIP2.AVI"), JpegBytes(20, 20));
    qmtest::WriteJpeg(Path(".hidden.jpg"), 40, 30);
    QDir(dir.path()).mkdir("sub");
    qmtest::WriteJpeg(Path("sub/inside.jpg"), 40, 30);
    QDir(dir.path()).mkdir("folder.jpg");                          // a folder named like a picture
    qmtest::WriteTextFile(Path("photo.dat"), JpegBytes(40, 30));   // known by its content
    ASSERT_TRUE(QFile::link(Path("a.jpg"), Path("link.jpg")));
    ASSERT_TRUE(QFile::link(Path("gone.jpg"), Path("dangling.jpg")));
    ASSERT_TRUE(QFile::link(Path("sub"), Path("folderlink.jpg")));
    // A FIFO must be left out unread: sniffing it would block the fill for ever.
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("pipe.dat")).constData(), 0600), 0);
    // Upper-cased, '_' sorts after 'Z'; lower-cased it would sort before 'z'.
    qmtest::WriteJpeg(Path("Z_last.jpg"), 10, 10);
    qmtest::WriteJpeg(Path("zz.jpg"), 10, 10);

    const auto entries = qm::ListPictureFolder(dir.path());
    EXPECT_EQ(Names(entries), (QStringList{"a.jpg", "B.PNG", "link.jpg", "photo.dat", "zz.jpg", "Z_last.jpg"}));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].path, QDir(dir.path()).absoluteFilePath("a.jpg"));
    const QFileInfo a(Path("a.jpg"));
    EXPECT_EQ(entries[0].facts.size, a.size());
    EXPECT_EQ(entries[0].facts.mtimeNs / 1000000, a.lastModified().toMSecsSinceEpoch());
    EXPECT_GT(entries[0].facts.createdNs, 0);
    // A trailing separator changes nothing; a missing folder lists nothing.
    EXPECT_EQ(qm::ListPictureFolder(dir.path() + "/").size(), entries.size());
    EXPECT_TRUE(qm::ListPictureFolder(dir.path() + "/no-such-folder").empty());
}

TEST_F(StripFixture, PhoneAndCameraFoldersTakePicturesAndLeaveSidecarsAndVideos)
{
    // Names the extension settles (content never read, even when broken), and names only
    // the first bytes can settle.
    const QByteArray isoVideo("\0\0\0\x18"
                              "ftypqt  \0\0\0\0qt  ",
                              20);
    const QByteArray mp4("\0\0\0\x18"
                         "ftypisom\0\0\x02\0isomiso2",
                         24);
    const QByteArray heicHead("\0\0\0\x18"
                              "ftypheic\0\0\0\0mif1heic",
                              24);
    const QByteArray jxlHead("\0\0\0\x0CJXL \r\n\x87\n", 12);
    struct Case {
        const char* name;
        QByteArray content;
        bool taken;
    } cases[] = {
        {"IMG_0001.HEIC", "broken", true},
        {"IMG_0002.MOV", isoVideo, false},
        {"IMG_0002.AAE", "<?xml?><plist/>", false},
        {"IMG_0003.webp", "broken", true},
        {"IMG_0004.avif", "x", true},
        {"IMG_0005.jxl", "x", true},
        {"DSC_0006.NEF", "x", true},
        {"DSC_0006.xmp", "<x:xmpmeta/>", false},
        {"_MG_0007.CR3", "x", true},
        {"P0008.RW2", "x", true},
        {"P0008.ORF", "x", true},
        {"DSCF0009.RAF", "x", true},
        {"IMGP0010.PEF", "x", true},
        {"A0011.ARW", "x", true},
        {"B0012.dng", "x", true},
        {"C0013.CR2", "x", true},
        {"clip.MP4", mp4, false},
        {"still.dat", heicHead, true},
        {"jxl.bin", jxlHead, true},
        {"fuji.dat", "FUJIFILMCCD-RAW 0201FF383501", true},
        {"canon.dat", QByteArray("II*\0\x10\0\0\0CR\x02\0", 12), true},
        {"old.bmp", "BM but not a header", true},
    };
    QStringList expected;
    for (const Case& c : cases) {
        qmtest::WriteTextFile(Path(c.name), c.content);
        if (c.taken) expected << c.name;
    }
    std::sort(expected.begin(), expected.end(), qm::StripNameLess);
    EXPECT_EQ(Names(qm::ListPictureFolder(dir.path())), expected);
}

TEST_F(StripFixture, ManyUnknownNamesAreSniffedWithTheSameVerdicts)
{
    // Enough files without a telling extension that the sniffing is spread over threads.
    QStringList expected;
    for (int i = 0; i < 700; ++i) {
        const QString name = QStringLiteral("f%1.%2").arg(i).arg(i % 3 == 0 ? "xmp" : "dat");
        qmtest::WriteTextFile(Path(name), i % 3 == 0 ? QByteArray("<x:xmpmeta/>") : JpegBytes(4, 4));
        if (i % 3 != 0) expected << name;
        if (i % 50 == 0) {
            qmtest::WriteJpeg(Path(QStringLiteral("g%1.jpg").arg(i)), 4, 4);
            expected << QStringLiteral("g%1.jpg").arg(i);
        }
    }
    std::sort(expected.begin(), expected.end(), qm::StripNameLess);
    EXPECT_EQ(Names(qm::ListPictureFolder(dir.path())), expected);
}

TEST(StripOrder, OrdinalAfterUpperCasing)
{
    struct Case {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"a.jpg", "B.jpg", true},                                        // case ignored
        {"B.jpg", "a.jpg", false},    {"img10.jpg", "img9.jpg", true},   // ordinal, not numeric
        {"aab.jpg", "a_b.jpg", true},                                    // '_' sorts after letters once upper-cased
        {"A.jpg", "a.jpg", true},   // equal but for case: plain order decides, stably
        {"a.jpg", "A.jpg", false},    {"a.jpg", "a.jpg", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::StripNameLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(StripLayout, CellsRangesAndHits)
{
    qm::StripMetrics m;   // 150 x 100 box, 5 px borders, 16 px text: pitch 121
    ASSERT_EQ(m.RowPitch(), 121);
    EXPECT_EQ(qm::StripContentHeight(m, 0), 0);
    EXPECT_EQ(qm::StripContentHeight(m, 3), 5 + 3 * 121);
    EXPECT_EQ(qm::StripCellRect(m, 2, 160, 0), QRect(5, 5 + 242, 150, 116));
    EXPECT_EQ(qm::StripCellRect(m, 0, 300, 10), QRect(75, -5, 150, 116));   // centred, scrolled

    struct RangeCase {
        int count, height, scroll, first, last;
    } ranges[] = {
        {10, 400, 0, 0, 3},       // 4th cell starts at 368: partly in view
        {10, 121, 121, 1, 1},     // border above cell 1 hidden, cell 2 starts at 247 - 121 + 5
        {10, 400, 5000, 10, 9},   // scrolled past the end: nothing
        {2, 1000, 0, 0, 1},     {0, 400, 0, 0, -1},
    };
    for (const auto& r : ranges) {
        const auto v = qm::StripVisibleRange(m, r.count, r.height, r.scroll);
        EXPECT_EQ(v.first, r.first) << r.scroll;
        EXPECT_EQ(v.last, r.last) << r.scroll;
    }

    struct HitCase {
        int x, y, scroll, index;
    } hits[] = {
        {10, 10, 0, 0},   {10, 2, 0, -1},     // the top border hits nothing
        {10, 122, 0, -1}, {10, 126, 0, 1},    // the border between cells, then cell 1
        {2, 10, 0, -1},   {156, 10, 0, -1},   // left and right of the column
        {10, 10, 121, 1}, {10, 5 + 10 * 121, 0, -1},
    };
    for (const auto& h : hits)
        EXPECT_EQ(qm::StripIndexAt(m, 10, 160, h.scroll, h.x, h.y), h.index) << h.x << "," << h.y;

    EXPECT_EQ(qm::StripScrollToShow(m, 0, 400, 0), 0);
    EXPECT_EQ(qm::StripScrollToShow(m, 5, 400, 0), 5 + 5 * 121 + 116 + 5 - 400);
    EXPECT_EQ(qm::StripScrollToShow(m, 1, 400, 500), 121);

    EXPECT_EQ(qm::FitIntoBox(400, 200, 150, 100), QSize(150, 75));
    EXPECT_EQ(qm::FitIntoBox(200, 400, 150, 100), QSize(50, 100));
    EXPECT_EQ(qm::FitIntoBox(60, 40, 150, 100), QSize(60, 40));   // never enlarged
    EXPECT_EQ(qm::FitIntoBox(10000, 1, 150, 100), QSize(150, 1));
    EXPECT_EQ(qm::FitIntoBox(0, 10, 150, 100), QSize(0, 0));
}

TEST(StripThumbnail, FilteredAndLaidOnWhite)
{
    // Single-pixel stripes shrunk 8 times must average to grey instead of aliasing.
    qm::Bitmap stripes(1200, 800);
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1200; ++x) stripes.SetPixel(x, y, (x % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage t = qm::FitThumbnailImage(stripes, QSize(150, 100));
    ASSERT_EQ(t.size(), QSize(150, 100));
    for (QPoint p : {QPoint(10, 10), QPoint(75, 50), QPoint(140, 90)}) {
        EXPECT_GT(qRed(t.pixel(p)), 100);
        EXPECT_LT(qRed(t.pixel(p)), 155);
    }
    qm::Bitmap clear(20, 10, qRgb(0, 0, 0));
    clear.AllocateAlpha(0);   // fully transparent black shows as white
    EXPECT_EQ(qm::FitThumbnailImage(clear, QSize(150, 100)).pixel(5, 5), qRgb(255, 255, 255));
}

TEST_F(StripFixture, ThumbnailsLoadWithMarksAndAllDisplayedOnce)
{
    qmtest::WriteImage(Path("a.jpg"), qmtest::GradientImage(400, 200), "JPEG");
    QImage red(300, 600, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    qmtest::WriteImage(Path("b.png"), red, "PNG");
    qmtest::WriteTextFile(Path("c.jpg"), "this is not a jpeg");
    ThumbStrip strip;
    Place(strip);
    strip.show();
    QSignalSpy all(&strip, &ThumbStrip::AllDisplayed);
    strip.FillFromDirectory(dir.path());
    ASSERT_EQ(strip.ImageCount(), 3);
    EXPECT_EQ(strip.SelectedImage(), -1);
    ASSERT_TRUE(qmtest::WaitUntil([&] { return all.count() >= 1; }));
    EXPECT_EQ(strip.State(0), ThumbState::Loaded);
    EXPECT_EQ(strip.Thumbnail(0).size(), QSize(150, 75));
    EXPECT_EQ(strip.State(1), ThumbState::Loaded);
    EXPECT_EQ(strip.Thumbnail(1).size(), QSize(50, 100));
    EXPECT_EQ(QColor(strip.Thumbnail(1).pixel(25, 50)).rgb(), qRgb(255, 0, 0));
    EXPECT_EQ(strip.State(2), ThumbState::Broken);   // keeps its place, shows the mark
    EXPECT_EQ(strip.ImageFileName(2), QDir(dir.path()).absoluteFilePath("c.jpg"));

    // The mark is drawn where the picture would be.
    QImage shot(strip.viewport()->size(), QImage::Format_RGB32);
    strip.viewport()->render(&shot);
    const QRect box = qm::StripPictureRect(qm::StripMetrics{}, strip.EntryRect(2));
    int reddish = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            if (qRed(c) > 150 && qGreen(c) < 100) ++reddish;
        }
    EXPECT_GT(reddish, 20);

    QCoreApplication::processEvents();
    EXPECT_EQ(all.count(), 1);             // nothing new came into view
    strip.FillFromDirectory(dir.path());   // every fill reports again
    EXPECT_TRUE(qmtest::WaitUntil([&] { return all.count() == 2; }));
}

TEST_F(StripFixture, RawFilesShowTheirPreviewTurnedByTheirOrientation)
{
    // Red left, blue right in the preview as stored.
    auto dng = [](int orientation) {
        qmtest::DngLayout layout;
        layout.sensorWidth = 400;
        layout.sensorHeight = 300;
        layout.orientation = orientation;
        layout.previewJpeg = qmtest::EncodeJpeg(qmtest::TwoColourPicture(400, 300));
        layout.previewWidth = 400;
        layout.previewHeight = 300;
        return qmtest::MakeDng(layout);
    };
    qmtest::WriteTextFile(Path("a.CR2"), dng(1));
    qmtest::WriteTextFile(Path("b.dng"), dng(6));   // turned clockwise: red on top
    qmtest::WriteTextFile(Path("c.NEF"), dng(8));   // anticlockwise: blue on top
    ThumbStrip strip;
    Place(strip);
    strip.show();
    QSignalSpy all(&strip, &ThumbStrip::AllDisplayed);
    strip.FillFromDirectory(dir.path());
    ASSERT_EQ(strip.ImageCount(), 3);
    ASSERT_TRUE(qmtest::WaitUntil([&] { return all.count() >= 1; }));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(strip.State(i), ThumbState::Loaded) << i;
    auto isRed = [](QRgb c) { return qRed(c) > 150 && qBlue(c) < 100; };
    auto isBlue = [](QRgb c) { return qBlue(c) > 150 && qRed(c) < 100; };
    const QImage a = strip.Thumbnail(0), b = strip.Thumbnail(1), c = strip.Thumbnail(2);
    EXPECT_GT(a.width(), a.height());
    EXPECT_TRUE(isRed(a.pixel(a.width() / 4, a.height() / 2)));
    EXPECT_EQ(b.size(), QSize(75, 100));
    EXPECT_TRUE(isRed(b.pixel(b.width() / 2, b.height() / 4)));
    EXPECT_TRUE(isBlue(b.pixel(b.width() / 2, 3 * b.height() / 4)));
    EXPECT_EQ(c.size(), QSize(75, 100));
    EXPECT_TRUE(isBlue(c.pixel(c.width() / 2, c.height() / 4)));
    EXPECT_TRUE(isRed(c.pixel(c.width() / 2, 3 * c.height() / 4)));
}

TEST_F(StripFixture, EmptyFolderStillReportsAllDisplayed)
{
    ThumbStrip strip;
    Place(strip);
    QSignalSpy all(&strip, &ThumbStrip::AllDisplayed);
    strip.FillFromDirectory(dir.path());
    EXPECT_EQ(strip.ImageCount(), 0);
    EXPECT_TRUE(qmtest::WaitUntil([&] { return all.count() == 1; }));
}

TEST_F(StripFixture, ScrollingToNewThumbnailsReportsAgainAndOldOnesMayBeDropped)
{
    for (int i = 0; i < 40; ++i) qmtest::WriteJpeg(Path(QString("p%1.jpg").arg(i, 2, 10, QChar('0'))), 60, 40);
    ThumbStrip strip;
    Place(strip, 300);
    // Room for what is in view and a page either side of it (6 thumbnails), no more.
    const qint64 budget = qint64(60) * 40 * 4 * 6;
    strip.SetCacheBudget(budget);
    strip.show();
    QSignalSpy all(&strip, &ThumbStrip::AllDisplayed);
    strip.FillFromDirectory(dir.path());
    ASSERT_TRUE(qmtest::WaitUntil([&] { return all.count() == 1; }));
    EXPECT_EQ(strip.FirstVisible(), 0);
    EXPECT_EQ(strip.State(30), ThumbState::NotLoaded);   // far below: never asked for

    strip.verticalScrollBar()->setValue(strip.verticalScrollBar()->maximum());
    ASSERT_TRUE(qmtest::WaitUntil([&] { return all.count() == 2; }));
    for (int i = strip.FirstVisible(); i <= strip.LastVisible(); ++i)
        EXPECT_EQ(strip.State(i), ThumbState::Loaded) << i;
    // No entry is left waiting for a request that was dropped.
    EXPECT_TRUE(qmtest::WaitUntil([&] {
        for (int i = 0; i < strip.ImageCount(); ++i)
            if (strip.State(i) == ThumbState::Loading) return false;
        return true;
    }));
    // Far from view and over budget: the first thumbnails were given up again.
    EXPECT_EQ(strip.State(0), ThumbState::NotLoaded);
    EXPECT_TRUE(strip.Thumbnail(0).isNull());
    EXPECT_LE(strip.CacheBytes(), budget);

    strip.verticalScrollBar()->setValue(0);   // back to thumbnails that load again
    EXPECT_TRUE(qmtest::WaitUntil([&] { return all.count() == 3; }));
    strip.resize(175, 1100);   // a taller strip brings in cells beyond the page read ahead
    EXPECT_TRUE(qmtest::WaitUntil([&] { return all.count() == 4; }));
    EXPECT_EQ(strip.State(8), ThumbState::Loaded);
}

TEST_F(StripFixture, UserSelectionSignalsCodeSelectionDoesNot)
{
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"}) qmtest::WriteJpeg(Path(n), 30, 20);
    ThumbStrip strip;
    Place(strip);
    strip.FillFromDirectory(dir.path());
    QSignalSpy selects(&strip, &ThumbStrip::ImageSelect);
    strip.SetSelectedImage(2);
    EXPECT_EQ(strip.SelectedImage(), 2);
    strip.SetSelectedImage(99);
    EXPECT_EQ(strip.SelectedImage(), -1);
    EXPECT_EQ(selects.count(), 0);

    const QRect cell = strip.EntryRect(1);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(cell.center()),
                      strip.viewport()->mapToGlobal(QPointF(cell.center())), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(strip.viewport(), &press);
    EXPECT_EQ(strip.SelectedImage(), 1);
    EXPECT_EQ(strip.accessibleDescription(), "b.jpg");
    // Screen readers see a list of the file names with the selected one marked.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&strip);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Value), "b.jpg");
    ASSERT_EQ(list->childCount(), 6);
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), "b.jpg");
    EXPECT_TRUE(list->child(1)->state().selected);
    EXPECT_FALSE(list->child(2)->state().selected);
    EXPECT_EQ(list->indexOfChild(list->child(4)), 4);

    auto key = [&](int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(&strip, &e);
    };
    key(Qt::Key_Down);
    key(Qt::Key_End);
    key(Qt::Key_Down);   // already last: no selection, no signal
    key(Qt::Key_Home);
    QList<int> got;
    for (const auto& args : selects) got << args.at(0).toInt();
    EXPECT_EQ(got, (QList<int>{1, 2, 5, 0}));
    // The selection was scrolled into view.
    key(Qt::Key_End);
    EXPECT_EQ(strip.LastVisible(), 5);
}

TEST_F(StripFixture, DeleteMovesSelectionAndKeepsFiles)
{
    struct Case {
        int selected, removed, expect;
        const char* expectName;
    } cases[] = {
        {1, 1, 1, "c.jpg"},                                        // the one that took its place
        {2, 2, 1, "b.jpg"},                                        // the last removed: the new last
        {0, 2, 0, "a.jpg"},                                        // another entry: selection stays on the same file
        {2, 0, 1, "c.jpg"}, {-1, 0, -1, ""}, {1, 7, 1, "b.jpg"},   // out of range: nothing happens
    };
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) qmtest::WriteJpeg(Path(n), 30, 20);
    for (const auto& c : cases) {
        ThumbStrip strip;
        Place(strip);
        strip.FillFromDirectory(dir.path());
        strip.SetSelectedImage(c.selected);
        QSignalSpy selects(&strip, &ThumbStrip::ImageSelect);
        strip.DeleteImage(c.removed);
        EXPECT_EQ(strip.SelectedImage(), c.expect) << c.selected << "/" << c.removed;
        EXPECT_EQ(QFileInfo(strip.ImageFileName(strip.SelectedImage())).fileName(), QString(c.expectName));
        EXPECT_EQ(strip.accessibleDescription(), QString(c.expectName));
        EXPECT_EQ(selects.count(), 0);
    }
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) EXPECT_TRUE(QFile::exists(Path(n)));
}

TEST_F(StripFixture, WholePicturesAndReplacedPictures)
{
    qmtest::WriteImage(Path("a.png"), qmtest::GradientImage(400, 200), "PNG");
    qmtest::WriteTextFile(Path("b.jpg"), "broken");
    ThumbStrip strip;
    Place(strip);
    strip.show();
    QSignalSpy all(&strip, &ThumbStrip::AllDisplayed);
    strip.FillFromDirectory(dir.path());

    qm::Bitmap* whole = strip.GetTIEBitmap(0);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->Width(), 400);
    EXPECT_EQ(whole->Height(), 200);
    EXPECT_EQ(whole->Pixel(399, 0), qRgb(255, 0, 128));
    strip.ReleaseBitmap(0, true);
    EXPECT_EQ(strip.GetTIEBitmap(-1), nullptr);
    EXPECT_EQ(strip.GetTIEBitmap(2), nullptr);
    EXPECT_EQ(strip.GetTIEBitmap(1), nullptr);   // cannot be decoded
    strip.ReleaseBitmap(-1, true);               // harmless

    ASSERT_TRUE(qmtest::WaitUntil([&] { return all.count() == 1; }));
    strip.SetImage(0, qm::Bitmap(300, 300, qRgb(0, 0, 255)));
    ASSERT_TRUE(qmtest::WaitUntil([&] {
        const QImage t = strip.Thumbnail(0);
        return !t.isNull() && t.pixel(t.width() / 2, t.height() / 2) == qRgb(0, 0, 255);
    }));
    EXPECT_EQ(strip.Thumbnail(0).size(), QSize(100, 100));
    qm::Bitmap* replaced = strip.GetTIEBitmap(0);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->Width(), 300);
    replaced->Fill(qRgb(0, 255, 0));   // changed in place, then given back with its changes
    strip.ReleaseBitmap(0, true);
    EXPECT_TRUE(qmtest::WaitUntil([&] {
        const QImage t = strip.Thumbnail(0);
        return !t.isNull() && t.pixel(50, 50) == qRgb(0, 255, 0);
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(all.count(), 1);               // replacing pictures is not a new display
    strip.SetImage(5, qm::Bitmap(10, 10));   // out of range: ignored
}

TEST_F(StripFixture, FileGoneAfterTheFillShowsTheBrokenMark)
{
    qmtest::WriteJpeg(Path("a.jpg"), 60, 40);
    qmtest::WriteJpeg(Path("b.jpg"), 60, 40);
    ThumbStrip strip;
    Place(strip);
    QSignalSpy all(&strip, &ThumbStrip::AllDisplayed);
    strip.FillFromDirectory(dir.path());
    ASSERT_TRUE(qmtest::WaitUntil([&] { return all.count() == 1; }));
    ASSERT_TRUE(QFile::remove(Path("a.jpg")));
    EXPECT_EQ(strip.GetTIEBitmap(0), nullptr);
    strip.UpdateImage(0);   // reread from the file, which is gone
    EXPECT_TRUE(qmtest::WaitUntil([&] { return strip.State(0) == ThumbState::Broken; }));
    EXPECT_EQ(strip.ImageCount(), 2);   // the entry keeps its place
    EXPECT_EQ(strip.State(1), ThumbState::Loaded);
}

TEST_F(StripFixture, ClearAndTeardownWithLoadsInFlight)
{
    for (int i = 0; i < 60; ++i) qmtest::WriteJpeg(Path(QString("big%1.jpg").arg(i)), 1600, 1200);
    {
        ThumbStrip strip;
        Place(strip, 8000);   // everything in view: all 60 queued at once
        strip.show();
        strip.FillFromDirectory(dir.path());
        strip.Clear();
        EXPECT_EQ(strip.ImageCount(), 0);
        EXPECT_EQ(strip.SelectedImage(), -1);
        QSignalSpy all(&strip, &ThumbStrip::AllDisplayed);
        strip.FillFromDirectory(dir.path());   // results of the first fill must not land here
        ASSERT_TRUE(qmtest::WaitUntil([&] { return all.count() == 1; }, 60000));
        for (int i = 0; i < strip.ImageCount(); ++i) ASSERT_EQ(strip.State(i), ThumbState::Loaded) << i;
        strip.FillFromDirectory(dir.path());
    }   // destroyed while loading
    for (int round = 0; round < 3; ++round) {
        auto strip = std::make_unique<ThumbStrip>();
        Place(*strip, 8000);
        strip->FillFromDirectory(dir.path());
        QCoreApplication::processEvents();
        strip.reset();
    }
    QCoreApplication::processEvents();   // queued results of destroyed strips go nowhere
    SUCCEED();
}

// A loader's runners never outlive it detached: those done by its end are joined then, and one
// still at work past its wait is joined once that work ends (when the application goes at the
// latest), so none is inside the libraries while the program's end tears them down.
TEST(ThumbLoaderEnd, RunnersAreJoinedNotLeftRunning)
{
    constexpr quint64 kHeld = 1000;
    std::atomic<bool> inside{false}, release{false}, finished{false};
    const qm::ThumbLoader::Maker maker = [&](const qm::ThumbJob& job, qm::SharedThumbWrite*) {
        if (job.id == kHeld) {
            inside = true;
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            finished = true;
        }
        qm::ThumbResult r;
        r.id = job.id;
        r.image = QImage(4, 4, QImage::Format_RGB32);
        return r;
    };
    auto jobs = [](quint64 first, int n) {
        std::vector<qm::ThumbJob> out(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) out[size_t(i)].id = first + quint64(i);
        return out;
    };
    {
        // Torn down with loads in flight and runners that already ran out of work.
        qm::ThumbLoader loader(4, nullptr, maker);
        int delivered = 0;
        loader.OnLoaded = [&](qm::ThumbResult&) { ++delivered; };
        loader.Submit(jobs(1, 8));
        ASSERT_TRUE(qmtest::WaitUntil([&] { return delivered == 8; }));
        loader.Submit(jobs(100, 40));
    }
    EXPECT_TRUE(qm::JoinLeftThreads(std::chrono::milliseconds(0)));

    int delivered = 0;
    {
        qm::ThumbLoader loader(2, nullptr, maker);
        loader.OnLoaded = [&](qm::ThumbResult&) { ++delivered; };
        loader.Submit(jobs(kHeld, 1));
        ASSERT_TRUE(qmtest::WaitUntil([&] { return inside.load(); }));
    }   // gives up waiting for the held job
    EXPECT_FALSE(finished.load());
    EXPECT_FALSE(qm::JoinLeftThreads(std::chrono::milliseconds(0)));   // kept, still at work
    release = true;
    EXPECT_TRUE(qm::JoinLeftThreads(std::chrono::seconds(60)));
    EXPECT_TRUE(finished.load());
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

}   // namespace

TEST_F(StripFixture, WithoutThreadsThumbnailsAreMadeOnTheWindowsThread)
{
    // The system grants no thread: the strip still fills, one thumbnail a turn of the event
    // loop, and its teardown does not wait for runners that never started.
    for (int k = 0; k < 4; ++k)
        qmtest::WriteImage(Path(QStringLiteral("p%1.jpg").arg(k)), qmtest::GradientImage(300, 200), "JPEG");
    qm::ThreadStartRefusal refuse;
    ThumbStrip strip;
    Place(strip);
    strip.show();
    QSignalSpy all(&strip, &ThumbStrip::AllDisplayed);
    strip.FillFromDirectory(dir.path());
    ASSERT_EQ(strip.ImageCount(), 4);
    ASSERT_TRUE(qmtest::WaitUntil([&] { return all.count() >= 1; }));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(strip.State(k), ThumbState::Loaded) << k;
}
