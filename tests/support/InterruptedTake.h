#pragma once
// A take whose program died mid-write: a child process writes a fragmented QuickTime movie the
// way the recorder does (test-pattern video and a "Microphone" track) and is killed with
// SIGKILL before it can finish, leaving what a crash leaves on disk.
#include <QString>

namespace kestrine::test {

// Writes `frames` frames at 30 fps (fragments every 0.5 s) to `path`, then kills the writer.
// With `withPicture` false the picture track is declared but gets no frame: only the sound of
// those frames is written, as when a take dies before its first frame is encoded.
// Returns false when the child failed before it was killed.
bool writeInterruptedTake(const QString& path, int frames, bool withPicture = true);

} // namespace kestrine::test
