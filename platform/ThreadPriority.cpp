#include "platform/ThreadPriority.h"

#include <algorithm>
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qm {

int BackgroundNice(int processNice) { return std::clamp(processNice + 5, -20, 19); }

void RunAsBackground()
{
    sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
    // On Linux a nice value belongs to a thread: PRIO_PROCESS with a thread id sets just that
    // one, and the process id names the main thread, whose value the process started with.
    // Lowering one's own priority needs no privilege; a failure leaves it as it was.
    errno = 0;
    const int processNice = getpriority(PRIO_PROCESS, id_t(getpid()));
    if (errno != 0) return;
    const auto tid = id_t(syscall(SYS_gettid));
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && own >= BackgroundNice(processNice)) return;   // already as low, or lower
    setpriority(PRIO_PROCESS, tid, BackgroundNice(processNice));
}

}   // namespace qm
