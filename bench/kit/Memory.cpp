#include "bench/kit/Memory.h"

#include <QFile>

namespace benchkit {

qint64 StatusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

double ResidentMiB() { return double(StatusKb("VmRSS:")) / 1024; }
double PeakMiB() { return double(StatusKb("VmHWM:")) / 1024; }

bool ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

}   // namespace benchkit
