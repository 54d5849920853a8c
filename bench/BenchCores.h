#pragma once
// Binding a benchmark program to a few cores, as the program has them on a small machine, and
// the machine's load, which every run prints beside its figures.
#include <cstdio>

#include <sched.h>

namespace kestrine::bench {

// The processors this process may run on (its affinity, as taskset or a container set it).
inline int allowedCores()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0)
        return 1;
    return CPU_COUNT(&mask);
}

// `asked` processors, or as many as this process may use when it has fewer: a small machine
// still gets its figures, and the line printed says on how many they were taken.
inline int usableCores(int asked)
{
    const int allowed = allowedCores();
    if (asked <= allowed)
        return asked;
    std::printf("%d processors asked for, %d allowed to this process: running on %d\n", asked, allowed, allowed);
    return allowed;
}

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
