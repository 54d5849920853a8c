#pragma once
// Which sound track of a movie is the microphone and which the computer audio, by the titles
// the recorder gives them ("Microphone", "Computer audio"). A movie from elsewhere with plain
// untitled sound yields its first enabled sound track as the microphone.
#include "platform/media/Asset.h"
#include "platform/media/Track.h"

#include <optional>

namespace kestrine::AudioSources {

struct Sources {
    std::optional<platform::media::Track> mic;
    std::optional<platform::media::Track> system;
};

// Titles are matched exactly and whether or not the track is enabled; the first track of each
// title wins. Without a microphone track, `mic` is the first enabled track of any other title
// ("Mix" included), but only when there is no computer-audio track either. Throws the asset's
// MediaError when its tracks cannot be read.
Sources load(const platform::media::Asset& asset);

} // namespace kestrine::AudioSources
