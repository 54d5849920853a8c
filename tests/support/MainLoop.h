#pragma once
// Running the main loop from a test while something happens on it or elsewhere.
#include <functional>

namespace kestrine::test {

// Runs the main loop until `done` answers yes, or for `seconds` without one; whether `done`
// answered yes.
bool runMainLoop(double seconds, const std::function<bool()>& done = {});

} // namespace kestrine::test
