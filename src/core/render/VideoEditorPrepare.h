#pragma once
// One movie and its edit turned into material to play or export, and the export of that
// material's picture and mixed sound into an MPEG-4 file. A plain trim stays the movie itself
// over a time range; anything more (cuts, speed changes, volumes, click sounds) becomes an
// edited copy: a new composition laid out on the output time line.
#include "core/project/EditPlan.h"
#include "core/render/Caption.h"
#include "core/render/EditSettings.h"
#include "core/render/StudioSetup.h"
#include "platform/media/Asset.h"
#include "platform/media/AudioMix.h"
#include "platform/media/ExportSession.h"
#include "platform/media/MediaTime.h"
#include "platform/media/Track.h"
#include "platform/media/VideoComposition.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace kestrine::VideoEditor {

// Fraction done, 0 to 1; called from any thread.
using Progress = std::function<void(double)>;

// The edited material of one movie, ready for playing or exporting.
struct Prepared {
    std::shared_ptr<const platform::media::Asset> asset;                  // what is played or exported
    std::shared_ptr<const platform::media::VideoComposition> videoComposition; // none: the picture passes through
    std::optional<platform::media::AudioMix> audioMix;                    // none for a plain trim
    platform::media::MediaTimeRange timeRange;                            // the part of `asset` to use
    EditPlan plan;                                                        // always built, a plain trim too
    bool isEditedCopy = false; // `asset` is a new composition whose time 0 is output time 0

    // A time of `asset` (seconds) to a source time.
    double sourceTime(double assetSeconds) const;
    // A source time to a time of `asset`; none when it lies in a removed part of an edited copy.
    std::optional<double> assetTime(double sourceSeconds) const;
    // Captions in source time moved to the output time line: a cue starting in a removed part
    // starts where the material resumes, one ending in a removed part before the end is dropped,
    // one running past the end is clipped to it.
    std::vector<Caption> captions(const std::vector<Caption>& sourceCaptions) const;
};

// Prepares `source` (the movie file) with `settings`; `studio` is given for a recording with a
// project. `movie`, when given, is `source` already opened (Asset::make of it): a caller that
// prepares the same movie again and again keeps its header read once instead of reading it on
// every call. Writes nothing. Throws EditorError::emptyRange for a trim of 0.05 s or less, and
// passes on the failures of reading the movie and of building the edit.
Prepared prepare(const QString& source, const EditSettings& settings, const std::shared_ptr<const StudioSetup>& studio,
                 std::shared_ptr<const platform::media::Asset> movie = {});

// Writes the material's picture and mixed sound to an MPEG-4 file at `output`: re-encoded when
// it is an edited copy or has a video composition, else copied unchanged. A file already at
// `output` is replaced only once the new one is complete; a failed or stopped export leaves it
// untouched and nothing else behind. Throws EditorError::cannotExport. Ends with progress 1.
QString exportPicture(const Prepared& material, const QString& output, const Progress& progress = {},
                      std::stop_token stop = {});

// The first enabled audio track of the asset, in track order; none when it has no audio
// track or none is enabled. Throws the movie layer's MediaError when the asset can't be read.
std::optional<platform::media::Track> firstEnabledAudio(const platform::media::Asset& asset);

namespace detail {

// Runs `session` to its end on the calling thread: `tick` gets its progress about every 0.2 s
// while it runs, and a stop request cancels it. Returns its final status.
platform::media::ExportSession::Status run(platform::media::ExportSession& session,
                                           const std::function<void(double)>& tick, std::stop_token stop);

// Throws EditorError::cannotExport when `output` is one of `inputs` (the same file under any
// name: a link or another path to it), so that no export ever replaces what it reads.
void refuseOwnInputs(const QString& output, const std::vector<QString>& inputs);

// Every file the asset's tracks read.
std::vector<QString> filesOf(const platform::media::Asset& asset);

// MediaError (cancelled) when a stop was requested.
void throwIfStopped(std::stop_token stop);

} // namespace detail

} // namespace kestrine::VideoEditor
