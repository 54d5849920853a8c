#include "core/render/VideoEditorPrepare.h"

namespace kestrine::VideoEditor {

using namespace platform::media;

std::optional<Track> firstEnabledAudio(const Asset& asset)
{
    for (const Track& track : asset.tracks(MediaType::audio))
        if (track.isEnabled)
            return track;
    return std::nullopt;
}

} // namespace kestrine::VideoEditor
