#pragma once
// The sound of an export beside the picture: click sounds at the recorded clicks of a take
// whose pointer the program draws, and the rebuilt sound of an edited copy whose voice is
// cleaned (cleaned over the whole edited span, then cut and retimed like the picture, and
// mixed with the computer audio and the clicks).
#include "core/project/EditPlan.h"
#include "core/render/EditSettings.h"
#include "core/render/StudioSetup.h"
#include "platform/media/AudioMix.h"
#include "platform/media/Composition.h"

#include <QString>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace kestrine::VideoEditor {

// Volume of the click sounds in the mix.
inline constexpr float clickVolume = 0.55f;

// The source times (ascending) of the take's clicks when the pointer is drawn by the program
// and the pointer style in force (the edit's, else the recorded one) asks for click sounds;
// empty otherwise.
std::vector<double> clickSoundTimes(const EditSettings& settings, const std::shared_ptr<const StudioSetup>& studio);

// Adds one audio track to `composition` holding the click sound at the output time of each
// click (source seconds, ascending). A click in a removed part, or one that would start while
// the previous still sounds, is left out. Returns the track's volume, or none when nothing was
// added (no clicks, or no click sound could be opened). Throws what ClickSound::url() throws
// and the platform's insertion errors.
std::optional<platform::media::AudioMixInputParameters> addClicks(const std::vector<double>& times, const EditPlan& plan,
                                                                  platform::media::Composition& composition);

// Writes the sound of an edited copy of `source` to an M4A file at `output`: the microphone
// cleaned over the edited span (into the float PCM file `voice`, whose time 0 is the span's
// start, so that the voice is encoded only once, in the mix) and laid out by the plan at the
// edit's microphone volume, the computer audio at its volume, and the clicks. Throws EditorError::cannotExport ("can't prepare the voice", "can't mix the
// sound", "sound mix failed" or the platform's text) and passes on the failures of reading and
// cleaning. Leaves its files to the caller, also after a failure.
void cleanEditedAudio(const QString& source, const EditSettings& settings, const EditPlan& plan, const QString& voice,
                      const QString& output, const std::vector<double>& clicks, std::stop_token stop = {});

} // namespace kestrine::VideoEditor
