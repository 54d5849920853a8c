#pragma once
// Binding a benchmark program to a few cores, as the program has them on a small machine, and
// the machine's load, which every run prints beside its figures.
#include <cstdio>

#include <sched.h>

namespace kestrine::bench {

// Binds this process (and every thread and process it starts later) to its first `cores`
// allowed CPUs; false when there are fewer or the binding fails.
inline bool bindToCores(int cores)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0)
        return false;
    cpu_set_t bound;
    CPU_ZERO(&bound);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &mask)) {
            CPU_SET(cpu, &bound);
            ++taken;
        }
    }
    return taken == cores && sched_setaffinity(0, sizeof bound, &bound) == 0;
}

// The load average of the last minute; 0 when it cannot be read.
inline double loadAverage()
{
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    return load;
}

} // namespace kestrine::bench
