/*
 * Keeps a live list of the sound server's microphones and records from them. One process-wide
 * watch has its own PulseAudio thread: a ready connection asks for the list, source events ask
 * again, and a finished list is merged into the devices that callers copy out under a mutex.
 * Starting a device makes a stream whose recorder has a thread of its own, where the sound is cut
 * into buffers for the sink. The streams of one microphone share its failing flag. Connection
 * callbacks just mark the watch as broken; its timer makes the new connection.
 */
#include "platform/capture/pulse/PulseMicrophones.h"

#include "platform/capture/AudioChunker.h"
#include "platform/capture/DeviceDiscovery.h"
#include "platform/capture/HostClock.h"
#include "platform/capture/pulse/PulseHandles.h"
#include "platform/capture/pulse/PulseRecorder.h"
#include "platform/log/AppLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestrine::platform::capture::PulseMicrophones {

namespace {

constexpr int framesPerBuffer = 480; // 10 ms
// 64 buffers of 480 frames at 48 kHz hold 0.64 s of sound.
constexpr int poolLimit = 64;
constexpr media::AudioFormat microphoneFormat{48000, 2, media::SampleFormat::int16};
constexpr double firstListWait = 2;
// Looked at on ticks only, so a due attempt can begin about 0.1 s late: some 0.5 to 0.6 s lie
// between two.
constexpr double retrySeconds = 0.5;
constexpr pa_usec_t tickMicroseconds = 100'000;

class Microphone;

class MicrophoneStream final : public DeviceStream {
public:
    MicrophoneStream(std::shared_ptr<Microphone> device, std::shared_ptr<SampleSink> sink);
    ~MicrophoneStream() override { recorder_.reset(); }

private:
    // On the recorder's thread.
    void heard(const void* data, std::size_t bytes);
    void lost();
    void back();

    const std::shared_ptr<Microphone> device_;
    const std::shared_ptr<SampleSink> sink_;
    AudioChunker chunker_; // on the recorder's thread only
    std::unique_ptr<PulseRecorder> recorder_;
};

class Microphone final : public CaptureDevice {
public:
    // The constructor is private so that a microphone is made here, owned by a shared_ptr from the
    // start; shared_from_this in startStream needs that. A source without a description is shown
    // by its name.
    static std::shared_ptr<Microphone> make(const QString& name, const QString& description)
    {
        return std::shared_ptr<Microphone>(new Microphone({name, description.isEmpty() ? name : description, {},
                                                            DeviceType::builtInMicrophone, MediaType::audio,
                                                            {CaptureDeviceFormat{}}}));
    }

    void markGone() { setConnected(false); }

    // A stream of this microphone failed and no sound has come from it since: its other streams
    // (a restarted session's) do not report the same failure again.
    std::atomic<bool> failing{false};

private:
    explicit Microphone(Description description) : CaptureDevice(std::move(description)) {}

