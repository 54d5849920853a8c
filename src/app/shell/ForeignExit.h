#pragma once
// The program ends itself with _exit (Entry::finish), so exit() comes only from a library: Qt's
// X11 platform calls it when its connection to the display breaks. Exit handlers and static
// destructors would then tear down what the capture and media threads still use, and the
// process would die of it. The last work set here (finishing a running take) runs before any of
// that, and the process then ends at once with status 1.
//
// Qt says why it is about to end ("The X11 connection broke…") just before its exit(): the
// work runs there, while every object still lives. Any other library's exit() is caught by an
// exit handler, which runs before the handlers of everything made until the last arm, but after
// those of objects made since (a function's static first used on another thread): that is the
// fallback, not the way.
#include <QString>

#include <functional>

namespace kestrine::ForeignExit {

// Sets the last work (none: nothing but the end) and registers the exit handler anew, so that
// it runs before the exit handlers of everything made since: arm again once a take has started.
// The first call also starts listening for Qt's last words, on top of the message handler in
// place (which still gets every message).
void arm(std::function<void()> lastWork);

// Whether `message`, a warning of Qt's, says that Qt is about to end the process because the
// display's connection is gone.
bool announcesLostDisplay(const QString& message);

} // namespace kestrine::ForeignExit
