#pragma once
// CPU time of the calling thread, of the process, and of the children waited for.

namespace benchkit {

double ThreadCpuSeconds();
// User + system seconds of every thread of the process so far.
double ProcessCpuSeconds();
// User + system seconds of the child processes waited for so far.
double ChildrenCpuSeconds();

}   // namespace benchkit
