#include "platform/capture/pulse/PulseComputerAudio.h"

#include "platform/capture/AudioChunker.h"
#include "platform/capture/HostClock.h"
#include "platform/capture/pulse/PulseRecorder.h"
#include "platform/log/AppLog.h"

#include <utility>

namespace kestrine::platform::capture::PulseComputerAudio {

namespace {

// 0.64 s of sound may wait for the consumer before buffers are lost.
constexpr int poolLimit = 64;
constexpr double connectTimeout = 5;

class Source final : public ComputerAudioSource {
public:
    Source(ComputerAudioHandler handler, std::shared_ptr<dispatch::SerialQueue> queue, const char* server,
           ComputerAudioLostHandler onLost)
        : queue_(std::move(queue))
        , onLost_(std::move(onLost))
        , chunker_({sampleRate, 2, media::SampleFormat::float32}, framesPerBuffer, poolLimit,
                   [handler = std::move(handler), queue = queue_](const std::shared_ptr<media::AudioBuffer>& buffer) {
                       std::shared_ptr<const media::AudioBuffer> delivered = buffer;
                       queue->async([handler, delivered] { handler(delivered); });
                   })
        , recorder_(std::make_unique<PulseRecorder>(PulseRecorder::Settings{server ? QString::fromLocal8Bit(server) : QString(),
                                            QStringLiteral("@DEFAULT_MONITOR@"), QStringLiteral("Computer audio"),
                                            pa_sample_spec{PA_SAMPLE_FLOAT32LE, sampleRate, 2}, framesPerBuffer, 1.0},
                    PulseRecorder::Events{[this](const void* data, std::size_t bytes) { heard(data, bytes); },
                                          [this] { lost(); }, [this] { back(); }}))
    {
    }

    ~Source() override
    {
        recorder_.reset();
        if (!queue_->isCurrent())
            queue_->sync([] {});
    }

    void start()
    {
        QString reason;
        if (!recorder_->start(connectTimeout, &reason))
            // It keeps trying: a server that comes up later is recorded from then on.
            AppLog::write(QStringLiteral("computer audio: no sound server (%1), recording without it").arg(reason));
    }

private:
    // On the recorder's thread.
    void heard(const void* data, std::size_t bytes)
    {
        const std::size_t frameBytes = 2 * sizeof(float);
        heardOnce_ = true;
        if (data)
            chunker_.append(data, int(bytes / frameBytes), HostClock::seconds());
        else
            chunker_.skip(); // a hole: sound the server lost
    }
    void lost()
    {
        if (!heardOnce_)
            return; // no server from the start: said then
        lostSaid_ = true;
        AppLog::write(QStringLiteral("computer audio: no sound for 1 s, the sound server is reconnected when it is back"));
        if (onLost_)
            onLost_();
    }
    void back()
    {
        // The sound before the loss ended mid-buffer; the next buffer is anchored afresh.
        chunker_.skip();
        if (std::exchange(lostSaid_, false))
            AppLog::write(QStringLiteral("computer audio: sound is back"));
    }

    std::shared_ptr<dispatch::SerialQueue> queue_;
    const ComputerAudioLostHandler onLost_;
    AudioChunker chunker_; // used on the recorder's thread only
    std::unique_ptr<PulseRecorder> recorder_;
    bool heardOnce_ = false; // on the recorder's thread, as the one below
    bool lostSaid_ = false;
};

} // namespace

std::unique_ptr<ComputerAudioSource> start(ComputerAudioHandler handler, std::shared_ptr<dispatch::SerialQueue> queue,
                                           const char* server, ComputerAudioLostHandler lost)
{
    auto source = std::make_unique<Source>(std::move(handler), std::move(queue), server, std::move(lost));
    source->start();
    return source;
}

} // namespace kestrine::platform::capture::PulseComputerAudio
