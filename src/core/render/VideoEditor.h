#pragma once
// The picture side of an edit: the video composition that draws a preview's or an export's
// output frames, and the trim rule. A recording with a project is redrawn frame by frame by the
// studio compositor, with a post step that reframes to the output shape and burns in the
// caption; any other movie is drawn by a per-frame filter handler that blurs the edit's
// regions, follows its zooms by cropping and enlarging, reframes and burns in the caption.
// Every time the drawing looks up is a source time.
#include "core/project/EditPlan.h"
#include "core/render/EditSettings.h"
#include "core/render/StudioSetup.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoComposition.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace kestrine::VideoEditor {

// The composition drawing `asset` (a plain movie, the setup's asset, or an edit composed from
// either) as `settings` say, or none when a plain movie's picture can pass through unchanged.
// `ids` and `plan` are given together when the asset is an edit composition whose time line
// differs from the source's. Throws EditorError::noVideoTrack for a plain asset without
// picture and the platform's MediaError when the asset cannot be read.
std::shared_ptr<platform::media::VideoComposition>
composition(const platform::media::Asset& asset, const EditSettings& settings,
            const std::shared_ptr<const StudioSetup>& studio,
            const std::optional<std::map<std::int32_t, std::int32_t>>& ids, const std::optional<EditPlan>& plan);

// The part of the source between the trim handles, clamped to [0, duration], at time scale
// 600. Throws EditorError::emptyRange when it is 0.05 s long or shorter.
platform::media::MediaTimeRange timeRange(const EditSettings& settings, double duration);

} // namespace kestrine::VideoEditor
