#pragma once
// File names as the file system stores them: bytes. Qt turns bytes that are not UTF-8 into
// U+FFFD, so such a file could be listed but never opened again by its QString name. These
// map each such byte to the lone surrogate U+DC80 + byte instead (no UTF-8 text decodes to
// a lone surrogate, so the mapping is exact both ways), and the program's own file access
// turns the name back into the very bytes it was listed with.
#include <QByteArray>
#include <QString>

namespace qm {

// Bytes of a name or path as read from the file system -> the program's name for it.
QString DecodeFileName(const QByteArray& bytes);
// The program's name for a file -> the bytes to hand to the file system. Names that were
// never decoded from bytes encode as UTF-8, as QFile::encodeName would.
QByteArray EncodeFileName(const QString& name);
// Whether the name carries bytes that are not UTF-8 (then only the program's own file
// access reaches the file, not Qt's).
bool HasRawBytes(const QString& name);
// Whether the path names a regular file (links followed), by its bytes.
bool IsRegularFile(const QString& path);
// Whether the path names a folder (links followed), by its bytes.
bool IsDirectory(const QString& path);

}   // namespace qm
