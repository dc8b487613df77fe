#pragma once
// The process's resident memory as Linux reports it, and its peak since the last reset.
#include <QtGlobal>

namespace benchkit {

// A "Key:   123 kB" line of /proc/self/status in kB (e.g. "VmHWM:", "VmRSS:"), or -1.
qint64 StatusKb(const char* key);
double ResidentMiB();   // VmRSS
double PeakMiB();       // VmHWM
// Resets VmHWM to the current resident size (clear_refs); false where that is not allowed.
bool ResetPeak();

}   // namespace benchkit
