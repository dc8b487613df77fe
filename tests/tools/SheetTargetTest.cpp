// Where quiltmere-sheet may write: never over a photo of an input folder however the paths are
// spelt, over its own earlier sheets only, and into FIFOs and devices without replacing them.
// libvips first: its GLib headers use a name Qt defines as a macro.
#include <vips/vips8>

#include "tests/support/TestSupport.h"
#include "tools/sheet/OutputTarget.h"
#include "tools/sheet/SheetMark.h"
#include "tools/sheet/SheetTool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qm::sheet;

namespace {

// Runs the tool in this process and returns its exit code. What it writes to standard output goes
// to a temporary file that is dropped unread; its messages are copied to `errText` when the caller
// passes one.
int RunTool(const QStringList& args, QString* errText = nullptr)
{
    std::FILE* err = std::tmpfile();
    std::FILE* out = std::tmpfile();
    const int code = RunSheetTool(args, out, err);
    if (errText) {
        // The stream stands at its end after the tool's writes, and C asks for a repositioning
        // between writing and reading the same stream.
        std::rewind(err);
        QByteArray bytes;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, err)) > 0;) bytes.append(buf, qsizetype(n));
        *errText = QString::fromLocal8Bit(bytes);
    }
    std::fclose(err);
    std::fclose(out);
    return code;
}

// A file that cannot be opened gives "<missing>" rather than nothing, so that a comparison tells
// it from an empty file.
QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every entry of a folder with its content, so that "nothing written" covers temporary files.
QMap<QString, QByteArray> Snapshot(const QString& dir)
{
    // Keys are bare file names, and sub-folders are not entered: a test that cares about two
    // levels takes two snapshots. The System filter also lists FIFOs, and opening one for reading
    // waits for a writer, so this is for folders that hold none.
    QMap<QString, QByteArray> all;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
        all[name] = Contents(dir + QLatin1Char('/') + name);
    return all;
}

