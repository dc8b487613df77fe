#pragma once
// INI text that keeps the order of sections and keys and writes section names as they are.
// Keys and sections compare without regard to case. Changes are kept in memory until
// UpdateFile, which replaces the file atomically.
#include <QString>
#include <QStringList>
#include <vector>

namespace qm {

class IniFile {
public:
    explicit IniFile(const QString& path);   // a missing or unreadable file reads as empty
    static IniFile FromText(const QByteArray& text, const QString& path = QString());

    QString FileName() const { return path_; }
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal whole number within 32 bits, else the default.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool SectionExists(const QString& section) const;
    QStringList Sections() const;
    QStringList Keys(const QString& section) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void EraseSection(const QString& section);

    QByteArray ToText() const;
    // Writes through a temporary file renamed over the old one; raises
    // qm::Error("Unable to write to <path>") on failure, leaving the old file whole.
    void UpdateFile() const;

private:
    // A line of the file. Lines read from disk keep their bytes (`raw`) until changed, so
    // comments, junk and bytes that are not UTF-8 come back out as they went in.
    struct Line {
        bool isKey = false;
        QString key;
        QString value;
        QByteArray raw;   // empty once written by us: the line is then rendered from key and value
    };
    struct Section {
        QString name;
        QByteArray rawHeader;
        std::vector<Line> lines;
    };
    Section* Find(const QString& section);
    const Section* Find(const QString& section) const;
    void Parse(const QByteArray& text);

    QString path_;
    // The file opened with a UTF-8 byte-order mark: it is written back with it, so whatever
    // follows the mark reads the same after every write.
    bool byteOrderMark_ = false;
    std::vector<QByteArray> preamble_;   // lines before the first section
    std::vector<Section> sections_;
};

}   // namespace qm
