// The INI reader and writer: lookups, integers, the written layout, lines it does not
// understand, and writes that fail without touching the old file.
#include "platform/IniFile.h"
#include "platform/Error.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using qm::IniFile;

namespace {

// The marker text keeps a file that cannot be opened apart from an empty one.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The bytes reach the disk when f is destroyed at the end, so a caller can read the file back
// straight away.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}   // namespace

TEST(IniFile, ReadsKeysWithoutRegardToCaseAndIgnoresJunk)
{
    // Mixes a byte order mark, both kinds of line ending, a line before any section, a key
    // repeated in another case and a section repeated in another case. The header without a
    // closing bracket does not end the section it stands in.
    const QByteArray text = "\xEF\xBB\xBF"
                            "stray line before any section\r\n"
                            "[Main Form]\r\n"
                            "junk without equals\r\n"
                            "; Width=1\r\n"
                            "=no key\r\n"
                            "  Width = 1100  \r\n"
                            "width=999\r\n"
                            "StartupFolder=/pictures/été/\r\n"
                            "Empty=\r\n"
                            "[broken\n"
                            "[MostRecentFolders]\n"
                            "1=/a/b=c/\n"
                            "[main form]\n"
                            "Height=5\n";
    const IniFile ini = IniFile::FromText(text);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // The text <default> stands for "not found", which keeps a missing key apart from Empty, whose
    // value is present but has no characters.
    const Case cases[] = {
        {"Main Form", "Width", "1100"},   // first of two, trimmed
        {"MAIN FORM", "WIDTH", "1100"},
        {"Main Form", "StartupFolder", "/pictures/été/"},
        {"Main Form", "Empty", ""},
        {"Main Form", "Height", "<default>"},   // a later section of the same name is not read
        {"Main Form", "; Width", "<default>"},
        {"Main Form", "junk without equals", "<default>"},
        {"mostrecentfolders", "1", "/a/b=c/"},   // split at the first equals sign
        {"Nowhere", "Width", "<default>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QStringLiteral("<default>")),
                  QString::fromUtf8(c.expected));
    }
    // Sections lists both spellings as written, although a lookup by either name reaches the first
    // one only. The extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(ini.Sections(), (QStringList{"Main Form", "MostRecentFolders", "main form"}));
    // Asked for by the second spelling, this still gives the first section's keys. Both spellings
    // of the repeated key are listed; the comment, the line without an equals sign and the one
    // without a key are not.
    EXPECT_EQ(ini.Keys(QStringLiteral("main form")), (QStringList{"Width", "width", "StartupFolder", "Empty"}));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("MOSTRECENTFOLDERS")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("broken")));
}

TEST(IniFile, ReadIntegerTakesDecimalWithin32BitsElseTheDefault)
{
    struct Case {
        const char* value;
        int expected;
    };
    // -1 is the default passed below, so it marks a refused value. Both ends of the 32-bit range
    // are accepted and one step beyond either is refused, not clamped. The minimum is written as a
    // subtraction because 2147483648 does not fit an int.
    const Case cases[] = {
        {"1100", 1100},
        {"-40", -40},
        {" 7 ", 7},
        {"+3", 3},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", -1},
        {"-2147483649", -1},
        {"99999999999999999999", -1},
        {"0x10", -1},
        {"$10", -1},
        {"12abc", -1},
        {"1.5", -1},
        {"1e3", -1},
        {"", -1},
        {"abc", -1},
        {"1 2", -1},
        {"1,000", -1},
        {"\xEF\xBC\x91\xEF\xBC\x92", -1},   // full-width digits are no decimal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // An empty case gives the line K= with nothing after it, which yields the default and not
        // 0.
        const IniFile ini = IniFile::FromText(QByteArray("[S]\nK=") + c.value + "\n");
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), -1), c.expected);
    }
    // With no section at all the caller's default comes back unchanged; 42 shows that -1 is not
    // built in.
    EXPECT_EQ(IniFile::FromText("").ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 42), 42);
}

