/*
 * Mixes an asset's enabled audio tracks on a background thread and hands the sound to the output
 * through a ring of float samples. The constructor starts the thread, which reads blocks from the
 * mixer, passes them through the tempo stage when the rate isn't 1, and waits while the ring is
 * full. read() drains the ring and wakes the thread. Both sides share readAt_ and count_ under one
 * mutex, and the destructor stops and joins the thread.
 */
#include "platform/media/detail/AudioFeed.h"

#include "platform/media/detail/MixedAudio.h"
#include "platform/media/detail/Tempo.h"

#include <algorithm>
#include <cmath>

namespace kestrine::platform::media::detail {

namespace {
constexpr int chunk = 1024;
constexpr double ringSeconds = 0.25;
} // namespace

AudioFeed::AudioFeed(std::shared_ptr<const Asset> asset, std::optional<AudioMix> mix, const MediaTime& start, const MediaTime& end,
    double rate, AudioFormat format)
    : asset_(std::move(asset))
    , mix_(std::move(mix))
    , start_(start)
    , end_(end)
    , rate_(rate)
    , format_(format)
{
    format_.sampleFormat = SampleFormat::float32;
    // Sized before the thread starts, since run() takes its capacity from it: 48000 Hz stereo
    // gives 12000 frames, or 24000 floats.
    ring_.resize(std::size_t(std::lround(ringSeconds * format_.sampleRate)) * std::size_t(format_.channelCount));
    thread_ = std::thread([this] { run(); });
}

AudioFeed::~AudioFeed()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that run() can't test stop_, miss the notification and then sleep
        // for good.
        stop_ = true;
    }
    room_.notify_all();
    thread_.join();
}

void AudioFeed::run()
{
    try {
        std::vector<MixedAudio::Input> inputs;
        for (const Track& t : asset_->tracks(MediaType::audio))
            if (t.isEnabled)
                inputs.push_back({ asset_->segments(t.trackID), mix_ ? mix_->volume(t.trackID) : 1.0f });
        if (inputs.empty())
            return;
        MixedAudio mixed(std::move(inputs), format_, start_);
        std::unique_ptr<Tempo> tempo;
        if (std::fabs(rate_ - 1.0) > 1e-9)
            tempo = std::make_unique<Tempo>(rate_, format_.sampleRate, format_.channelCount);
        const std::size_t channels = std::size_t(format_.channelCount);
        const std::size_t capacity = ring_.size() / channels;
        // Counts frames before the tempo change, so the number of frames put into the ring differs
        // when the rate isn't 1.
        std::int64_t left = TrackAudio::positionOf(end_, format_.sampleRate) - TrackAudio::positionOf(start_, format_.sampleRate);
        std::vector<float> block(std::size_t(chunk) * channels), out;
        bool flushed = false;
        while (true) {
            int n = 0;
            if (left > 0) {
                n = int(std::min<std::int64_t>(chunk, left));
                mixed.read(block.data(), n);
                left -= n;
            }
            const float* data = block.data();
            int frames = n;
            if (tempo) {
                if (n > 0)
                    tempo->push(block.data(), n);
                else if (!flushed) {
                    tempo->finish();
                    flushed = true;
                }
                out.resize(tempo->available() * channels);
                frames = tempo->pull(out.data(), int(tempo->available()));
                data = out.data();
            }
            // Both must be zero: the tempo stage may return nothing while it still gathers input,
            // and may still hold sound after the input has ended.
            if (n == 0 && frames == 0)
                return;
            // Into the ring, waiting for the output to make room.
            for (int done = 0; done < frames;) {
                std::unique_lock lock(mutex_);
                room_.wait(lock, [&] { return stop_ || count_ < capacity; });
                if (stop_)
                    return;
                const std::size_t writeAt = (readAt_ + count_) % capacity;
                // Stops at the ring's physical end; the loop writes the rest from the front. With
                // capacity 12000, readAt_ 11000 and count_ 500, writing starts at 11500 and takes
                // 500 frames, then goes on at 0.
                const std::size_t space = std::min(capacity - count_, capacity - writeAt);
                const std::size_t m = std::min<std::size_t>(space, std::size_t(frames - done));
                std::copy(data + std::size_t(done) * channels, data + (std::size_t(done) + m) * channels, ring_.begin() + std::ptrdiff_t(writeAt * channels));
                count_ += m;
                done += int(m);
            }
        }
    } catch (const MediaError&) {
        // A file that can't be decoded plays silent: the picture goes on.
    }
}

int AudioFeed::read(float* out, int frames)
{
    const std::size_t channels = std::size_t(format_.channelCount);
    const std::size_t capacity = ring_.size() / channels;
    int got = 0;
    {
        std::lock_guard lock(mutex_);
        while (got < frames && count_ > 0) {
            const std::size_t m = std::min({ count_, capacity - readAt_, std::size_t(frames - got) });
            std::copy(ring_.begin() + std::ptrdiff_t(readAt_ * channels), ring_.begin() + std::ptrdiff_t((readAt_ + m) * channels),
                out + std::size_t(got) * channels);
            readAt_ = (readAt_ + m) % capacity;
            count_ -= m;
            got += int(m);
        }
    }
    // A shortfall becomes silence without moving readAt_, so late sound is delayed rather than
    // skipped.
    std::fill(out + std::size_t(got) * channels, out + std::size_t(frames) * channels, 0.0f);
    if (got > 0)
        room_.notify_all();
    return got;
}

} // namespace kestrine::platform::media::detail