    // The stream shares ownership of its microphone, so the failing flag stays valid for it even
    // after the source has left the list.
    std::unique_ptr<DeviceStream> startStream(std::shared_ptr<SampleSink> sink) override
    {
        return std::make_unique<MicrophoneStream>(std::static_pointer_cast<Microphone>(shared_from_this()),
                                                  std::move(sink));
    }
};

MicrophoneStream::MicrophoneStream(std::shared_ptr<Microphone> device, std::shared_ptr<SampleSink> sink)
    : device_(std::move(device))
    , sink_(std::move(sink))
    , chunker_(microphoneFormat, framesPerBuffer, poolLimit,
               [sink = sink_](const std::shared_ptr<media::AudioBuffer>& buffer) { sink->audio(buffer); })
{
    recorder_ = std::make_unique<PulseRecorder>(
        PulseRecorder::Settings{{}, device_->uniqueID(), QStringLiteral("Microphone"),
                                pa_sample_spec{PA_SAMPLE_S16LE, std::uint32_t(microphoneFormat.sampleRate),
                                               std::uint8_t(microphoneFormat.channelCount)},
                                framesPerBuffer, 1.0},
        PulseRecorder::Events{[this](const void* data, std::size_t bytes) { heard(data, bytes); }, [this] { lost(); },
                              [this] { back(); }});
    // Not waited for: a server that is away is waited for by the recorder itself.
    recorder_->start(0);
}

void MicrophoneStream::heard(const void* data, std::size_t bytes)
{
    if (!data) {
        chunker_.skip(); // a hole: sound the server lost
        return;
    }
    const double arrival = sink_->clock().now().seconds();
    // Two channels of 16 bits make 4 bytes a frame, so 1920 bytes give 480 frames, one full
    // buffer.
    chunker_.append(data, int(bytes / std::size_t(microphoneFormat.bytesPerFrame())), arrival);
}

void MicrophoneStream::lost()
{
    // A microphone that left the list is the device change's to handle (its fallback).
    if (!device_->isConnected() || device_->failing.exchange(true))
        return;
    // One stream gets here per failure: exchange gave it false and left the flag true for the
    // others, which may ask at the same moment from their own recorders' threads.
    AppLog::write(QStringLiteral("microphone: no sound from %1 for 1 s, reopening it").arg(device_->localizedName()));
    sink_->failed(DeviceError(QStringLiteral("%1 stopped delivering sound.").arg(device_->localizedName())));
}

void MicrophoneStream::back()
{
    // The sound before the loss ended mid-buffer; the next buffer is anchored afresh.
    chunker_.skip();
    // The first stream to hear sound clears the flag and logs; a later loss can then be reported
    // again.
    if (device_->failing.exchange(false))
        AppLog::write(QStringLiteral("microphone: sound from %1 is back").arg(device_->localizedName()));
}

// ---- The list ----

class Watch {
public:
    static Watch& shared()
    {
        // The device observers' list is made first, so it outlives this watch's thread at exit.
        static const bool observersMade = [] {
            DeviceEvents::observe([](const DeviceEvent&) {}).reset();
            return true;
        }();
        (void)observersMade;
        static Watch watch;
        return watch;
    }

    // Only calls before the first answer wait, since answered_ is never cleared. On a timeout the
    // copy is empty: take() fills devices_ and sets answered_ under the same lock.
    std::vector<std::shared_ptr<CaptureDevice>> list()
    {
        std::unique_lock guard(lock_);
        answeredChanged_.wait_for(guard, std::chrono::duration<double>(firstListWait), [this] { return answered_; });
        return {devices_.begin(), devices_.end()};
    }

    // The timer and the context belong to the mainloop, so they are freed first, under its lock.
    // The lock must be released before the mainloop goes, because stopping it waits for its
    // thread, which needs the lock to finish.
    ~Watch()
    {
        if (!mainloop_)
            return;
        {
            pulse::Locked locked(mainloop_.get());
            tick_.reset();
            context_.reset();
        }
        mainloop_.reset();
    }

private:
    Watch()
    {
        mainloop_.reset(pa_threaded_mainloop_new());
        if (!mainloop_) {
            // No list can come without a mainloop; answering now spares callers the wait of 2 s.
            answer();
            return;
        }
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_.get());
        {
            pulse::Locked locked(mainloop_.get());
            nextAttempt_ = HostClock::seconds() + retrySeconds;
            connect();
            struct timeval first;
            tick_ = pulse::TimeEvent(
                api->time_new(api, pulse::fromNow(&first, tickMicroseconds), &Watch::ticked,
                              this),
                pulse::TimeEventDeleter{api});
        }
        if (pa_threaded_mainloop_start(mainloop_.get()) < 0) {
            {
                pulse::Locked locked(mainloop_.get());
                tick_.reset();
                context_.reset();
            }
            mainloop_.reset();
            answer();
        }
    }

    void answer()
    {
        // Ends the wait in list() and leaves devices_ alone. take() sets the flag itself because
        // it already holds this lock, which is not recursive.
        std::lock_guard guard(lock_);
        answered_ = true;
        answeredChanged_.notify_all();
    }

