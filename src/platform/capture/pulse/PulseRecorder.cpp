/*
 * Records one PulseAudio source on a thread of its own and keeps reopening it when it fails or
 * falls silent. A ready context opens the stream, and readable sound goes straight to the owner's
 * handlers on that thread. Failures in the callbacks just set a flag; a timer, ticking every 0.1
 * s, reports stalls and makes the new connection. start() sets all this going and waits a limited
 * time for the first recording, while later recoveries happen without the owner.
 */
#include "platform/capture/pulse/PulseRecorder.h"

#include "platform/capture/HostClock.h"
#include "platform/capture/StallWatch.h"
#include "platform/capture/pulse/PulseHandles.h"

#include <chrono>
#include <thread>

namespace kestrine::platform::capture {

namespace {

// How often the recorder looks at its stream, and how long it waits between connections.
constexpr pa_usec_t tickMicroseconds = 100'000;
constexpr double retrySeconds = 0.5;

} // namespace

// PulseAudio's callbacks get this object's address, so it lives on the heap and must not move or
// go before the mainloop has stopped.
struct PulseRecorder::State {
    Settings settings;
    Events events;
    pulse::Mainloop mainloop;
    // Below: on the mainloop's thread, or under its lock.
    pulse::Context context;
    pulse::Stream stream;
    pulse::TimeEvent tick;
    StallWatch watch;
    bool recording = false; // the server took the recording
    bool broken = false;    // the connection or the stream failed: connect again
    double nextAttempt = 0;
    double connectedAt = 0; // when the last connection was begun
    QString reason;

    // The watch reads its limits from the settings member, not from the moved-from parameter, so
    // settings must stay declared before watch.
    State(Settings s, Events e)
        : settings(std::move(s)), events(std::move(e)), watch(settings.stallSeconds, settings.firstSoundSeconds)
    {
    }

    pa_mainloop_api* api() { return pa_threaded_mainloop_get_api(mainloop.get()); }

    void connect()
    {
        connectedAt = HostClock::seconds();
        // The stream was made from the context, so it is detached and disconnected while that is
        // still there.
        stream.reset();
        context.reset();
        recording = false;
        broken = false;
        context.reset(pa_context_new(api(), "Kestrine"));
        if (!context) {
            broken = true;
            return;
        }
        pa_context_set_state_callback(context.get(), &State::contextChanged, this);
        const QByteArray server = settings.server.toLocal8Bit();
        if (pa_context_connect(context.get(), server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr)
            < 0) {
            reason = QString::fromUtf8(pa_strerror(pa_context_errno(context.get())));
            broken = true;
        }
    }

    void openStream()
    {
        pa_channel_map map;
        if (settings.format.channels == 2)
            pa_channel_map_init_stereo(&map);
        else
            pa_channel_map_init_auto(&map, settings.format.channels, PA_CHANNEL_MAP_DEFAULT);
        stream.reset(pa_stream_new(context.get(), settings.streamName.toUtf8().constData(), &settings.format, &map));
        if (!stream) {
            reason = QString::fromUtf8(pa_strerror(pa_context_errno(context.get())));
            broken = true;
            return;
        }
        pa_stream_set_read_callback(stream.get(), &State::readable, this);
        pa_stream_set_state_callback(stream.get(), &State::streamChanged, this);
        // Fragments of one buffer's length keep the stamps within a few ms of the sound.
        pa_buffer_attr attributes{};
        attributes.maxlength = std::uint32_t(-1);
        // For 480 frames of stereo 16-bit sound this is 480 * 4 = 1920 bytes, of stereo float 480
        // * 8 = 3840. ADJUST_LATENCY asks the server to fit the source's latency to it.
        attributes.fragsize = std::uint32_t(std::size_t(settings.framesPerFragment) * pa_frame_size(&settings.format));
        if (pa_stream_connect_record(stream.get(), settings.source.toUtf8().constData(), &attributes,
                                     PA_STREAM_ADJUST_LATENCY)
            < 0) {
            reason = QString::fromUtf8(pa_strerror(pa_context_errno(context.get())));
            broken = true;
        }
    }

    static void contextChanged(pa_context* c, void* self)
    {
        auto* state = static_cast<State*>(self);
        const pa_context_state_t s = pa_context_get_state(c);
        if (s == PA_CONTEXT_READY) {
            state->openStream();
        } else if (!PA_CONTEXT_IS_GOOD(s)) {
            state->reason = QString::fromUtf8(pa_strerror(pa_context_errno(c)));
            state->broken = true;
        }
    }

