#pragma once
// The sum of several tracks' sound, each at its own constant volume, as one run of interleaved
// float PCM from a start time on. Internal to platform/media.
#include "platform/media/detail/TrackAudio.h"

#include <memory>
#include <vector>

namespace kestrine::platform::media::detail {

class MixedAudio {
public:
    struct Input {
        std::vector<TrackSegment> segments;
        float volume = 1.0f;
    };
    MixedAudio(std::vector<Input> inputs, AudioFormat format, const MediaTime& start);

    const AudioFormat& format() const { return format_; }
    // The next `frames` frames into `out`; silence without inputs. Throws MediaError.
    void read(float* out, int frames);

private:
    AudioFormat format_;
    std::vector<std::unique_ptr<TrackAudio>> tracks_;
    std::vector<float> volumes_;
    std::vector<float> scratch_;
};

} // namespace kestrine::platform::media::detail
