#pragma once
// Redraws every output frame of a recording with a project from the take's raw screen and
// camera pictures, with the edit's look, zoom camera, pointer and blur regions; only stretches
// that show the camera alone take the recorded movie's own picture. The platform makes one
// compositor per consumer (reader, image generator, export, player) from the composition that
// StudioSetup::videoComposition() builds, and calls it on several threads at once.
#include "core/look/Cursor.h"
#include "core/look/CursorMotion.h"
#include "core/project/EditPlan.h"
#include "core/project/ZoomSegment.h"
#include "core/render/BlurRegion.h"
#include "core/render/FrameRenderer.h"
#include "core/render/StudioSetup.h"
#include "platform/media/VideoComposition.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kestrine {

// The one instruction of a studio composition: everything a frame needs, set once when it is
// made and never changed, so the compositor's threads read it without a lock.
class StudioInstruction : public platform::media::VideoCompositionInstruction {
public:
    struct Pointer {
        std::shared_ptr<const CursorPath> path; // never null
        CursorStyle style;
    };

    StudioInstruction(std::shared_ptr<const StudioSetup> setup, std::vector<ZoomSegment> zooms,
                      std::vector<BlurRegion> blurs, std::optional<Pointer> cursor, StudioSetup::LookRender look,
                      StudioSetup::Post post, platform::media::MediaTime outputDuration, std::int32_t main,
                      std::int32_t screen, std::int32_t camera, std::optional<EditPlan> plan);

    // Where the screen is shown at output time t only the screen is needed, with the camera
    // while its bubble is on: the recorded picture (and the camera without a bubble) would
    // be decoded for nothing there. Elsewhere every track of requiredSourceTrackIDs. The
    // choice is the one compose() makes, so each frame is drawn as with every track at hand.
    std::vector<std::int32_t> sourceTrackIDsAt(const platform::media::MediaTime& t) const override;

    const std::shared_ptr<const StudioSetup> setup;
    const std::vector<ZoomSegment> zooms; // what the look's camera was made from
    const std::vector<BlurRegion> blurs;  // source time
    const std::optional<Pointer> cursor;  // none: the pointer is not drawn
    const StudioSetup::LookRender look;
    const StudioSetup::Post post;         // none: the frame is final as drawn
    // Track ids of the recorded picture, the screen and the camera in the asset drawn.
    const std::int32_t main;
    const std::int32_t screen;
    const std::int32_t camera;
    const std::optional<EditPlan> plan;   // output time → source time; none: the take's own time line
};

class StudioCompositor : public platform::media::VideoCompositor {
public:
    StudioCompositor();

    // Draws the frame and finishes the request before returning: with the frame, or with
    // EditorError::cannotExport("frame could not be drawn") as the platform's error when the
    // instruction is not a studio one or no output buffer can be had.
    void startRequest(const std::shared_ptr<platform::media::VideoCompositionRequest>& request) override;

    // The picture of one frame at output time `outputTime`, drawn at the setup's size and with
    // the post step applied; what startRequest() renders. Missing sources fall back to the
    // recorded picture, the camera, then black.
    platform::image::Image compose(const StudioInstruction& instruction, double outputTime,
                                   const std::shared_ptr<const platform::image::PixelBuffer>& screen,
                                   const std::shared_ptr<const platform::image::PixelBuffer>& camera,
                                   const std::shared_ptr<const platform::image::PixelBuffer>& main) const;

    // The source times of the open shutter for output time T (source time t): t first, then up
    // to four earlier sub-times a quarter step apart, each mapped through the plan and kept
    // only when it lands within 8 steps of t (a sub-time across a cut lands far away). None
    // when the shutter is closed (0).
    struct ShutterTimes {
        std::array<double, 5> times{};
        std::size_t count = 0;
        std::span<const double> span() const { return std::span<const double>(times.data(), count); }
    };
    static ShutterTimes shutterTimes(double outputTime, double sourceTime, double shutter,
                                     const std::optional<EditPlan>& plan);

    const FrameRenderer& renderer() const { return renderer_; }

private:
    FrameRenderer renderer_;
};

} // namespace kestrine
