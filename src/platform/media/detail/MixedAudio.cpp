/*
 * Mixes tracks by pulling the same number of frames from each TrackAudio and adding them up,
 * scaled by volume. The first track is read straight into the caller's buffer and the others pass
 * through one scratch buffer, so a single track costs no extra copy.
 */
#include "platform/media/detail/MixedAudio.h"

#include <algorithm>

namespace kestrine::platform::media::detail {

MixedAudio::MixedAudio(std::vector<Input> inputs, AudioFormat format, const MediaTime& start)
    : format_(format)
{
    format_.sampleFormat = SampleFormat::float32;
    for (Input& in : inputs) {
        if (in.volume == 0.0f)
            continue; // heard at no level: not decoded at all
        // tracks_ and volumes_ grow together: read() pairs them by index.
        tracks_.push_back(std::make_unique<TrackAudio>(std::move(in.segments), format_, start));
        volumes_.push_back(in.volume);
    }
}

void MixedAudio::read(float* out, int frames)
{
    const std::size_t count = std::size_t(frames) * std::size_t(format_.channelCount);
    if (tracks_.empty()) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    tracks_.front()->read(out, frames);
    if (volumes_.front() != 1.0f)
        for (std::size_t i = 0; i < count; ++i)
            out[i] *= volumes_.front();
    if (tracks_.size() == 1)
        return;
    scratch_.resize(count);
    for (std::size_t t = 1; t < tracks_.size(); ++t) {
        tracks_[t]->read(scratch_.data(), frames);
        const float v = volumes_[t];
        // Nothing clamps the sum: two full-scale tracks at volume 1 can reach 2.0.
        for (std::size_t i = 0; i < count; ++i)
            out[i] += scratch_[i] * v;
    }
}

} // namespace kestrine::platform::media::detail
