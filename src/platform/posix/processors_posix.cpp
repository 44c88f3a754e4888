#include "platform/processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace quarnel::platform {

int UsableProcessors()
{
#if defined(__linux__)
    struct Free {
        void operator()(cpu_set_t* set) const { CPU_FREE(set); }
    };
    // The affinity mask may name more processors than a cpu_set_t holds:
    // the call then fails with EINVAL and a larger set is tried.
    for (int count = CPU_SETSIZE; count <= (1 << 20); count *= 4) {
        const std::unique_ptr<cpu_set_t, Free> set(CPU_ALLOC(count));
        if (!set)
            break;
        const std::size_t bytes = CPU_ALLOC_SIZE(count);
        if (sched_getaffinity(0, bytes, set.get()) == 0)
            return std::max(1, CPU_COUNT_S(bytes, set.get()));
    }
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

} // namespace quarnel::platform
