#pragma once
// A player's sound ahead of the clock: a thread mixes the item's sound from a start time
// (through a tempo change when the player's rate is not 1, so the pitch stays) into a short
// ring, and the audio output takes it from there. Internal to platform/media.
#include "platform/media/Asset.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/AudioMix.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kestrine::platform::media::detail {

class AudioFeed {
public:
    // `format`: the output's rate and channel count (float32). Starts at once.
    AudioFeed(std::shared_ptr<const Asset> asset, std::optional<AudioMix> mix, const MediaTime& start, const MediaTime& end,
        double rate, AudioFormat format);
    ~AudioFeed();
    AudioFeed(const AudioFeed&) = delete;
    AudioFeed& operator=(const AudioFeed&) = delete;

    // Fills `frames` frames: what is ready, silence for the rest. Never blocks. Returns how many
    // frames held sound from the feed.
    int read(float* out, int frames);

private:
    void run();

    std::shared_ptr<const Asset> asset_;
    std::optional<AudioMix> mix_;
    MediaTime start_, end_;
    double rate_;
    AudioFormat format_;
    std::mutex mutex_;
    std::condition_variable room_;
    std::vector<float> ring_;
    std::size_t readAt_ = 0, count_ = 0; // in frames
    bool stop_ = false;
    std::thread thread_;
};

} // namespace kestrine::platform::media::detail
