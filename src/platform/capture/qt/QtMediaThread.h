#pragma once
// The thread every Qt Multimedia object of the capture layer lives on. Qt delivers those
// objects' signals through their thread's event loop, which the tests' and the self-checks'
// main threads do not run; this thread runs one for them. Started on first use, ended when the
// application object goes (after a last job that lets go of what lives there).
#include <QObject>

#include <functional>

namespace kestrine::platform::capture::QtMediaThread {

// Runs `work` on the media thread and waits for it; at once on that thread itself. False (and
// `work` not run) when there is no application object, without which Qt Multimedia cannot
// work, or after it has gone.
bool run(const std::function<void()>& work);
// Runs `work` on the media thread later; dropped when the thread has ended.
void post(std::function<void()> work);
// Runs on the media thread just before it ends, in the order added.
void atEnd(std::function<void()> work);
// An object that lives on the media thread, as the context of connections that must run there.
// Null when the thread cannot run.
QObject* context();

} // namespace kestrine::platform::capture::QtMediaThread
