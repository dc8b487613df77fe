// The picture libraries' messages go through one handler: a file read with complaints gives
// one line naming it, messages with no file are said once, and a program that reports each file
// itself gets them held for it.
#include <vips/vips8>

#include "platform/LibraryMessages.h"
#include "tests/support/FrontDoor.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Collects the lines said while it lives.
struct Lines {
    std::mutex m;
    QStringList said;
    Lines()
    {
        qm::SetLibraryMessageSink([this](const QString& line) {
            std::lock_guard lock(m);
            said << line;
        });
    }
    ~Lines() { qm::SetLibraryMessageSink(nullptr); }
};

void Put16(QByteArray& b, int v) { b.append(char(v & 0xFF)).append(char(v >> 8)); }
void Put32(QByteArray& b, uint32_t v) { Put16(b, int(v & 0xFFFF)), Put16(b, int(v >> 16)); }

// An 8 x 8 grey TIFF whose StripByteCounts is 0: libtiff warns that it is bogus, then reads it.
QByteArray BogusStripCountsTiff()
{
    QByteArray b("II*\0", 4);
    Put32(b, 8);
    const int entries = 9;
    const uint32_t pixels = 8 + 2 + 12 * entries + 4;
    Put16(b, entries);
    const uint32_t tags[][2] = {{256, 8},      {257, 8}, {258, 8}, {259, 1}, {262, 1},
                                {273, pixels}, {277, 1}, {278, 8}, {279, 0}};
    for (const auto& t : tags) {
        Put16(b, int(t[0]));
        Put16(b, t[0] == 273 || t[0] == 279 ? 4 : 3);   // LONG offsets and counts, else SHORT
        Put32(b, 1);
        Put32(b, t[1]);
    }
    Put32(b, 0);
    b.append(QByteArray(64, char(0x80)));
    return b;
}

QByteArray CutJpeg()
{
    QTemporaryDir dir;
    const QString f = dir.filePath("whole.jpg");
    qmtest::WriteJpeg(f, 800, 600);
    QFile file(f);
    file.open(QIODevice::ReadOnly);
    return file.readAll().left(6000);
}

}   // namespace

TEST(LibraryMessages, AFileReadWithComplaintsGivesOneLineNamingIt)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"bogus.tif", BogusStripCountsTiff()},
        {"cut.jpg", CutJpeg()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        Lines lines;
        (void)qmtest::ReadPicture(path);
        (void)qmtest::ReadPicture(path);   // twice: a line each time, one a read
        std::lock_guard lock(lines.m);
        ASSERT_EQ(lines.said.size(), 2) << lines.said.join('\n').toStdString();
        for (const QString& line : lines.said) EXPECT_TRUE(line.contains(path)) << line.toStdString();
    }
}

TEST(LibraryMessages, EachSourceIsCountedForTheFileItSpeaksOf)
{
    Lines lines;
    {
        qm::LibraryMessageScope scope("/pictures/a.tif");
        g_log("VIPS", G_LOG_LEVEL_WARNING, "%s", "");   // libvips' empty warning: nothing
        g_log("VIPS", G_LOG_LEVEL_WARNING, "Bogus \"StripByteCounts\" field, ignoring");
        {
            qm::LibraryMessageScope inner("/pictures/a.tif");   // a fallback decoder: the same file
            qWarning("libpng error: Read Error");
        }
        qm::NoteLibraryMessage("error in tile 0 x 16\n");
    }
    {
        qm::LibraryMessageScope quiet("/pictures/b.tif");   // said nothing: no line
    }
    std::lock_guard lock(lines.m);
    ASSERT_EQ(lines.said.size(), 1) << lines.said.join('\n').toStdString();
    EXPECT_EQ(lines.said[0], qm::LibraryMessageLine("/pictures/a.tif", "Bogus \"StripByteCounts\" field, ignoring", 3));
    EXPECT_TRUE(lines.said[0].endsWith(": /pictures/a.tif: Bogus \"StripByteCounts\" field, ignoring (and 2 more)"))
        << lines.said[0].toStdString();
}

TEST(LibraryMessages, WithoutAFileEachKindIsSaidOnce)
{
    Lines lines;
    for (int y = 0; y < 64; y += 16) g_log("VIPS", G_LOG_LEVEL_WARNING, "error in tile 0 x %d (no file)", y);
    g_log("VIPS", G_LOG_LEVEL_WARNING, "another kind (no file)");
    g_log("VIPS", G_LOG_LEVEL_INFO, "a note GLib keeps to itself (no file)");
    std::lock_guard lock(lines.m);
    ASSERT_EQ(lines.said.size(), 2) << lines.said.join('\n').toStdString();
    EXPECT_TRUE(lines.said[0].endsWith("error in tile 0 x 0 (no file)"));
    EXPECT_TRUE(lines.said[1].endsWith("another kind (no file)"));
}

TEST(LibraryMessages, HeldMessagesWaitForTheirFile)
{
    Lines lines;
    qm::HoldLibraryMessages(true);
    for (int k = 0; k < 2; ++k) {
        qm::LibraryMessageScope scope("/pictures/c.png");
        qm::NoteLibraryMessage(k == 0 ? "first" : "second");
    }
    qm::HoldLibraryMessages(false);
    const qm::HeldLibraryMessage held = qm::TakeLibraryMessage("/pictures/c.png");
    EXPECT_EQ(held.first, "first");
    EXPECT_EQ(held.count, 2);
    EXPECT_EQ(qm::TakeLibraryMessage("/pictures/c.png").count, 0);
    std::lock_guard lock(lines.m);
    EXPECT_TRUE(lines.said.isEmpty());
}
