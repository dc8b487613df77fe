/*
 * Pins down the text shown for numbers, byte sizes, file names and folder paths. The number and
 * size tests run tables of exact strings, with the separators passed in so that no locale takes
 * part. The fitting tests measure with the same font they hand to the function, so they state what
 * must hold of the result (it fits, it keeps the right end) instead of a fixed string. Path
 * shortening is first checked with a character count as its measure, which makes exact results
 * possible, and then with a real font.
 */
#include "imaging/TextHelpers.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace qm;

// The values sit on both sides of a group boundary: 999 gets no separator and 1000 gets one. The
// minus sign is not counted as a digit, so -123 must not become "-,123".
TEST(FormatThousands, GroupsFromTheRight)
{
    struct Case {
        int32_t value;
        const char* comma;
        const char* stop;
    } cases[] = {
        {0, "0", "0"},
        {999, "999", "999"},
        {1000, "1,000", "1.000"},
        {12000, "12,000", "12.000"},
        {1234567, "1,234,567", "1.234.567"},
        {2147483647, "2,147,483,647", "2.147.483.647"},
        {-123, "-123", "-123"},
        {-1234, "-1,234", "-1.234"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatThousands(c.value, QLatin1Char(',')), QString(c.comma));
        EXPECT_EQ(FormatThousands(c.value, QLatin1Char('.')), QString(c.stop));
    }
}

// Sizes are cut, never rounded up: 1535 / 1024 = 1.499 gives 1.49. Bytes turn into KB at 1024, but
// the larger units change at 1000 so that three digits are enough: 1023999 bytes are 999 KB, while
// 1024000 would be 1000 KB and becomes 1024000 / 1048576 = 0.97 MB. The last value is the largest
// a uint32_t holds, which a signed calculation would get wrong.
TEST(FormatByteSize, ThreeSignificantDigitsTruncated)
{
    struct Case {
        uint32_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},          {1, "1 bytes"},           {532, "532 bytes"},     {1023, "1023 bytes"},
        {1024, "1.00 KB"},       {1340, "1.30 KB"},        {1535, "1.49 KB"},      {10239, "9.99 KB"},
        {10240, "10.0 KB"},      {23506, "22.9 KB"},       {102399, "99.9 KB"},    {102400, "100 KB"},
        {1023999, "999 KB"},     {1024000, "0.97 MB"},     {1048576, "1.00 MB"},   {2400016, "2.28 MB"},
        {10485760, "10.0 MB"},   {104857600, "100 MB"},    {1048575999, "999 MB"}, {1048576000, "0.97 GB"},
        {2147483647, "1.99 GB"}, {4294967295u, "3.99 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatByteSize(c.bytes, QLatin1Char('.')), QString(c.text)) << c.bytes;
    EXPECT_EQ(FormatByteSize(1536, QLatin1Char(',')), QStringLiteral("1,50 KB"));
}

// With false as the first argument the end of the text is cut; with true the middle goes and the
// file name stays whole.
TEST(FitTextToWidth, EmptyFittingAndTooLong)
{
    const QFont font(QStringLiteral("DejaVu Sans"), 9);
    const QFontMetrics fm(font);
    EXPECT_EQ(FitTextToWidth(false, QString(), font, 225), QString());
    EXPECT_EQ(FitTextToWidth(false, QStringLiteral("short.jpg"), font, 225), QStringLiteral("short.jpg"));

    const QString longName = QStringLiteral("a-very-long-file-name-of-a-holiday-picture-taken-in-summer.jpg");
    const QString fitted = FitTextToWidth(false, longName, font, 225);
    // An ASSERT, since the prefix check below removes exactly three characters and means nothing
    // unless they are the dots.
    ASSERT_TRUE(fitted.endsWith(QStringLiteral("...")));
    EXPECT_FALSE(fitted.contains(QChar(0x2026)));
    EXPECT_TRUE(longName.startsWith(fitted.chopped(3)));
    EXPECT_LE(fm.horizontalAdvance(fitted), 225);
    // The longest beginning that fits: one more character would not.
    EXPECT_GT(fm.horizontalAdvance(longName.left(fitted.size() - 2) + QStringLiteral("...")), 225);

    const QString path = QStringLiteral("/home/ann/pictures/trips/2019/summer/coast/final/IMG_2041.jpg");
    const QString middle = FitTextToWidth(true, path, font, 225);
    EXPECT_TRUE(middle.contains(QStringLiteral("...")));
    EXPECT_TRUE(middle.endsWith(QStringLiteral("/IMG_2041.jpg"))) << middle.toStdString();
    EXPECT_LE(fm.horizontalAdvance(middle), 225);
}

TEST(ShortenPathToWidth, FolderByFolderWithEitherSeparator)
{
    // Width = number of characters, so the first text that fits is predictable.
    const auto chars = [](const QString& s) { return int(s.size()); };
    // The full path has 27 characters, so a width of 26 is the first to shorten it. Dropping
    // "Users" gives 25 characters, dropping "Ann" as well gives 21, and "C:\...\Trips" has 12. At
    // 11 the root goes too, and at 5 the bare name is left.
    struct Case {
        const char* path;
        int width;
        const char* result;
    } cases[] = {
        {"C:\\Users\\Ann\\Pictures\\Trips", 100, "C:\\Users\\Ann\\Pictures\\Trips"},
        {"C:\\Users\\Ann\\Pictures\\Trips", 26, "C:\\...\\Ann\\Pictures\\Trips"},
        {"C:\\Users\\Ann\\Pictures\\Trips", 21, "C:\\...\\Pictures\\Trips"},
        {"C:\\Users\\Ann\\Pictures\\Trips", 12, "C:\\...\\Trips"},
        {"C:\\Users\\Ann\\Pictures\\Trips", 11, "...\\Trips"},
        {"C:\\Users\\Ann\\Pictures\\Trips", 5, "Trips"},
        {"C:\\Users\\Ann\\Pictures\\Trips", 2, "Trips"},   // the bare name, even when too wide
        {"D:\\", 325, "D:\\"},
        {"Trips", 1, "Trips"},
        {"\\aaa\\bbb\\c", 6, "\\...\\c"},   // through the longer "\...\bbb\c"
    };
    for (const Case& c : cases) {
        const QString back = QString::fromLatin1(c.path);
        EXPECT_EQ(ShortenPathToWidth(back, c.width, chars, QLatin1Char('\\')), QString::fromLatin1(c.result))
            << c.path << " @" << c.width;
        // The same table is run again with forward slashes by replacing them in both the input and
        // the expected text, so the two separators must shorten at the same widths.
        QString slash = back;
        slash.replace(QLatin1Char('\\'), QLatin1Char('/'));
        QString expected = QString::fromLatin1(c.result);
        expected.replace(QLatin1Char('\\'), QLatin1Char('/'));
        EXPECT_EQ(ShortenPathToWidth(slash, c.width, chars, QLatin1Char('/')), expected) << c.path;
    }
    // With a font: the platform separator, and the result fits when anything can.
    const QFont font(QStringLiteral("DejaVu Sans"), 9);
    const QString shortened =
        ShortenPathToWidth(QStringLiteral("/home/ann/pictures/trips/2019/summer/coast"), font, 120);
    // The beginning shows that the root was kept, which rules out the shorter forms "..." plus
    // name and the bare name; the latter could also be too wide.
    EXPECT_TRUE(shortened.startsWith(QStringLiteral("/.../"))) << shortened.toStdString();
    EXPECT_TRUE(shortened.endsWith(QStringLiteral("/coast")));
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(shortened), 120);
}
