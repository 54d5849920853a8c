/*
 * Reads a movie in two independent ways for drawing a timeline. One function asks an image
 * generator for a frame near the middle of each slice; the other streams the decoded sound once
 * and folds every sample into the peak of its slice. They share no state and fail differently: the
 * picture path catches a failed duration or frame read and carries on, while the sound path lets
 * errors reach the caller.
 */
#include "core/project/TimelineMedia.h"

#include "core/render/EditorError.h"
#include "core/render/VideoEditorPrepare.h"
#include "platform/media/AssetReader.h"
#include "platform/media/ImageGenerator.h"

#include <algorithm>
#include <cmath>

namespace kestrine::TimelineMedia {

using namespace platform::media;

std::vector<platform::image::Bitmap> thumbnails(const std::shared_ptr<const Asset>& asset, int count, double height)
{
    std::vector<platform::image::Bitmap> pictures;
    if (count < 1 || !asset)
        return pictures;
    double d = 0;
    try {
        d = asset->duration().seconds();
    } catch (...) {
        return pictures;
    }
    // The negated comparison also refuses a NaN duration, which `d <= 0` would let through.
    if (!(d > 0))
        return pictures;

    ImageGenerator generator(asset);
    generator.setAppliesPreferredTrackTransform(true);
    generator.setMaximumSize(QSizeF(3 * height, height));
    // Any frame within half a slice of the asked time will do.
    const MediaTime tolerance = MediaTime::fromSeconds(d / count * 0.5, secondsTimescale);
    generator.setRequestedTimeToleranceBefore(tolerance);
    generator.setRequestedTimeToleranceAfter(tolerance);

    pictures.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        // With d = 10 and count = 4 the times are 1.25, 3.75, 6.25 and 8.75, and the tolerance of
        // 1.25 s reaches just to the edges of each slice.
        const MediaTime at = MediaTime::fromSeconds((i + 0.5) * d / count, secondsTimescale);
        try {
            pictures.push_back(generator.image(at));
        } catch (...) {
            // Failures before the first success add nothing, so the list can be shorter than
            // `count` and an index then no longer matches its slice.
            if (!pictures.empty())
                pictures.push_back(pictures.back());
        }
    }
    return pictures;
}

std::vector<float> waveform(const std::shared_ptr<const Asset>& asset, int buckets)
{
    if (buckets < 1 || !asset)
        return {};
    const std::optional<Track> track = VideoEditor::firstEnabledAudio(*asset);
    if (!track)
        return {};
    const double d = asset->duration().seconds();
    if (!(d > 0))
        return {};

    // The sound decoded at 8 kHz mono: enough for a peak outline, and only one float per bucket kept.
    constexpr int rate = 8000;
    AssetReader reader(asset);
    AssetReaderAudioOutput& output = reader.addAudioOutput(*track, AudioFormat{rate, 1, SampleFormat::float32});
    if (!reader.startReading()) {
        if (const auto error = reader.error())
            throw *error;
        throw EditorError::cannotExport(QStringLiteral("can't read the sound"));
    }

    std::vector<float> peaks(std::size_t(buckets), 0.0f);
    // Ten seconds in 100 buckets gives 800 samples each. The floor of 1 matters for tiny movies: 8
    // samples over 100 buckets fill the first 8 and leave the rest at 0.
    const double samplesPerBucket = std::max(d * rate / buckets, 1.0);
    std::int64_t n = 0;
    AudioBuffer buffer;
    // A read that stops early leaves the later buckets at 0.
    while (output.copyNext(buffer)) {
        const std::size_t k = buffer.bytes.size() / sizeof(float);
        const float* samples = buffer.floats();
        for (std::size_t j = 0; j < k; ++j) {
            // `n` counts the samples of earlier buffers, so n + j is the position in the whole
            // track. Sound running past the stated duration lands in the last bucket instead of
            // beyond the array.
            const auto b = std::min<std::int64_t>(std::int64_t(double(n + std::int64_t(j)) / samplesPerBucket), buckets - 1);
            peaks[std::size_t(b)] = std::max(peaks[std::size_t(b)], std::fabs(samples[j]));
        }
        n += std::int64_t(k);
    }

    // The floor keeps a silent track from dividing by zero.
    const float top = std::max(*std::max_element(peaks.begin(), peaks.end()), 0.0001f);
    for (float& p : peaks)
        p = std::min(p / top, 1.0f);
    return peaks;
}

} // namespace kestrine::TimelineMedia
