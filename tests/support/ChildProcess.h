#pragma once
// Starting the helper programs of the tests (servers, sources) as children of the test program:
// everything the child needs is made before the fork (after it, a copy of a threaded process may
// only call what is safe there), and the child ends with the test program, even one that crashed.
#include <csignal>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kestrine::test {

struct ChildOptions {
    std::vector<std::string> environment; // the child's whole environment; empty: this process's
    int output = -1;                      // its standard output; -1: nowhere, as its errors
    int deathSignal = SIGKILL;            // what it gets when the test program ends
};

// `arguments[0]` is looked for on the PATH. The child's PID; 0 when it could not be started.
pid_t startChild(std::vector<std::string> arguments, const ChildOptions& options = {});

// Asks a child to end (SIGTERM) and waits for it; one that has not ended within `milliseconds`
// (a server stuck in its own loop) is killed, so that no test waits on a helper for ever.
void endChild(pid_t pid, int milliseconds = 10000);

// The first line a child writes to `fd` (without its line feed), waiting at most `milliseconds`
// for each character; what came until then when it writes no more.
std::string readLine(int fd, int milliseconds);

} // namespace kestrine::test
