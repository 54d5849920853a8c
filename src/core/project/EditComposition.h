#pragma once
// Lays an edit plan out as movie material the platform plays and exports: every piece of the
// plan inserted into composition tracks at its place on the output time line and scaled to its
// rate. Times handed to the platform are made from seconds at the edit time scale (1/6000 s).
// Audio is cut and scaled exactly like video; whether scaled sound keeps its pitch is up to
// whoever plays or exports the composition.
#include "core/project/EditPlan.h"
#include "platform/media/Asset.h"
#include "platform/media/Composition.h"
#include "platform/media/Track.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kestrine::EditComposition {

struct Composed {
    std::shared_ptr<platform::media::Composition> composition; // video tracks first, then audio
    // Source video track id → id of the composition track made from it (video only).
    std::map<std::int32_t, std::int32_t> ids;
    // The composition's audio tracks, in the order of the source audio tracks.
    std::vector<platform::media::CompositionTrack*> audioTracks;
};

// A new composition of `asset`'s given video and audio tracks laid out by `plan`. Pieces are
// clipped to each track's own time range; pieces outside it are skipped. Throws
// EditorError::cannotExport("can't build the edit") when the composition refuses a track, and
// the platform's MediaError for a failed insertion.
Composed compose(const EditPlan& plan, const platform::media::Asset& asset,
                 const std::vector<platform::media::Track>& video, const std::vector<platform::media::Track>& audio);

// Adds one track of `asset`, laid out by `plan`, to `composition` as a new track of `type`.
// Same failures as compose(); after a failure the partly filled track stays in the composition.
platform::media::CompositionTrack* lay(const EditPlan& plan, const platform::media::Asset& asset,
                                       const platform::media::Track& track,
                                       platform::media::Composition& composition, platform::media::MediaType type);

} // namespace kestrine::EditComposition
