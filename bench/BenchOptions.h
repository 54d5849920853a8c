#pragma once
// The command line of the benchmark programs that run the recorder on the synthetic devices.
#include <cstdlib>
#include <cstring>

namespace kestrine::bench {

// The synthetic devices, which need no display (the pointer's arrow is drawn with Qt).
inline void useSyntheticDevices()
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KESTRINE_SYNTHETIC_DEVICES", "1", 1);
}

// The value of option `name` ("--cores="), when `arg` is that option; none otherwise.
inline const char* optionValue(const char* arg, const char* name)
{
    return std::strncmp(arg, name, std::strlen(name)) == 0 ? arg + std::strlen(name) : nullptr;
}

} // namespace kestrine::bench
