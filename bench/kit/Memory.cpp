/*
 * Turns the kernel's kB figures into MiB and resets the peak through the process's own clear_refs.
 */
#include "bench/kit/Memory.h"

#include <QFile>

namespace benchkit {

double ResidentMiB() { return double(StatusKb("VmRSS:")) / 1024; }
double PeakMiB() { return double(StatusKb("VmHWM:")) / 1024; }

bool ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

}   // namespace benchkit