    static void streamChanged(pa_stream* s, void* self)
    {
        auto* state = static_cast<State*>(self);
        const pa_stream_state_t now = pa_stream_get_state(s);
        if (now == PA_STREAM_READY) {
            state->recording = true;
        } else if (!PA_STREAM_IS_GOOD(now)) {
            state->reason = QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(s))));
            state->broken = true;
            state->recording = false;
        }
    }

    static void readable(pa_stream* s, std::size_t, void* self)
    {
        auto* state = static_cast<State*>(self);
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            // Zero bytes mean that nothing is buffered, and then there is nothing to drop. A hole
            // has null data but a length: it is passed on and must be dropped like sound.
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                return;
            // The return is told before the sound that ends the stall, so the owner can reset its
            // state first. A hole counts as a delivery too.
            if (state->watch.delivered(HostClock::seconds()) && state->events.back)
                state->events.back();
            if (state->events.sound)
                state->events.sound(data, bytes);
            pa_stream_drop(s);
        }
    }

    static void ticked(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self)
    {
        // While the source is suspended each tick restarts the watch, so silence counts from about
        // the resume. A stall already reported is left standing, which keeps the reopening below
        // going.
        auto* state = static_cast<State*>(self);
        const double now = HostClock::seconds();
        // A suspended source (its output was suspended) delivers nothing and has not failed.
        if (state->recording && state->stream && pa_stream_is_suspended(state->stream.get()) == 1
            && !state->watch.isStalled())
            state->watch.start(now);
        if (state->watch.stalledAt(now) && state->events.lost)
            state->events.lost();
        // A stalled recording is opened afresh too (a stream can stop without failing), once a
        // new one had its time to deliver.
        const bool again = state->broken ? now >= state->nextAttempt
                                         : state->watch.isStalled() && now - state->connectedAt >= state->settings.firstSoundSeconds;
        if (again) {
            // Counted from the beginning of the attempt: one begun at 10.0 s that breaks at 10.2
            // is repeated on the first tick from 10.5 on.
            state->nextAttempt = now + retrySeconds;
            state->connect();
        }
        struct timeval next;
        api->time_restart(event, pulse::fromNow(&next, tickMicroseconds));
    }
};

PulseRecorder::PulseRecorder(Settings settings, Events events)
    : state_(std::make_unique<State>(std::move(settings), std::move(events)))
{
}

// Must not run on the mainloop's thread, and so not from an event handler, because stopping the
// mainloop waits for that thread. Once it returns no handler is called any more.
PulseRecorder::~PulseRecorder()
{
    State& s = *state_;
    if (!s.mainloop)
        return;
    {
        pulse::Locked lock(s.mainloop.get());
        s.tick.reset();
        s.stream.reset();
        s.context.reset();
    }
    s.mainloop.reset();
}

bool PulseRecorder::start(double wait, QString* reason)
{
    State& s = *state_;
    s.mainloop.reset(pa_threaded_mainloop_new());
    if (!s.mainloop) {
        if (reason)
            *reason = QStringLiteral("no mainloop");
        return false;
    }
    {
        pulse::Locked lock(s.mainloop.get());
        const double now = HostClock::seconds();
        // Started before the connection, so a server that never answers counts as silence too and
        // is reported after the first-sound limit.
        s.watch.start(now);
        s.nextAttempt = now + retrySeconds;
        s.connect();
        struct timeval first;
        pa_mainloop_api* api = s.api();
        s.tick = pulse::TimeEvent(
            api->time_new(api, pulse::fromNow(&first, tickMicroseconds), &State::ticked, &s),
            pulse::TimeEventDeleter{api});
    }
    if (pa_threaded_mainloop_start(s.mainloop.get()) < 0) {
        {
            pulse::Locked lock(s.mainloop.get());
            s.tick.reset();
            s.context.reset();
        }
        s.mainloop.reset();
        if (reason)
            *reason = QStringLiteral("no mainloop");
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
    while (true) {
        {
            pulse::Locked lock(s.mainloop.get());
            if (s.recording)
                return true;
            // False here ends just the wait: the mainloop and its timer run on and keep trying.
            // With a wait of 0 the state is looked at once.
            if (s.broken || std::chrono::steady_clock::now() >= deadline) {
                if (reason)
                    *reason = s.reason.isEmpty() ? QStringLiteral("Timeout") : s.reason;
                return false;
            }
        }
        // Slept without the lock, since the mainloop's thread needs it to make any progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace kestrine::platform::capture
