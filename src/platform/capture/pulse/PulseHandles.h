#pragma once
// Owners of PulseAudio's handles, shared by the backends that talk to the sound server: each
// frees its handle in its destructor, and Locked holds a threaded mainloop's lock for a scope.
#include <pulse/pulseaudio.h>

#include <pulse/timeval.h>

#include <memory>

namespace kestrine::platform::capture::pulse {

struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* m) const
    {
        pa_threaded_mainloop_stop(m);
        pa_threaded_mainloop_free(m);
    }
};
struct ContextDeleter {
    void operator()(pa_context* c) const
    {
        pa_context_set_state_callback(c, nullptr, nullptr);
        pa_context_set_subscribe_callback(c, nullptr, nullptr);
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
struct StreamDeleter {
    void operator()(pa_stream* s) const
    {
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_set_read_callback(s, nullptr, nullptr);
        pa_stream_disconnect(s);
        pa_stream_unref(s);
    }
};
struct OperationDeleter {
    void operator()(pa_operation* o) const { pa_operation_unref(o); }
};
// A timer event of a mainloop's API; freed under the mainloop's lock (or on its thread).
struct TimeEventDeleter {
    const pa_mainloop_api* api = nullptr;
    void operator()(pa_time_event* e) const
    {
        if (api)
            api->time_free(e);
    }
};

using Mainloop = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;
using Context = std::unique_ptr<pa_context, ContextDeleter>;
using Stream = std::unique_ptr<pa_stream, StreamDeleter>;
using TimeEvent = std::unique_ptr<pa_time_event, TimeEventDeleter>;
using Operation = std::unique_ptr<pa_operation, OperationDeleter>;

// `usec` from now, for a mainloop's timer events.
inline const struct timeval* fromNow(struct timeval* tv, pa_usec_t usec)
{
    pa_gettimeofday(tv);
    return pa_timeval_add(tv, usec);
}

// Holds the mainloop's lock for a scope.
class Locked {
public:
    explicit Locked(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
    ~Locked() { pa_threaded_mainloop_unlock(m_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pa_threaded_mainloop* m_;
};

} // namespace kestrine::platform::capture::pulse
