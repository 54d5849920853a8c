#pragma once
// Plays interleaved float PCM faster or slower without changing its pitch, through libavfilter's
// atempo (chained where one filter's range of 0.5…100 is not enough). Internal to platform/media.
#include "platform/media/FFmpegHandles.h"

#include <cstddef>
#include <vector>

namespace kestrine::platform::media::detail {

class Tempo {
public:
    // `tempo` > 0: 2 plays twice as fast (half as many samples come out). Throws MediaError.
    Tempo(double tempo, int sampleRate, int channels);
    Tempo(const Tempo&) = delete;
    Tempo& operator=(const Tempo&) = delete;

    // Feeds `frames` frames. Throws MediaError when the filter fails.
    void push(const float* samples, int frames);
    // No more input: what the filter still holds comes out.
    void finish();
    // Frames ready to be taken.
    std::size_t available() const { return (out_.size() - read_) / std::size_t(channels_); }
    // Moves up to `frames` ready frames into `into`; returns how many.
    int pull(float* into, int frames);

private:
    void drainSink();

    int channels_;
    int sampleRate_;
    ff::FilterGraph graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    ff::Frame frame_ = ff::makeFrame();
    std::int64_t pts_ = 0;
    std::vector<float> out_;
    std::size_t read_ = 0;
    bool finished_ = false;
};

} // namespace kestrine::platform::media::detail
