// Saved layouts (--save-preset, --preset) and sheets of a chosen list (--files-from), with
// names no script should stumble on.
#include "platform/FileNames.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/SheetRun.h"
#include "tools/sheet/Presets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

using namespace qm::sheet;
using qmtest::RunSheet;
using qmtest::SheetPixels;

namespace {

// The configuration folder of a test of its own.
class ConfigHome {
public:
    ConfigHome() : old_(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path())); }
    ~ConfigHome()
    {
        if (old_.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", old_);
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
};

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Files under names given as the file system's bytes, removed by those bytes (a temporary
// folder's clean-up goes through decoded names and leaves a name that is not UTF-8 behind).
struct RawNames {
    std::vector<QByteArray> made;
    ~RawNames()
    {
        for (const QByteArray& raw : made) ::unlink(raw.constData());
    }
};

// A picture under a name given as the file system's bytes.
QString WriteNamed(const QString& folder, const QByteArray& name, int w, RawNames& names)
{
    const QString plain = folder + QStringLiteral("/plain-name.tmp.jpg");
    qmtest::WriteJpeg(plain, w, 60);
    const QByteArray raw = QFile::encodeName(folder) + '/' + name;
    EXPECT_EQ(::rename(QFile::encodeName(plain).constData(), raw.constData()), 0);
    names.made.push_back(raw);
    return qm::DecodeFileName(raw);
}

}   // namespace