// The working folder for relative paths, put back afterwards.
class InFolder {
public:
    // `before_` is set before the body changes the folder. The working folder belongs to the whole
    // process, so no other thread may rely on relative paths while an object of this class lives.
    explicit InFolder(const QString& dir) : before_(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~InFolder() { QDir::setCurrent(before_); }

private:
    const QString before_;
};

// Reads a FIFO to its end on a thread of its own.
class FifoReader {
public:
    explicit FifoReader(const QString& fifo) : fifo_(QFile::encodeName(fifo))
    {
        // The thread starts in the body, when all members exist. It has `bytes_` to itself until
        // Finish() joins it.
        thread_ = std::thread([this] {
            // Without O_NONBLOCK this waits until somebody opens the FIFO for writing, which is
            // why it needs a thread beside the tool.
            const int fd = ::open(fifo_.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return;
            char buf[65536];
            // The read gives 0 once the last writer has closed, and the thread ends there: bytes
            // sent through a later, second opening would not be collected.
            for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes_.append(buf, qsizetype(n));
            ::close(fd);
        });
    }
    // The bytes read; a writer that never came is stood in for, so that the reader ends.
    QByteArray Finish()
    {
        // If the reader still waits in its open, this opening releases it and the close gives it
        // an end of file, so the result is empty. If the reader has already finished, a
        // non-blocking open for writing fails at once instead of hanging, and there is nothing to
        // close.
        const int fd = ::open(fifo_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        // Has to come before `bytes_` is read, and before the object goes: destroying a
        // std::thread that was not joined ends the program. Call Finish() once for each reader.
        thread_.join();
        return bytes_;
    }

private:
    const QByteArray fifo_;
    QByteArray bytes_;
    std::thread thread_;
};

}   // namespace

TEST(SheetTarget, APhotoOfAnInputFolderIsNeverWrittenOver)
{
    // Each case runs in a working folder holding the input folder d/ with photos a.jpg, b.jpg
    // and the page photo box-001.png; the output names one of them, spelt another way each time.
    struct Case {
        const char* what;
        // A function rather than a list, because some cases first make a link or a sub-folder
        // inside the working folder, which exists only once the loop has set it up.
        std::function<QStringList(const QString& work)> args;
    };
    const Case cases[] = {
        {"absolute folder, absolute output",
         [](const QString& w) {
             return QStringList{w + "/d", "-o", w + "/d/a.jpg"};
         }},
        {"relative folder, absolute output",
         [](const QString& w) {
             return QStringList{"d", "-o", w + "/d/a.jpg"};
         }},
        {"relative folder, relative output",
         [](const QString&) {
             return QStringList{"d", "-o", "d/a.jpg"};
         }},
        {"folder with a slash, output through dot",
         [](const QString&) {
             // Cleans up to d/a.jpg, so comparing the strings as typed would miss it.
             return QStringList{"d/", "-o", "./d/../d/a.jpg"};
         }},
        {"folder through a link",
         [](const QString& w) {
             QFile::link(w + "/d", w + "/linked");
             return QStringList{"linked", "-o", "d/a.jpg"};
         }},
        {"output through a link",
         [](const QString& w) {
             QFile::link(w + "/d/a.jpg", w + "/out.jpg");
             return QStringList{"d", "-o", "out.jpg"};
         }},
        {"output a hard link elsewhere",
         [](const QString& w) {
             // A hard link has no target to resolve: both names are equally real, so even fully
             // resolved paths differ. What the two share is the device and inode number.
             EXPECT_EQ(
                 ::link(QFile::encodeName(w + "/d/a.jpg").constData(), QFile::encodeName(w + "/hard.jpg").constData()),
                 0);
             return QStringList{"d", "-o", w + "/hard.jpg"};
         }},
        {"photo of a sub-folder",
         [](const QString& w) {
             QDir().mkpath(w + "/d/sub");
             qmtest::WriteJpeg(w + "/d/sub/c.jpg", 90, 60);
             return QStringList{"-r", "d", "-o", "d/sub/c.jpg"};
         }},
        {"a page of the series",
         [](const QString&) { return QStringList{"d", "-o", "d/box.png", "--page", "100x100mm", "--dpi", "72"}; }},
        {"a page of the series, output relative to another spelling",
         [](const QString& w) {
             // No file d/box.png exists; the clash is with the first page's name, box-001.png,
             // which is derived from it.
             return QStringList{w + "/d", "-o", "d/box.png", "--page", "100x100mm", "--dpi", "72"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir work;
        const QString w = work.path();
        QDir().mkpath(w + "/d");
        qmtest::WriteJpeg(w + "/d/a.jpg", 160, 120);
        qmtest::WriteJpeg(w + "/d/b.jpg", 120, 160);
        {
            // Written straight through libvips and not by the tool, so it counts as a photo
            // although its name is that of a page.
            vips::VImage photo = vips::VImage::black(50, 40, vips::VImage::option()->set("bands", 3));
            photo.write_to_file(QFile::encodeName(w + "/d/box-001.png").constData());
        }
        // Declared after `work`, so it is destroyed first: the old working folder is back before
        // the temporary one is removed.
        InFolder in(w);
        // Called before the snapshots, since the links and sub-folders it makes would otherwise
        // look like something the tool wrote.
        const QStringList args = c.args(w);
        const auto before = Snapshot(w + "/d");
        const auto outsideBefore = Snapshot(w);
        QString err;
        EXPECT_EQ(RunTool(args, &err), kExitUsage) << args.join(' ').toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("not written over"))) << err.toStdString();
        EXPECT_EQ(Snapshot(w + "/d"), before) << "nothing written";
        EXPECT_EQ(Snapshot(w), outsideBefore) << "nothing written";
    }
}

TEST(SheetTarget, AnEarlierSheetIsReplacedAndIsNoCell)
{
    // Reruns into the input folder, as one sheet and as a series of pages: the earlier output
    // is recognised by its mark, left out of the cells and replaced.
    struct Case {
        const char* what;
        QStringList extra;
        // Relative to the working folder. For a series it differs from the name given to -o:
        // d/box.png becomes d/box-001.png.
        QString written;   // the file that must hold the sheet
    };
    const Case cases[] = {
        {"one sheet, relative paths", {"-o", "d/sheet.png"}, "d/sheet.png"},
        {"one sheet as JPEG", {"-o", "d/sheet.jpg"}, "d/sheet.jpg"},
        {"one sheet as TIFF", {"-o", "d/sheet.tif"}, "d/sheet.tif"},
        {"one sheet as WebP", {"-o", "d/sheet.webp"}, "d/sheet.webp"},
        {"a series of pages",
         {"-o", "d/box.png", "--page", "60x60mm", "--dpi", "72", "--columns", "1"},
         "d/box-001.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir work;
        const QString w = work.path();
        QDir().mkpath(w + "/d");
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) qmtest::WriteJpeg(w + "/d/" + name, 160, 120);
        InFolder in(w);
        const QStringList args = QStringList{"d"} + c.extra;
        // The first run has to succeed, or the second would have no earlier sheet to meet and the
        // case would show nothing.
        ASSERT_EQ(RunTool(args), kExitOk);
        EXPECT_TRUE(IsOwnSheet(c.written));
        const auto first = Snapshot(w + "/d");
        QString err;
        EXPECT_EQ(RunTool(args, &err), kExitOk) << err.toStdString();
        EXPECT_TRUE(IsOwnSheet(c.written));
        // The same sheet again: the earlier one did not become a cell (same files, same sizes).
        const auto second = Snapshot(w + "/d");
        // Equal names mean that no further page and no temporary file appeared. The contents are
        // not compared, only the sizes below: a sheet taken in as a fourth cell could enlarge the
        // grid or add a page.
        EXPECT_EQ(second.keys(), first.keys());
        // Snapshot keys have no folder, hence fileName(). The string passed is a temporary that
        // ends with this statement, so ask these images for header values such as the width, not
        // for pixels.
        const vips::VImage a = vips::VImage::new_from_buffer(first[QFileInfo(c.written).fileName()].toStdString(), "");
        const vips::VImage b = vips::VImage::new_from_buffer(second[QFileInfo(c.written).fileName()].toStdString(), "");
        EXPECT_EQ(a.width(), b.width());
        EXPECT_EQ(a.height(), b.height());
    }
}

TEST(SheetTarget, TheMarkIsInEveryFormatAndOnNothingElse)
{
    QTemporaryDir work;
    const QString w = work.path();
    qmtest::WriteJpeg(w + "/a.jpg", 160, 120);
    for (const char* ext : {"png", "jpg", "tif", "webp", "pdf"}) {
        SCOPED_TRACE(ext);
        const QString out = w + "/out/sheet." + ext;
        QDir().mkpath(w + "/out");
        ASSERT_EQ(RunTool({w + "/a.jpg", "-o", out, "--page", "A4", "--dpi", "72"}), kExitOk);
        // With --page a picture format gets one numbered file a page, while a PDF holds its pages
        // in one file under the name given.
        const QString written = QString::fromLatin1(ext) == "pdf" ? out : w + "/out/sheet-001." + ext;
        EXPECT_TRUE(IsOwnSheet(written));
    }
    // Holds the tool's name as plain text but is no PNG, so finding those words somewhere in a
    // file must not be enough.
    qmtest::WriteTextFile(w + "/fake.png", QByteArray("quiltmere-sheet"));
    ::mkfifo(QFile::encodeName(w + "/fifo.png").constData(), 0600);
    // Nobody writes to the FIFO, so a check that opened it and waited would hang here.
    for (const char* other : {"a.jpg", "fake.png", "fifo.png", "missing.png"})
        EXPECT_FALSE(IsOwnSheet(w + "/" + other)) << other;
}

TEST(SheetTarget, StreamsAreWrittenIntoAndNeverReplaced)
{
    QTemporaryDir in, work;
    qmtest::WriteJpeg(in.filePath("a.jpg"), 160, 120);
    qmtest::WriteJpeg(in.filePath("b.jpg"), 160, 120);
    const QString w = work.path();
    struct Case {
        const char* what;
        QString target;   // what -o names
        QString fifo;     // the FIFO read while the tool writes ("" for none)
        QStringList extra;
        const char* starts;   // what the bytes that came through begin with
    };
    ASSERT_EQ(::mkfifo(QFile::encodeName(w + "/fifo.png").constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(w + "/fifo.pdf").constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(w + "/pipe").constData(), 0600), 0);
    // The link's target is the FIFO made above; the case that uses it reads from the FIFO and
    // writes through the link.
    QFile::link(w + "/fifo.png", w + "/link.png");
    QFile::link("/dev/null", w + "/null.jpg");
    const Case cases[] = {
        {"a FIFO", w + "/fifo.png", w + "/fifo.png", {}, "\x89PNG"},
        {"a link to a FIFO", w + "/link.png", w + "/fifo.png", {}, "\x89PNG"},
        {"a FIFO without an extension takes a PNG", w + "/pipe", w + "/pipe", {}, "\x89PNG"},
        {"a PDF into a FIFO", w + "/fifo.pdf", w + "/fifo.pdf", {"--page", "A4", "--dpi", "72"}, "%PDF"},
        {"a link to a device", w + "/null.jpg", "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<FifoReader> reader;
        // Started before the tool, because a FIFO opened for writing needs a reader at the other
        // end. The device case has none.
        if (!c.fifo.isEmpty()) reader.emplace(c.fifo);
        QString err;
        // An EXPECT and not an ASSERT: leaving the test here would destroy a reader whose thread
        // is not yet joined.
        EXPECT_EQ(RunTool(QStringList{in.path(), "-o", c.target} + c.extra, &err), kExitOk) << err.toStdString();
        const QByteArray bytes = reader ? reader->Finish() : QByteArray();
        EXPECT_TRUE(bytes.startsWith(c.starts)) << bytes.left(8).toHex().toStdString();
        // Wrapped in a QByteArray so that the text is compared and not the two pointers.
        if (QByteArray(c.starts) == "%PDF") {
            // Offsets of a PDF written into a stream still point where they should.
            const qsizetype at = bytes.lastIndexOf("startxref");
            ASSERT_GT(at, 0);
            // Skips the nine letters of "startxref" and takes the next line: from
            // "startxref\n1234\n%%EOF" comes 1234. It counts from the first byte of the PDF, so it
            // can index `bytes` directly.
            const qsizetype xref = bytes.mid(at + 9).trimmed().split('\n').first().toLongLong();
            EXPECT_TRUE(bytes.mid(xref).startsWith("xref")) << xref;
        } else if (!bytes.isEmpty()) {
            const vips::VImage sheet = vips::VImage::new_from_buffer(bytes.toStdString(), "");
            // The height two 160x120 photos give with the default layout, as the PNG cases pass no
            // extra options. A change of the defaults changes this number.
            EXPECT_EQ(sheet.height(), 192);
        }
    }
    // Nothing was put in the place of the FIFOs, the links or the device.
    struct stat st { };
    // lstat does not follow links, so a link replaced by a regular file would show; stat would
    // report on the target instead.
    ASSERT_EQ(::lstat(QFile::encodeName(w + "/fifo.png").constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(QFile::encodeName(w + "/link.png").constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat(QFile::encodeName(w + "/null.jpg").constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // Five are the three FIFOs and the two links. The System filter is needed for the FIFOs to be
    // listed.
    EXPECT_EQ(QDir(w).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 5)
        << "no temporary file left";
}

TEST(SheetTarget, AFullDeviceFailsAndAFolderIsRefused)
{
    QTemporaryDir in, work;
    qmtest::WriteJpeg(in.filePath("a.jpg"), 160, 120);
    const QString w = work.path();
    // On Linux /dev/full can be opened, but writing to it fails with "no space left", so the error
    // comes during the write and not before it.
    QFile::link("/dev/full", w + "/full.png");
    QFile::link("/dev/full", w + "/full.pdf");
    // Makes taken.png itself a folder, and one that is not empty, so its removal or replacement
    // would show in the check on `inside`.
    QDir().mkpath(w + "/taken.png/inside");
    struct Case {
        QString target;
        QStringList extra;
        int code;
        const char* says;
    };
    // full.png appears twice with different codes: one sheet is tried and fails in the writing,
    // while a series needs numbered names that a device cannot give, and is refused as wrong
    // usage. A PDF keeps its pages in one file, so full.pdf gets as far as writing.
    const Case cases[] = {
        {w + "/full.png", {}, kExitFailed, "no space left on the device"},
        {w + "/full.pdf", {"--page", "A4", "--dpi", "72"}, kExitFailed, "cannot write"},
        {"/dev/full", {}, kExitFailed, "no space left on the device"},
        {w + "/taken.png", {}, kExitUsage, "is a folder"},
        {w + "/full.png", {"--page", "A4", "--dpi", "72"}, kExitUsage, "a series of pages needs a file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        QString err;
        EXPECT_EQ(RunTool(QStringList{in.path(), "-o", c.target} + c.extra, &err), c.code) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.says))) << err.toStdString();
    }
    EXPECT_TRUE(QFileInfo(w + "/taken.png/inside").isDir());
    EXPECT_TRUE(QFileInfo(w + "/full.png").isSymLink());
    // Three are full.png, full.pdf and taken.png; `inside` lies one level down and is not counted.
    EXPECT_EQ(QDir(w).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 3)
        << "no temporary file left";
}
