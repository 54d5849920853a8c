#pragma once
// One recording from a PulseAudio source that keeps itself going: it connects to the server,
// records the source in fragments of a set length and hands each piece over as it comes. A
// recording that delivers nothing for a second (the server died, the source went away, the
// stream stalled) counts as lost: `lost` is told once, and the recorder connects again until
// sound flows (half a second after a failed connection; a recording the server took but that
// stays silent gets the wait for a first sound); `back` is told with the first sound after a
// loss. A new recording is lost when its first sound takes longer than that wait. Every
// callback runs on the recorder's own thread (the mainloop's), one at a time; none runs once
// the destructor has returned. A source the server suspended delivers nothing without being
// lost.
#include <pulse/sample.h>

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

namespace kestrine::platform::capture {

class PulseRecorder {
public:
    struct Events {
        // Whole frames in the recording's format; `data` is null for a hole (sound the server lost).
        std::function<void(const void* data, std::size_t bytes)> sound;
        std::function<void()> lost;
        std::function<void()> back;
    };

    struct Settings {
        QString server;        // empty: PulseAudio's own choice (PULSE_SERVER and the rest)
        QString source;        // a source's name, or "@DEFAULT_MONITOR@"
        QString streamName;    // as the server lists it
        pa_sample_spec format{};
        int framesPerFragment = 480;
        double stallSeconds = 1.0;
        // The longest wait for the first sound of a recording just opened (a device waking up,
        // a server that delivers in large blocks at first).
        double firstSoundSeconds = 3.0;
    };

    PulseRecorder(Settings settings, Events events);
    // Stops recording; no callback runs after it returns. Not from a callback.
    ~PulseRecorder();
    PulseRecorder(const PulseRecorder&) = delete;
    PulseRecorder& operator=(const PulseRecorder&) = delete;

    // Starts the thread and the first connection, waiting up to `wait` seconds for the server
    // to take the recording. False, with the server's reason, when it did not within that
    // time; the recorder keeps trying all the same.
    bool start(double wait, QString* reason = nullptr);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace kestrine::platform::capture
