/*
 * Stamps a named moment on standard error by the wall clock, after one look at the environment
 * that holds for the run.
 */
#include "tools/sheet/Phases.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace qm::sheet {

void MarkPhase(const char* name)
{
    static const bool wanted = std::getenv("QM_SHEET_PHASES") != nullptr;
    if (!wanted) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::fprintf(stderr, "quiltmere-sheet phase %s %lld.%09ld\n", name, static_cast<long long>(now.tv_sec),
                 now.tv_nsec);
}

}   // namespace qm::sheet
