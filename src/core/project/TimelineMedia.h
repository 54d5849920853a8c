#pragma once
// What the editor's timeline draws under its ruler: a strip of evenly spaced pictures of a
// video and a peak-level outline of its sound. Both block while they read the movie: run them
// on a worker thread. Neither keeps state nor caches anything.
#include "platform/image/Bitmap.h"
#include "platform/media/Asset.h"

#include <memory>
#include <vector>

namespace kestrine::TimelineMedia {

// Up to `count` pictures at the middles of `count` equal slices of the movie, each at most
// `height` high and three times as wide. A failed picture repeats the previous one (or is left
// out while there is none yet); an unreadable movie gives an empty list. Never throws.
std::vector<platform::image::Bitmap> thumbnails(const std::shared_ptr<const platform::media::Asset>& asset,
                                                int count, double height);

// `buckets` levels from 0 to 1: the peak sample magnitude of the first enabled audio track in
// each of `buckets` equal slices of the movie, scaled so the loudest is 1 (a near-silent track
// stays near 0). Empty for no buckets, no enabled audio track or a zero duration. Throws the
// movie layer's MediaError, or EditorError::cannotExport("can't read the sound").
std::vector<float> waveform(const std::shared_ptr<const platform::media::Asset>& asset, int buckets);

} // namespace kestrine::TimelineMedia
