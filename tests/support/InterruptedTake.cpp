/*
 * Forks a child that writes a movie and then kills itself before finishing it, while the parent
 * waits and judges the outcome from the wait status alone.
 */
#include "support/InterruptedTake.h"

#include "support/MediaFixtures.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace kestrine::test {

namespace {

using namespace kestrine::platform::media;

// The child's take; returns only when something failed.
void takeThenDie(const QString& path, int frames, bool withPicture)
{
    AssetWriter writer(path, FileType::quickTimeMovie);
    writer.setMovieFragmentInterval(MediaTime(1, 2), MediaTime(1, 4));
    VideoSettings vs;
    vs.width = 320;
    vs.height = 240;
    auto& video = writer.addVideoInput(vs);
    auto& mic = writer.addAudioInput(AudioSettings{});
    mic.setTitle(QStringLiteral("Microphone"));
    if (!writer.startWriting())
        return;
    writer.startSession(MediaTime::zero());
    const AudioFormat format{48000, 2, SampleFormat::int16};
    for (int f = 0; f < frames; ++f) {
        if (withPicture
            && (!video.waitUntilReady(std::chrono::seconds(10)) || !video.append(testPattern(320, 240, f), MediaTime(f, 30))))
            return;
        // At 48000 Hz, 1600 samples last exactly one frame at 30 fps, so frame 3 and its sound
        // both start at 0.1 s; passing f * 1600 as the tone's position keeps the sine continuous
        // from buffer to buffer.
        if (!mic.waitUntilReady(std::chrono::seconds(10))
            || !mic.append(tone(format, MediaTime(f * 1600, 48000), 1600, 440, 0.2, f * 1600)))
            return;
    }
    // Let the encoders catch up, so fragments are on disk, then die without finishing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(::getpid(), SIGKILL);
}

} // namespace

bool writeInterruptedTake(const QString& path, int frames, bool withPicture)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // Coming back from this call means a step failed, and the normal exit with code 1 that
        // follows is what tells the parent so.
        takeThenDie(path, frames, withPicture);
        ::_exit(1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace kestrine::test
