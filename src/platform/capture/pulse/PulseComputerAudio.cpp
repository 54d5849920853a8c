#include "platform/capture/pulse/PulseComputerAudio.h"

#include "platform/capture/AudioChunker.h"
#include "platform/capture/HostClock.h"
#include "platform/log/AppLog.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kestrine::platform::capture::PulseComputerAudio {

namespace {

// 0.64 s of sound may wait for the consumer before buffers are lost.
constexpr int poolLimit = 64;
constexpr double connectTimeout = 5;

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
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
struct StreamDeleter {
    void operator()(pa_stream* s) const
    {
        pa_stream_disconnect(s);
        pa_stream_unref(s);
    }
};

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

class Source final : public ComputerAudioSource {
public:
    Source(ComputerAudioHandler handler, std::shared_ptr<dispatch::SerialQueue> queue)
        : queue_(std::move(queue))
        , chunker_({sampleRate, 2, media::SampleFormat::float32}, framesPerBuffer, poolLimit,
                   [handler = std::move(handler), queue = queue_](const std::shared_ptr<media::AudioBuffer>& buffer) {
                       std::shared_ptr<const media::AudioBuffer> delivered = buffer;
                       queue->async([handler, delivered] { handler(delivered); });
                   })
    {
    }

    ~Source() override
    {
        // The stream and the context go under the lock, then the thread stops (the mainloop's
        // owner), so no callback runs on a half-destroyed source.
        if (mainloop_) {
            {
                Locked lock(mainloop_.get());
                // Our own disconnection is not a server that went away.
                if (stream_) {
                    pa_stream_set_state_callback(stream_.get(), nullptr, nullptr);
                    pa_stream_set_read_callback(stream_.get(), nullptr, nullptr);
                }
                if (context_)
                    pa_context_set_state_callback(context_.get(), nullptr, nullptr);
                stream_.reset();
                context_.reset();
            }
            mainloop_.reset();
        }
        if (!queue_->isCurrent())
            queue_->sync([] {});
    }

    // False, after one log line, when no server answers.
    bool connect(const char* server)
    {
        mainloop_.reset(pa_threaded_mainloop_new());
        if (!mainloop_)
            return fail(QStringLiteral("computer audio: no sound server, recording without it"));
        context_.reset(pa_context_new(pa_threaded_mainloop_get_api(mainloop_.get()), "Kestrine"));
        if (!context_)
            return fail(QStringLiteral("computer audio: no sound server, recording without it"));
        pa_context_set_state_callback(context_.get(), &Source::contextChanged, this);
        if (pa_context_connect(context_.get(), server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return fail(QStringLiteral("computer audio: no sound server (%1), recording without it")
                            .arg(QString::fromUtf8(pa_strerror(pa_context_errno(context_.get())))));
        if (pa_threaded_mainloop_start(mainloop_.get()) < 0)
            return fail(QStringLiteral("computer audio: no sound server, recording without it"));

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(connectTimeout);
        pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
        while (true) {
            {
                Locked lock(mainloop_.get());
                state = pa_context_get_state(context_.get());
                if (state == PA_CONTEXT_READY)
                    return openStream();
            }
            if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        QString reason;
        {
            Locked lock(mainloop_.get());
            reason = QString::fromUtf8(pa_strerror(pa_context_errno(context_.get())));
        }
        return fail(QStringLiteral("computer audio: no sound server (%1), recording without it").arg(reason));
    }

private:
    // Under the mainloop's lock.
    bool openStream()
    {
        const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, sampleRate, 2};
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        stream_.reset(pa_stream_new(context_.get(), "Computer audio", &sampleFormat, &map));
        if (!stream_) {
            AppLog::write(QStringLiteral("computer audio: the sound server refused a recording, recording without it"));
            return false;
        }
        pa_stream_set_read_callback(stream_.get(), &Source::readable, this);
        pa_stream_set_state_callback(stream_.get(), &Source::streamChanged, this);
        // Fragments of one buffer's length keep the stamps within a few ms of the sound.
        pa_buffer_attr attributes{};
        attributes.maxlength = std::uint32_t(-1);
        attributes.fragsize = std::uint32_t(framesPerBuffer * pa_frame_size(&sampleFormat));
        if (pa_stream_connect_record(stream_.get(), "@DEFAULT_MONITOR@", &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
            AppLog::write(QStringLiteral("computer audio: the sound server refused a recording (%1), recording without it")
                              .arg(QString::fromUtf8(pa_strerror(pa_context_errno(context_.get())))));
            return false;
        }
        watching_ = true;
        return true;
    }

    bool fail(const QString& line)
    {
        AppLog::write(line);
        return false;
    }

    static void contextChanged(pa_context* context, void* self)
    {
        auto* source = static_cast<Source*>(self);
        const pa_context_state_t state = pa_context_get_state(context);
        if (source->watching_ && !PA_CONTEXT_IS_GOOD(state))
            source->lose(QStringLiteral("computer audio: the sound server went away, recording goes on without it"));
    }

    static void streamChanged(pa_stream* stream, void* self)
    {
        auto* source = static_cast<Source*>(self);
        if (pa_stream_get_state(stream) == PA_STREAM_FAILED)
            source->lose(QStringLiteral("computer audio: recording failed (%1), recording goes on without it")
                             .arg(QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(stream))))));
    }

    void lose(const QString& line)
    {
        if (lost_.exchange(true))
            return;
        AppLog::write(line);
    }

    static void readable(pa_stream* stream, std::size_t, void* self)
    {
        auto* source = static_cast<Source*>(self);
        const std::size_t frameBytes = 2 * sizeof(float);
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            if (data)
                source->chunker_.append(data, int(bytes / frameBytes), HostClock::seconds());
            else
                source->chunker_.skip(); // a hole: sound the server lost
            pa_stream_drop(stream);
        }
    }

    std::shared_ptr<dispatch::SerialQueue> queue_;
    AudioChunker chunker_; // used on the mainloop's thread only
    std::unique_ptr<pa_threaded_mainloop, MainloopDeleter> mainloop_;
    std::unique_ptr<pa_context, ContextDeleter> context_;
    std::unique_ptr<pa_stream, StreamDeleter> stream_;
    std::atomic<bool> watching_{false}; // set once the recording was asked for
    std::atomic<bool> lost_{false};
};

} // namespace

std::unique_ptr<ComputerAudioSource> start(ComputerAudioHandler handler, std::shared_ptr<dispatch::SerialQueue> queue,
                                           const char* server)
{
    auto source = std::make_unique<Source>(std::move(handler), std::move(queue));
    source->connect(server);
    return source;
}

} // namespace kestrine::platform::capture::PulseComputerAudio
