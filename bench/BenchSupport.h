#pragma once
// Pieces shared by the whole-run benchmarks: the process's peak resident memory.
#include <QFile>

namespace benchsupport {

// A "Key:   123 kB" line of /proc/self/status in kB, or -1.
inline qint64 StatusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Resets VmHWM to the current resident size (Linux's clear_refs).
inline bool ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

}   // namespace benchsupport
