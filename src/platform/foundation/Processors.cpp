#include "platform/foundation/Processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace kestrine::platform {

unsigned usableProcessors()
{
    // std::thread::hardware_concurrency counts the machine's processors whatever the mask says.
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        const int allowed = CPU_COUNT(&mask);
        if (allowed > 0)
            return unsigned(allowed);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace kestrine::platform