TEST(IniFile, WritesSectionsAndKeysInOrderWithNamesAsGiven)
{
    IniFile ini = IniFile::FromText("");
    ini.WriteInteger(QStringLiteral("Main Form"), QStringLiteral("Width"), 1010);
    ini.WriteInteger(QStringLiteral("Main Form"), QStringLiteral("Height"), 640);
    ini.WriteString(QStringLiteral("MostRecentFolders"), QStringLiteral("1"), QStringLiteral("/x/"));
    ini.WriteString(QStringLiteral("main form"), QStringLiteral("WIDTH"), QStringLiteral("1200"));   // in place
    // The new key joins the end of its own section, although another section has been added after
    // it.
    ini.WriteString(QStringLiteral("Main Form"), QStringLiteral("StartupFolder"), QStringLiteral("/p/ü/"));
    // The third write changed the value but kept the first spelling of both names: Width, not
    // WIDTH, and no second section.
    EXPECT_EQ(ini.ToText(),
              QByteArray("[Main Form]\nWidth=1200\nHeight=640\nStartupFolder=/p/\xC3\xBC/\n"
                         "[MostRecentFolders]\n1=/x/\n"));

    // Erasing ignores case and takes the header along with the keys, so the next write to that
    // name starts a new section at the end of the file.
    ini.EraseSection(QStringLiteral("MAIN FORM"));
    ini.WriteInteger(QStringLiteral("Main Form"), QStringLiteral("State"), 2);
    EXPECT_EQ(ini.ToText(), QByteArray("[MostRecentFolders]\n1=/x/\n[Main Form]\nState=2\n"));
}

TEST(IniFile, LinesItDoesNotChangeComeBackByteForByte)
{
    const QByteArray longValue(2 * 1024 * 1024, 'L');
    // The length is given because the bytes include a zero, where a plain C string would stop: 4
    // for the key and equals sign, 5 raw bytes, 5 for the tail.
    const QByteArray binary("bin=\x00\x01\xFF\xFE\x80 tail", 14);
    // Each line is there for a reason: a comment before any section, spaces around an equals sign,
    // bytes that are not valid UTF-8, a value of 2 MB and a blank line between sections.
    const QByteArray original = QByteArray("; written by hand\n") + "[Main Form]\n" + "Width = 1100\n" + binary + "\n" +
        "long=" + longValue + "\n" + "\xFF\xFF not a line of ours\n" + "\n" + "[Other]\n" + "x=1\n";
    IniFile ini = IniFile::FromText(original);
    EXPECT_EQ(ini.ToText(), original);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main Form"), QStringLiteral("long"), QString()).size(), longValue.size());

    // Writing the value it already holds keeps the hand-made spacing; a new value replaces the
    // line; a new key goes after the section's last line, before the blank line.
    ini.WriteInteger(QStringLiteral("Main Form"), QStringLiteral("Width"), 1100);
    ini.WriteInteger(QStringLiteral("Other"), QStringLiteral("x"), 2);
    ini.WriteInteger(QStringLiteral("Main Form"), QStringLiteral("Top"), 5);
    // The expected text is the original with two edits, so any other byte that changes makes the
    // comparison fail.
    QByteArray expected = original;
    expected.replace("x=1\n", "x=2\n");
    expected.replace("not a line of ours\n\n", "not a line of ours\nTop=5\n\n");
    EXPECT_EQ(ini.ToText(), expected);
}

TEST(IniFile, UpdateFileRoundTripsThroughDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quiltmere.ini"));
    {
        // The braces end this object before the file is read back, so the checks below see what
        // reached the disk and not what was in memory.
        IniFile ini(path);   // missing: empty
        EXPECT_TRUE(ini.Sections().isEmpty());
        ini.WriteString(QStringLiteral("Main Form"), QStringLiteral("StartupFolder"), QStringLiteral("/ä/b/"));
        ini.WriteInteger(QStringLiteral("Main Form"), QStringLiteral("State"), 1);
        ini.UpdateFile();
    }
    // Compares raw bytes before reading through IniFile, since an encoding mistake shared by
    // reader and writer would cancel out in the check after it.
    EXPECT_EQ(ReadAll(path), QByteArray("[Main Form]\nStartupFolder=/\xC3\xA4/b/\nState=1\n"));
    const IniFile again(path);
    EXPECT_EQ(again.ReadString(QStringLiteral("Main Form"), QStringLiteral("StartupFolder"), QString()),
              QStringLiteral("/ä/b/"));
    EXPECT_EQ(again.ReadInteger(QStringLiteral("Main Form"), QStringLiteral("State"), 0), 1);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Quiltmere.ini")});
}

