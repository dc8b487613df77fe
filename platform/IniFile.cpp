#include "platform/IniFile.h"
// SCAFFOLD: replaced by the real reader and writer.
namespace qm {
IniFile::IniFile(const QString& path) : path_(path) {}
IniFile IniFile::FromText(const QByteArray&, const QString& path) { return IniFile(path); }
QString IniFile::ReadString(const QString&, const QString&, const QString& def) const { return def; }
int IniFile::ReadInteger(const QString&, const QString&, int def) const { return def; }
bool IniFile::SectionExists(const QString&) const { return false; }
QStringList IniFile::Sections() const { return {}; }
QStringList IniFile::Keys(const QString&) const { return {}; }
void IniFile::WriteString(const QString&, const QString&, const QString&) {}
void IniFile::WriteInteger(const QString&, const QString&, int) {}
void IniFile::EraseSection(const QString&) {}
QByteArray IniFile::ToText() const { return {}; }
void IniFile::UpdateFile() const {}
IniFile::Section* IniFile::Find(const QString&) { return nullptr; }
const IniFile::Section* IniFile::Find(const QString&) const { return nullptr; }
}
