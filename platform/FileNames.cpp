/*
 * Converts between file-system bytes and QString names, giving bytes that are not UTF-8 a unit of
 * their own. DecodeFileName copies well-formed stretches as text and turns each other byte into
 * one escape unit; EncodeFileName splits the name at such units and writes the bytes back. The two
 * stat checks encode their path first, so they accept names that came from DecodeFileName.
 */
#include "platform/FileNames.h"

#include <QFile>

#include <sys/stat.h>

namespace qm {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;   // U+DC80 .. U+DCFF stand for the bytes 0x80 .. 0xFF

// Length of the well-formed UTF-8 sequence at p (1 for ASCII), 0 when it is not one.
int Utf8Length(const unsigned char* p, qsizetype left)
{
    // Reads p[0] unchecked, so left must be at least 1; the inner loop of DecodeFileName ensures
    // that.
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    int n = 0;
    uint32_t cp = 0;
    // C0 and C1 are left out because they could only start overlong forms. For C3 A9, cp starts as
    // 3 and the loop makes it 3 << 6 | 0x29 = 0xE9.
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
    else return 0;
    if (left < n) return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}

bool IsEscape(char16_t u) { return u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF; }

}   // namespace

QString DecodeFileName(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    QString out;
    out.reserve(size);
    qsizetype i = 0;
    while (i < size) {
        qsizetype run = i;   // the longest stretch of well-formed UTF-8 from i
        while (run < size) {
            const int n = Utf8Length(p + run, size - run);
            if (n == 0) break;
            run += n;
        }
        if (run > i) out += QString::fromUtf8(bytes.constData() + i, run - i);
        if (run < size) out += QChar(char16_t(kEscapeBase + p[run]));
        // Steps over the escaped byte: for 61 FF 62, run stops at 1, U+DCFF is appended and i
        // becomes 2.
        i = run + 1;
    }
    return out;
}

QByteArray EncodeFileName(const QString& name)
{
    if (!HasRawBytes(name)) return QFile::encodeName(name);
    QByteArray out;
    out.reserve(name.size() * 3);
    qsizetype start = 0;
    // i runs one past the last unit so that the text after the last escape is flushed too.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !IsEscape(name[i].unicode())) continue;
        out += QStringView(name).mid(start, i - start).toUtf8();
        if (i < name.size()) out += char(name[i].unicode() - kEscapeBase);
        start = i + 1;
    }
    return out;
}

bool HasRawBytes(const QString& name)
{
    for (QChar c : name)
        if (IsEscape(c.unicode())) return true;
    return false;
}

bool IsRegularFile(const QString& path)
{
    if (path.isEmpty()) return false;
    struct stat st { };
    return ::stat(EncodeFileName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const QString& path)
{
    if (path.isEmpty()) return false;
    struct stat st { };
    return ::stat(EncodeFileName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

}   // namespace qm
