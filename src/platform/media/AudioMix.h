#pragma once
// How loud each audio track of an asset is heard when it is played, read as a mix or exported:
// one constant volume per track from time zero on. Tracks the mix doesn't name are heard at
// full volume (1); 0 silences a track.
#include <cstdint>
#include <vector>

namespace kestrine::platform::media {

struct AudioMixInputParameters {
    std::int32_t trackID = 0;
    float volume = 1.0f;
    friend bool operator==(const AudioMixInputParameters&, const AudioMixInputParameters&) = default;
};

struct AudioMix {
    std::vector<AudioMixInputParameters> inputParameters;

    // The volume of a track: the first parameters naming it, else 1.
    float volume(std::int32_t trackID) const
    {
        for (const auto& p : inputParameters)
            if (p.trackID == trackID)
                return p.volume;
        return 1.0f;
    }
    friend bool operator==(const AudioMix&, const AudioMix&) = default;
};

} // namespace kestrine::platform::media