TEST(IniFile, FailedWriteRaisesAndLeavesTheOldFileWhole)
{
    QTemporaryDir dir;
    // An ordinary file in the folder's place makes the path impossible to create even for root,
    // which permission bits would not.
    const QString blocker = dir.filePath(QStringLiteral("Kestrelby"));
    Write(blocker, "a file where the folder should be");
    const QString old = dir.filePath(QStringLiteral("Quiltmere.ini"));
    const QByteArray oldText = "[Main Form]\nWidth=1100\n[MostRecentFolders]\n1=/keep/\n";
    Write(old, oldText);

    struct Case {
        const char* what;
        QString path;
        bool limitSize;
    };
    // The first three paths cannot be written at all. The last is the existing file, where the
    // write itself fails, so it is the case that could damage the old contents.
    const Case cases[] = {
        {"folder is a file", blocker + QStringLiteral("/Quiltmere/Quiltmere.ini"), false},
        {"path is a folder", dir.path(), false},
        {"no path", QString(), false},
        {"disk refuses the bytes", old, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IniFile ini(c.path);
        // The edits drop a section and add a long value, so a partly written file could not pass
        // for the old one.
        ini.EraseSection(QStringLiteral("MostRecentFolders"));
        ini.WriteString(QStringLiteral("Main Form"), QStringLiteral("StartupFolder"), QString(200, QLatin1Char('x')));
        try {
            // Declared inside the try block so that it is destroyed on the way out, by exception
            // too, before the checks below run.
            std::optional<qmtest::FileSizeLimit> limit;
            if (c.limitSize) limit.emplace(8);
            ini.UpdateFile();
            // Reached only when UpdateFile returns normally, which would mean a failed write went
            // unnoticed.
            ADD_FAILURE() << "no failure raised";
        } catch (const qm::Error& e) {
            // The message carries the path as given; for the empty path it ends after the space.
            EXPECT_EQ(e.message(), QStringLiteral("Unable to write to ") + c.path);
        }
        EXPECT_EQ(ReadAll(old), oldText);
        EXPECT_EQ(ReadAll(blocker), QByteArray("a file where the folder should be"));
        // The folder must hold just the two files made at the start, so a failed write may not
        // leave a temporary file behind.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), (QStringList{"Kestrelby", "Quiltmere.ini"}));
    }
}

TEST(IniFile, ReadWriteReadIsStableWhateverTheByteOrderMarks)
{
    // One mark opens a UTF-8 file; a file that starts with several reads as the same file
    // every time it is written and read again, sections and keys alike.
    const QByteArray bom = "\xEF\xBB\xBF";
    // The bodies cover a header without a line end, a plain section, a key before the first header
    // and a header inside quotes, because what follows the marks decides how the first line is
    // read.
    const QByteArray bodies[] = {"[A]", "[A]\nk=v\n", "k=v\n[A]\nx=1\n", "\"[A]\""};
    for (int marks = 0; marks <= 4; ++marks) {
        for (const QByteArray& body : bodies) {
            SCOPED_TRACE(std::to_string(marks) + " marks before " + body.toStdString());
            const QByteArray text = bom.repeated(marks) + body;
            // Each pass reads what the one before it wrote. The input itself is not compared with
            // the first output, so the first write may change the bytes, but the second and third
            // outputs must be identical.
            const IniFile first = IniFile::FromText(text);
            const IniFile second = IniFile::FromText(first.ToText());
            const IniFile third = IniFile::FromText(second.ToText());
            EXPECT_EQ(second.Sections(), first.Sections());
            EXPECT_EQ(third.Sections(), first.Sections());
            // Looks everything up by the names from the first reading, so a mark that stuck to a
            // name or dropped off it on the way would show as a difference.
            for (const QString& section : first.Sections()) {
                EXPECT_EQ(second.Keys(section), first.Keys(section));
                for (const QString& key : first.Keys(section))
                    EXPECT_EQ(second.ReadString(section, key, QString()), first.ReadString(section, key, QString()));
            }
            EXPECT_EQ(third.ToText(), second.ToText());
        }
    }
    // A single mark is no part of the first section's name.
    EXPECT_EQ(IniFile::FromText(bom + "[A]\nk=v\n").Sections(), QStringList{"A"});
}
