#pragma once
// How many processors this process may run on. Thread pools size themselves from it, so a
// program started under `taskset` or in a container limited to some processors makes no more
// workers (and holds no more frames in the making) than it can run at once.

namespace kestrine::platform {

// The processors in the calling thread's affinity mask; the machine's count when the mask cannot
// be read; never less than 1.
unsigned usableProcessors();

} // namespace kestrine::platform
