#pragma once
// The waits of the self-checks that run on the main thread: the main event loop turns for the
// whole wait, so the models' timers, the results posted back by their workers, the player and
// delivered input make progress meanwhile.
#include <functional>

namespace kestrine::RunLoop {

// Turns the main event loop until `seconds` from now.
void runFor(double seconds);

// Turns it in slices of `slice` seconds until `done` holds (tested before each slice) or
// `seconds` have passed since the call; whether `done` held at the end.
bool runUntil(const std::function<bool()>& done, double seconds, double slice);

} // namespace kestrine::RunLoop
