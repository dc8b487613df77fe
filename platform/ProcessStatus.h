#pragma once
// Figures of this process as Linux reports them in /proc/self/status (tests and benchmarks read
// their memory from here).
#include <QByteArray>
#include <QFile>
#include <QString>

namespace qm {

// A "Key:   123 kB" line's figure in kB (e.g. "VmHWM:", "VmRSS:"), or -1.
inline qint64 StatusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

}   // namespace qm
