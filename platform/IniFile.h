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
    struct Key { QString name; QString value; };
    struct Section { QString name; std::vector<Key> keys; };
    Section* Find(const QString& section);
    const Section* Find(const QString& section) const;
    QString path_;
    std::vector<Section> sections_;
};

} // namespace qm
