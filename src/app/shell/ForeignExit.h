#pragma once
// The program ends itself with _exit (Entry::finish), so exit() comes only from a library: Qt's
// X11 platform calls it when its connection to the display breaks. Exit handlers and static
// destructors would then tear down what the capture and media threads still use, and the
// process would die of it. The handler armed here does the program's last work at that moment
// and ends the process at once with status 1, before any other exit handler runs.
#include <functional>

namespace kestrine::ForeignExit {

// Sets the last work (none: nothing but the end) and registers the handler anew, so that it runs
// before the exit handlers of everything made since: arm again once a take has started.
void arm(std::function<void()> lastWork);

} // namespace kestrine::ForeignExit
