/*
 * Reads the kernel's CPU counters as seconds; they only add up, so a caller times a piece of work
 * by subtracting two readings.
 */
#include "bench/kit/Clocks.h"

#include <sys/resource.h>
#include <time.h>

namespace benchkit {

namespace {

double UserAndSystem(int who)
{
    rusage u{};
    getrusage(who, &u);
    // User time of 1 s 500000 us and system time of 250000 us give 1.75.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}   // namespace

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() { return UserAndSystem(RUSAGE_SELF); }
double ChildrenCpuSeconds() { return UserAndSystem(RUSAGE_CHILDREN); }

}   // namespace benchkit