TEST(SheetPresets, ASavedLayoutMakesTheSameSheetAndTheCommandLineWins)
{
    ConfigHome config;
    QTemporaryDir in;
    for (int k = 0; k < 5; ++k) qmtest::WriteJpeg(in.filePath(QStringLiteral("p%1.jpg").arg(k)), 100 + 30 * k, 80);
    const QStringList layout = {"--columns", "3",         "--tile",   "150x120", "--padding",    "7",      "--center",
                                "--caption", "name,size", "--footer", "folder",  "--background", "#303030"};
    // Saving alone needs no pictures and makes no sheet.
    const qmtest::SheetRun saved = RunSheet(QStringList(layout) << "--save-preset"
                                                                << "proof sheet");
    ASSERT_EQ(saved.code, kExitOk) << saved.err.toStdString();
    const QString file = config.path() + QStringLiteral("/quiltmere/presets/proof sheet.ini");
    const QString text = QString::fromUtf8(ReadBytes(file));
    for (const char* line : {"columns=3", "tile=150x120", "padding=7", "center=yes", "caption=name,size",
                             "footer=folder", "background=#303030"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();
    EXPECT_EQ(ListPresets(), QStringList{"proof sheet"});

    const qm::Bitmap direct = SheetPixels(RunSheet(QStringList{in.path(), "-o", "-"} + layout).out);
    const qm::Bitmap preset = SheetPixels(RunSheet({in.path(), "--preset", "proof sheet", "-o", "-"}).out);
    ASSERT_FALSE(direct.IsEmpty());
    EXPECT_TRUE(preset == direct);
    // Options given beside the preset change it; a caption list replaces the preset's.
    const QStringList changed = {"--columns", "2", "--caption", "name"};
    QStringList changedLayout = layout;
    changedLayout[1] = "2";
    changedLayout[changedLayout.indexOf("name,size")] = "name";
    const qm::Bitmap overDirect = SheetPixels(RunSheet(QStringList{in.path(), "-o", "-"} + changedLayout).out);
    ASSERT_FALSE(overDirect.IsEmpty());
    EXPECT_FALSE(overDirect == direct);
    EXPECT_TRUE(SheetPixels(RunSheet(QStringList{in.path(), "--preset", "proof sheet", "-o", "-"} + changed).out) ==
                overDirect);
    EXPECT_TRUE(
        SheetPixels(
            RunSheet(QStringList{in.path(), "-o", "-"} + changed + QStringList{"--preset", "proof sheet"}).out) ==
        overDirect);

    // A hand-edited preset is read as options: a bad value or a key of no layout is refused.
    const struct {
        QByteArray text;
        const char* says;
    } bad[] = {{"[Layout]\ncolumns=0\n", "column count"},
               {"[Layout]\noutput=/tmp/x.png\n", "no layout key"},
               {"[Layout]\ncenter=maybe\n", "yes or no"}};
    for (const auto& b : bad) {
        qmtest::WriteTextFile(config.path() + QStringLiteral("/quiltmere/presets/broken.ini"), b.text);
        const qmtest::SheetRun r = RunSheet({in.path(), "--preset", "broken", "-o", "-"});
        EXPECT_EQ(r.code, kExitUsage) << b.says;
        EXPECT_TRUE(r.err.contains(QLatin1String(b.says))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_EQ(RunSheet({in.path(), "--preset", "never saved", "-o", "-"}).code, kExitUsage);
}

TEST(SheetPresets, ANameNeverLeavesThePresetFolder)
{
    ConfigHome config;
    const auto before = qmtest::Snapshot(config.path());
    for (const char* name :
         {"../escape", "a/b", "/etc/passwd", ".hidden", "..", "-dash", "a\nb", "tab\there", "back\\slash", ""}) {
        const qmtest::SheetRun r = RunSheet({"--columns", "4", "--save-preset", QString::fromUtf8(name)});
        EXPECT_EQ(r.code, kExitUsage) << name;
        EXPECT_FALSE(CheckPresetName(QString::fromUtf8(name)).isEmpty()) << name;
        EXPECT_EQ(RunSheet({"pics", "--preset", QString::fromUtf8(name), "-o", "-"}).code, kExitUsage) << name;
    }
    EXPECT_EQ(qmtest::Snapshot(config.path()), before);
    for (const char* name : {"A4 proofs", "roll-7", "v1.2", "caf\u00e9"})
        EXPECT_TRUE(CheckPresetName(QString::fromUtf8(name)).isEmpty()) << name;
}

TEST(SheetFilesFrom, ListedFilesInTheirOrderWhateverTheirNames)
{
    QTemporaryDir in;
    RawNames raw;
    // Widths tell the pictures apart on the sheet.
    const QByteArray names[] = {"with space.jpg", "-leading-dash.jpg", "caf\xe9-latin1.jpg", "plain.jpg"};
    QStringList paths;
    int w = 80;
    for (const QByteArray& n : names) paths << WriteNamed(in.path(), n, w += 25, raw);
    const QByteArray newline = "new\nline.jpg";
    const QString newlinePath = WriteNamed(in.path(), newline, 200, raw);
    const auto bytesOf = [](const QStringList& list, char sep) {
        QByteArray b;
        for (const QString& p : list) b += qm::EncodeFileName(p) + sep;
        return b;
    };
    // In the given order, not by name: the same sheet as those files named in that order.
    const QStringList order = {paths[2], paths[0], paths[3], paths[1]};
    const qm::Bitmap named = SheetPixels(RunSheet(QStringList{"-o", "-", "--"} + order).out);
    ASSERT_FALSE(named.IsEmpty());
    const QString list = in.filePath(QStringLiteral("list.txt"));
    qmtest::WriteTextFile(list, bytesOf(order, '\n'));
    const qmtest::SheetRun fromFile = RunSheet({"--files-from", list, "-o", "-"});
    EXPECT_EQ(fromFile.code, kExitOk) << fromFile.err.toStdString();
    EXPECT_TRUE(SheetPixels(fromFile.out) == named);
    const qmtest::SheetRun fromStdin = RunSheet({"--files-from=-", "-o", "-"}, bytesOf(order, '\n'));
    EXPECT_TRUE(SheetPixels(fromStdin.out) == named);
    EXPECT_FALSE(SheetPixels(RunSheet(QStringList{"-o", "-", "--"} + paths).out) == named);

    // NUL-separated, a name may hold a newline; newline-separated, it is two missing names.
    const QStringList withNewline = {newlinePath, paths[0]};
    const qm::Bitmap expected = SheetPixels(RunSheet(QStringList{"-o", "-", "--"} + withNewline).out);
    const qmtest::SheetRun nul = RunSheet({"-0", "--files-from", "-", "-o", "-"}, bytesOf(withNewline, '\0'));
    EXPECT_EQ(nul.code, kExitOk) << nul.err.toStdString();
    EXPECT_TRUE(SheetPixels(nul.out) == expected);
    const qmtest::SheetRun split = RunSheet({"--files-from", "-", "-o", "-"}, bytesOf(withNewline, '\n'));
    EXPECT_EQ(split.code, kExitUnreadable);
    EXPECT_TRUE(split.err.contains(QStringLiteral("line.jpg")));
    EXPECT_FALSE(split.out.isEmpty());
    // A list may come with inputs; standard input is read once.
    EXPECT_EQ(RunSheet({"--files-from", "-", "--files-from", "-", "-o", "-"}).code, kExitUsage);
}