    // On the mainloop's thread, or under its lock.
    void connect()
    {
        context_.reset();
        broken_ = false;
        // A list request of the old context may never report its end. If listing_ stayed true,
        // relist() would just set again_ and the new connection would never be asked for its
        // sources.
        listing_ = false;
        again_ = false;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_.get());
        context_.reset(pa_context_new(api, "Kestrine"));
        if (!context_) {
            broken_ = true;
            answer();
            return;
        }
        pa_context_set_state_callback(context_.get(), &Watch::contextChanged, this);
        pa_context_set_subscribe_callback(context_.get(), &Watch::changed, this);
        // With NOAUTOSPAWN an attempt does not launch a sound server when none is running.
        if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            broken_ = true;
            answer();
        }
    }

    static void contextChanged(pa_context* c, void* self)
    {
        auto* watch = static_cast<Watch*>(self);
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY) {
            // Subscribing comes before listing, so a source that appears between the two requests
            // still raises an event. Dropping the operation handle releases our reference and does
            // not cancel the request.
            pulse::Operation(pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr));
            watch->relist();
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            // The list stays: the server's sources are expected back with it.
            watch->broken_ = true;
            watch->answer();
        }
    }

    static void changed(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* self)
    {
        // The type also carries whether the source is new, changed or removed; the mask strips
        // that, and each of them leads to a full new list.
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SOURCE)
            static_cast<Watch*>(self)->relist();
    }

    void relist()
    {
        if (listing_) {
            again_ = true; // the list under way may miss this change
            return;
        }
        listing_ = true;
        incoming_.clear();
        pulse::Operation(pa_context_get_source_info_list(context_.get(), &Watch::sourceListed, this));
    }

    static void sourceListed(pa_context*, const pa_source_info* info, int eol, void* self)
    {
        // Called once per source with eol 0, then once more with eol positive at the end or
        // negative on failure. A failed list is not taken, so the devices stay as they were.
        auto* watch = static_cast<Watch*>(self);
        if (eol == 0 && info) {
            // An output's monitor records what is played, not a microphone.
            if (info->monitor_of_sink == PA_INVALID_INDEX)
                watch->incoming_.push_back({QString::fromUtf8(info->name), QString::fromUtf8(info->description)});
            return;
        }
        watch->listing_ = false;
        if (eol > 0)
            watch->take();
        if (std::exchange(watch->again_, false))
            watch->relist();
    }

    // Keeps the microphones still listed, makes the new ones and marks the gone ones.
    void take()
    {
        // With A and B known and B and C listed, B stays the same object, C is made and A is
        // marked gone.
        std::vector<std::shared_ptr<Microphone>> next;
        std::vector<std::shared_ptr<Microphone>> added;
        std::vector<std::shared_ptr<Microphone>> gone;
        bool announce = false;
        {
            std::lock_guard guard(lock_);
            for (const auto& [name, description] : incoming_) {
                const auto known = std::find_if(devices_.begin(), devices_.end(),
                                                [&](const auto& d) { return d->uniqueID() == name; });
                if (known != devices_.end()) {
                    next.push_back(*known);
                } else {
                    next.push_back(Microphone::make(name, description));
                    added.push_back(next.back());
                }
            }
            for (const auto& device : devices_)
                if (std::find(next.begin(), next.end(), device) == next.end())
                    gone.push_back(device);
            devices_ = std::move(next);
            // exchange returns the old value: false for the first list, whose devices are
            // announced to nobody, and true for each later one.
            announce = std::exchange(listedOnce_, true);
            answered_ = true;
            answeredChanged_.notify_all();
        }
        if (!announce)
            return;
        // Done after lock_ is released: an observer called from here that asks for microphones()
        // would otherwise block on it forever.
        for (const auto& device : gone)
            device->markGone();
        for (const auto& device : added)
            DeviceEvents::post({DeviceEvent::Kind::connected, device});
    }

    static void ticked(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self)
    {
        auto* watch = static_cast<Watch*>(self);
        const double now = HostClock::seconds();
        // Replacing the context here keeps it from being freed inside its own state callback.
        if (watch->broken_ && now >= watch->nextAttempt_) {
            watch->nextAttempt_ = now + retrySeconds;
            watch->connect();
        }
        struct timeval next;
        // A PulseAudio timer event fires once, so without this the watch would never reconnect
        // again.
        api->time_restart(event, pulse::fromNow(&next, tickMicroseconds));
    }

    // Where both are held, the mainloop's lock is taken first and this one inside it; code holding
    // this one must not ask for the mainloop's lock, or the two threads could deadlock.
    std::mutex lock_; // guards the four below
    std::condition_variable answeredChanged_;
    bool answered_ = false; // a list came, or no server answered
    bool listedOnce_ = false;
    std::vector<std::shared_ptr<Microphone>> devices_;

    pulse::Mainloop mainloop_;
    // Below: on the mainloop's thread, or under its lock.
    pulse::Context context_;
    pulse::TimeEvent tick_;
    bool broken_ = false;
    bool listing_ = false;
    bool again_ = false;
    double nextAttempt_ = 0;
    std::vector<std::pair<QString, QString>> incoming_;
};

} // namespace

std::vector<std::shared_ptr<CaptureDevice>> microphones()
{
    return Watch::shared().list();
}

} // namespace kestrine::platform::capture::PulseMicrophones
