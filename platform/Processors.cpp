#include "platform/Processors.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <thread>

namespace platform {

int usableProcessorCount()
{
    // The affinity mask is as large as the kernel's CPU numbering; a set too small
    // for it is refused with EINVAL, so grow it until it fits.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 4) {
        cpu_set_t *set = CPU_ALLOC(cpus);
        if (!set)
            break;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int result = ::sched_getaffinity(0, size, set);
        const int error = errno;
        const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (result == 0)
            return std::max(count, 1);
        if (error != EINVAL)
            break;
    }
    return int(std::max(std::thread::hardware_concurrency(), 1u));
}

} // namespace platform
