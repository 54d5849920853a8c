#pragma once
// Turns a movie and its edit into material to play or export, and exports it.
#include "platform/media/Asset.h"
#include "platform/media/Track.h"

#include <optional>

namespace kestrine::VideoEditor {

// The first enabled audio track of the asset, in track order; none when it has no audio
// track or none is enabled. Throws the movie layer's MediaError when the asset can't be read.
std::optional<platform::media::Track> firstEnabledAudio(const platform::media::Asset& asset);

} // namespace kestrine::VideoEditor
