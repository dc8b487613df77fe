/*
 * Reads, edits and writes INI text while keeping what it does not understand. Parse splits the
 * input into a preamble and sections whose lines hold both the original bytes and, for keys, the
 * decoded name and value. Reads use the decoded form; WriteString drops a line's original bytes
 * when its value changes, and ToText then composes just those lines anew. Edits stay in memory
 * until UpdateFile writes the whole text to path_.
 */
#include "platform/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/FileNames.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

#ifdef Q_OS_WIN
const QByteArray kEol = QByteArrayLiteral("\r\n");
#else
const QByteArray kEol = QByteArrayLiteral("\n");
#endif

const QByteArray kByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

}   // namespace

// A missing or unreadable file raises no error: the object is simply left without sections, and
// reads return their defaults.
IniFile::IniFile(const QString& path) : path_(path)
{
    if (path.isEmpty()) return;
    // Only a regular file is read: opening a FIFO put there would wait for a writer forever.
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st { };
    QFile file;
    // Once the QFile is open it owns fd and closes it, hence the early return; the close below is
    // for a descriptor that was not handed over.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        Parse(file.readAll());
        return;
    }
    ::close(fd);
}

IniFile IniFile::FromText(const QByteArray& text, const QString& path)
{
    // The empty path makes the constructor return before touching the disk; the real path is set
    // afterwards, for UpdateFile.
    IniFile ini{QString()};
    ini.path_ = path;
    ini.Parse(text);
    return ini;
}

void IniFile::Parse(const QByteArray& input)
{
    QByteArray text = input;
    // Remembered so that ToText can put the mark back; left in the text, it would hide a '[' at
    // the start of the first line.
    byteOrderMark_ = text.startsWith(kByteOrderMark);
    if (byteOrderMark_) text.remove(0, kByteOrderMark.size());
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        // The last line may lack a newline. Text that does end in one yields no extra blank line,
        // since start then equals the size.
        if (end < 0) end = text.size();
        QByteArray raw = text.mid(start, end - start);
        start = end + 1;
        if (raw.endsWith('\r')) raw.chop(1);

        // Bytes that are not UTF-8 (a folder name in another encoding) survive a read and a
        // write unchanged, as file names do.
        const QString line = DecodeFileName(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            if (close > 0) {
                // The original header is kept whole, so spacing or text after the ']' survives a
                // rewrite. A '[' line without a ']' falls through and is treated like an ordinary
                // line.
                sections_.push_back(Section{line.mid(1, close - 1).trimmed(), raw, {}});
                continue;
            }
        }
        Line entry;
        entry.raw = raw;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq > 0 demands something before the '=': "a = 1" gives key "a" and value "1", while "=1"
        // and ";a=1" stay plain lines. A second '=' belongs to the value.
        if (eq > 0 && !line.startsWith(QLatin1Char(';'))) {
            entry.key = line.left(eq).trimmed();
            entry.value = line.mid(eq + 1).trimmed();
            entry.isKey = !entry.key.isEmpty();
        }
        // Anything else (comments, junk, blank lines) is kept but never read.
        if (sections_.empty()) preamble_.push_back(raw);
        else sections_.back().lines.push_back(std::move(entry));
    }
}

// Sections that share a name are not merged: the first one answers reads and takes writes.
IniFile::Section* IniFile::Find(const QString& section)
{
    for (Section& s : sections_)
        if (SameName(s.name, section)) return &s;
    return nullptr;
}

const IniFile::Section* IniFile::Find(const QString& section) const
{
    for (const Section& s : sections_)
        if (SameName(s.name, section)) return &s;
    return nullptr;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    if (const Section* s = Find(section))
        for (const Line& l : s->lines)
            if (l.isKey && SameName(l.key, key)) return l.value;
    return def;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    // A missing key gives an empty text, which fails to convert just as "12px" does, so both end
    // in def.
    const QString text = ReadString(section, key, QString());
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : def;
}

bool IniFile::SectionExists(const QString& section) const { return Find(section) != nullptr; }

QStringList IniFile::Sections() const
{
    QStringList names;
    for (const Section& s : sections_) names.append(s.name);
    return names;
}

QStringList IniFile::Keys(const QString& section) const
{
    QStringList names;
    if (const Section* s = Find(section))
        for (const Line& l : s->lines)
            if (l.isKey) names.append(l.key);
    return names;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    Section* s = Find(section);
    if (!s) {
        sections_.push_back(Section{section, {}, {}});
        s = &sections_.back();
    }
    for (Line& l : s->lines) {
        if (l.isKey && SameName(l.key, key)) {
            // An equal value leaves raw alone, so the line keeps its spacing. Clearing raw is the
            // signal for ToText to write key=value instead.
            if (l.value != value) {
                l.value = value;
                l.raw.clear();
            }
            return;
        }
    }
    // After the section's last non-blank line, so blank lines keep separating sections.
    auto at = s->lines.end();
    while (at != s->lines.begin() && !std::prev(at)->isKey && std::prev(at)->raw.trimmed().isEmpty()) --at;
    // Given "a=1" and two blank lines, the new key lands right after "a=1". Its raw is empty, so
    // ToText composes it.
    s->lines.insert(at, Line{true, key, value, {}});
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::EraseSection(const QString& section)
{
    // Removes all sections of that name, not just the one Find would return, so no duplicate
    // becomes visible afterwards.
    std::erase_if(sections_, [&](const Section& s) { return SameName(s.name, section); });
}

QByteArray IniFile::ToText() const
{
    QByteArray out;
    if (byteOrderMark_) out += kByteOrderMark;
    for (const QByteArray& raw : preamble_) out += raw + kEol;
    for (const Section& s : sections_) {
        // A section added by WriteString has no original header, so one is built from its name.
        out += (s.rawHeader.isEmpty() ? "[" + EncodeFileName(s.name) + "]" : s.rawHeader) + kEol;
        for (const Line& l : s.lines) {
            // Lines that are not keys are written from raw even when it is empty, which is how
            // blank lines survive.
            if (!l.isKey || !l.raw.isEmpty()) out += l.raw;
            else out += EncodeFileName(l.key) + '=' + EncodeFileName(l.value);
            // Parse removed the line ends, so each line gets the platform's own, including a last
            // line that had none.
            out += kEol;
        }
    }
    return out;
}

void IniFile::UpdateFile() const
{
    const QByteArray text = ToText();
    try {
        WriteFileAtomically(path_, text);
    } catch (const Error&) {
        // Replaces the lower-level error with one that names the settings path; callers still
        // catch the same Error type.
        throw Error(QStringLiteral("Unable to write to ") + path_);
    }
}

}   // namespace qm
