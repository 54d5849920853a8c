/*
 * Goes through the audio tracks once, noting the first match of each kind, and decides on the
 * fallback only afterwards, since a titled track may come later in the list.
 */
#include "core/project/AudioSources.h"

#include "core/audio/AudioMixdown.h"

namespace kestrine::AudioSources {

namespace media = platform::media;

Sources load(const media::Asset& asset)
{
    const std::vector<media::Track> tracks = asset.tracks(media::MediaType::audio);
    std::optional<media::Track> mic;
    std::optional<media::Track> system;
    std::optional<media::Track> fallback;
    for (const media::Track& track : tracks) {
        const std::optional<QString> title = AudioMixdown::title(track);
        if (title == AudioMixdown::micTitle) {
            if (!mic)
                mic = track;
        } else if (title == AudioMixdown::systemTitle) {
            if (!system)
                system = track;
        } else if (!fallback && track.isEnabled) {
            fallback = track;
        }
    }
    if (mic)
        return {mic, system};
    // With "Mix" and "Computer audio" tracks, `mic` stays empty although "Mix" was noted as the
    // fallback.
    if (system)
        return {std::nullopt, system};
    return {fallback, std::nullopt};
}

} // namespace kestrine::AudioSources
