#pragma once
// The process's resident memory as Linux reports it, and its peak since the last reset.
#include "platform/ProcessStatus.h"

#include <QtGlobal>

namespace benchkit {

using qm::StatusKb;
double ResidentMiB();   // VmRSS
double PeakMiB();       // VmHWM
// Resets VmHWM to the current resident size (clear_refs); false where that is not allowed.
bool ResetPeak();

}   // namespace benchkit
