// Feeds arbitrary bytes to the settings reader: every section and key read back as text and
// as a number, the text written out and read again (it must read the same), and one write
// that must be read back as written.
#include "platform/IniFile.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

void Same(const qm::IniFile& a, const qm::IniFile& b)
{
    if (a.Sections() != b.Sections()) __builtin_trap();
    for (const QString& section : a.Sections()) {
        if (a.Keys(section) != b.Keys(section)) __builtin_trap();
        for (const QString& key : a.Keys(section)) {
            if (a.ReadString(section, key, QString()) != b.ReadString(section, key, QString())) __builtin_trap();
            if (a.ReadInteger(section, key, -7) != b.ReadInteger(section, key, -7)) __builtin_trap();
        }
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    qm::IniFile ini = qm::IniFile::FromText(text);
    for (const QString& section : ini.Sections()) {
        ini.SectionExists(section);
        for (const QString& key : ini.Keys(section)) {
            ini.ReadString(section, key, QString());
            ini.ReadInteger(section, key, 0);
        }
    }
    Same(ini, qm::IniFile::FromText(ini.ToText()));

    ini.WriteInteger(QStringLiteral("Main Form"), QStringLiteral("Width"), 640);
    ini.WriteString(QStringLiteral("MostRecentFolders"), QStringLiteral("1"), QStringLiteral("/p/a b"));
    const qm::IniFile again = qm::IniFile::FromText(ini.ToText());
    if (again.ReadInteger(QStringLiteral("Main Form"), QStringLiteral("Width"), 0) != 640) __builtin_trap();
    if (again.ReadString(QStringLiteral("MostRecentFolders"), QStringLiteral("1"), QString()) !=
        QStringLiteral("/p/a b"))
        __builtin_trap();
    Same(ini, again);
    return 0;
}
