/*
 * Asks for the current processor and narrows the calling thread's affinity by one processor,
 * starting from the mask it already has.
 */
#include "platform/system/thread_placement.h"

#include <sched.h>

namespace qx::platform {

int CurrentProcessor() { return ::sched_getcpu(); }

bool KeepThisThreadOff(int cpu) {
    if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;  // 0: this thread
    // The count keeps the mask from ending up empty.
    if (!CPU_ISSET(cpu, &allowed) || CPU_COUNT(&allowed) < 2) return false;
    CPU_CLR(cpu, &allowed);
    return ::sched_setaffinity(0, sizeof allowed, &allowed) == 0;
}

}  // namespace qx::platform
