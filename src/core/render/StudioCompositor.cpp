/*
 * Builds a composition with a single instruction and draws its frames on request.
 * StudioSetup::videoComposition() packs the edit into the instruction and supplies a factory for
 * compositors. For each frame startRequest() gets an output buffer, has compose() assemble the
 * picture from the source frames, renders it into the buffer and finishes the request. Output time
 * is turned into source time through the plan first, because the timeline, look and blurs are all
 * looked up in source time.
 */
#include "core/render/StudioCompositor.h"

#include "core/render/CursorDraw.h"
#include "core/render/EditorError.h"

#include <cmath>

namespace kestrine {

namespace image = platform::image;
namespace media = platform::media;

// In the body, main, screen and camera are the parameters, which hide the members of the same
// name; they are plain integers, so nothing already moved from is read.
StudioInstruction::StudioInstruction(std::shared_ptr<const StudioSetup> setup, std::vector<ZoomSegment> zooms,
                                     std::vector<BlurRegion> blurs, std::optional<Pointer> cursor,
                                     StudioSetup::LookRender look, StudioSetup::Post post,
                                     media::MediaTime outputDuration, std::int32_t main, std::int32_t screen,
                                     std::int32_t camera, std::optional<EditPlan> plan)
    : setup(std::move(setup)), zooms(std::move(zooms)), blurs(std::move(blurs)), cursor(std::move(cursor)),
      look(std::move(look)), post(std::move(post)), main(main), screen(screen), camera(camera),
      plan(std::move(plan))
{
    timeRange = media::MediaTimeRange(media::MediaTime::zero(), outputDuration);
    // All three are listed because one instruction spans the whole output; sourceTrackIDsAt()
    // narrows the choice for a single time.
    requiredSourceTrackIDs = {main, screen, camera};
    passthroughTrackID = 0;
    enablePostProcessing = false;
    containsTweening = true;
}

// Must ask the timeline the same questions at the same source time as compose(). If the two
// drifted apart, a frame could miss its camera and lose the bubble, or fall back to another
// picture.
std::vector<std::int32_t> StudioInstruction::sourceTrackIDsAt(const media::MediaTime& time) const
{
    const double T = time.seconds();
    const double t = plan ? plan->sourceTime(T) : T;
    const RecordingTimeline& timeline = setup->timeline();
    if (!timeline.showsScreen(t))
        return requiredSourceTrackIDs;
    if (timeline.bubble(t))
        return {screen, camera};
    return {screen};
}

// ---- Building the composition ----

std::shared_ptr<media::VideoComposition> StudioSetup::videoComposition(
    const std::vector<ZoomSegment>& zooms, const std::vector<BlurRegion>& blurs,
    const std::optional<CursorStyle>& cursor, const LookStyle& look, const std::optional<image::Bitmap>& wallpaper,
    const std::optional<QRectF>& crop, const std::vector<TimeRange>& hiddenCursor,
    const std::optional<QSizeF>& renderSize, Post post, const std::optional<std::map<std::int32_t, std::int32_t>>& ids,
    const std::optional<EditPlan>& plan) const
{
    const media::MediaTime outputDuration = plan
        ? media::MediaTime::fromSeconds(plan->outputDuration(), media::secondsTimescale)
        : duration_;

    const CursorStyle style = cursor ? *cursor : recordedCursorStyle();
    std::optional<StudioInstruction::Pointer> pointer;
    // A pointer is made only with a path in hand, which keeps the rule that Pointer::path is never
    // null.
    if (drawsCursor()) {
        if (std::shared_ptr<const CursorPath> path = cursorPath(style))
            pointer = StudioInstruction::Pointer{std::move(path), style};
    }

    // Translates the setup's track ids to those of the asset being drawn; an id without an entry
    // passes unchanged.
    const auto mapped = [&ids](std::int32_t id) {
        if (ids) {
            const auto found = ids->find(id);
            if (found != ids->end())
                return found->second;
        }
        return id;
    };

    // The instruction keeps the setup alive for as long as the composition is used.
    auto self = std::shared_ptr<const StudioSetup>(shared_from_this());
    auto instruction = std::make_shared<StudioInstruction>(
        std::move(self), zooms, blurs, std::move(pointer), lookRender(look, zooms, wallpaper, crop, hiddenCursor),
        std::move(post), outputDuration, mapped(mainID_), mapped(screenID_), mapped(cameraID_), plan);

    auto composition = std::make_shared<media::VideoComposition>();
    // Sets only the canvas. compose() draws at the setup's size regardless, so a different shape
    // has to come from the post step.
    const QSizeF size = renderSize.value_or(size_);
    composition->renderSize = QSize(int(std::lround(size.width())), int(std::lround(size.height())));
    // The same 30 frames a second that shutterTimes() divides by; change both together.
    composition->frameDuration = media::MediaTime(1, 30);
    composition->instructions = {std::move(instruction)};
    // A new compositor on each call, so consumers do not share a renderer.
    composition->customVideoCompositor = [] { return std::make_shared<StudioCompositor>(); };
    return composition;
}

// ---- Drawing one frame ----

StudioCompositor::StudioCompositor() = default;

StudioCompositor::ShutterTimes StudioCompositor::shutterTimes(double outputTime, double sourceTime, double shutter,
                                                              const std::optional<EditPlan>& plan)
{
    ShutterTimes result;
    // Zero, negative and NaN all count as closed and give an empty span.
    if (!(shutter > 0))
        return result;
    const double step = shutter / 30;
    // Wide enough for source time running up to 8 times as fast as output time, with a millisecond
    // for rounding.
    const double tolerance = 8 * step + 0.001;
    for (int i = 0; i < 5; ++i) {
        // Steps back in output time, then maps. With shutter 0.5 the step is 1/60 s, so at T = 10
        // the sub-times are 10, 9.9958, 9.9917, 9.9875 and 9.9833. At the very start they clamp to
        // 0 and repeat.
        double u = std::max(0.0, outputTime - i * step / 4);
        if (plan)
            u = plan->sourceTime(u);
        // Kept times are packed at the front, so after a skipped one an index no longer tells how
        // far back its time lies.
        if (std::abs(u - sourceTime) <= tolerance)
            result.times[result.count++] = u;
    }
    return result;
}

image::Image StudioCompositor::compose(const StudioInstruction& instruction, double outputTime,
                                       const std::shared_ptr<const image::PixelBuffer>& screen,
                                       const std::shared_ptr<const image::PixelBuffer>& camera,
                                       const std::shared_ptr<const image::PixelBuffer>& main) const
{
    const StudioSetup& setup = *instruction.setup;
    const RecordingTimeline& timeline = setup.timeline();
    const StudioSetup::LookRender& look = instruction.look;
    const QSizeF size = setup.size();
    const double t = instruction.plan ? instruction.plan->sourceTime(outputTime) : outputTime;

    image::Image picture;
    if (screen && timeline.showsScreen(t)) {
        const QRectF crop = look.crop(t);

        std::optional<FrameRenderer::Bubble> bubble;
        if (camera) {
            if (const std::optional<QRectF> rect = timeline.bubble(t))
                bubble = FrameRenderer::Bubble{camera, *rect};
        }

        const double visibility = look.cursorVisibility(t);
        // Stays null for a fully hidden pointer, which removes it from the motion samples below as
        // well as from the drawing.
        const CursorPath* path = visibility > 0 && instruction.cursor ? instruction.cursor->path.get() : nullptr;
        std::optional<CursorDraw> pointer;
        if (path && setup.cursorSprites()) {
            if (std::optional<CursorFrame> frame = path->frame(t)) {
                // Multiplies the path's own fade by the look's: 0.8 at visibility 0.5 is drawn at
                // 0.4.
                frame->alpha *= visibility;
                pointer = CursorDraw{std::move(*frame), *setup.cursorSprites(), instruction.cursor->style,
                                     timeline.pixelsPerPoint.value_or(2)};
            }
        }

        std::optional<image::Bitmap> backdrop;
        switch (look.when) {
        case StudioSetup::LookRender::When::recorded:
            // The backdrop follows what was switched on during the recording at this source time;
            // the other two modes ignore the timeline.
            if (timeline.backgroundOn(t))
                backdrop = look.backdrop;
            break;
        case StudioSetup::LookRender::When::never:
            break;
        case StudioSetup::LookRender::When::always:
            backdrop = look.backdrop;
            break;
        }

        // Takes both times: the sub-times are counted back from output time and checked against
        // source time.
        const ShutterTimes shutter = shutterTimes(outputTime, t, look.shutter, instruction.plan);
        const std::vector<FrameRenderer::MotionSample> motion = StudioSetup::motionSamples(
            shutter.span(), [&look](double u) { return look.crop(u); }, path, size);

        picture = renderer_.composeZoomed(screen, crop, bubble, backdrop, size, instruction.blurs, t, pointer,
                                          look.card, motion, timeline.deviceFrame.value_or(false));
    } else if (main) {
        picture = renderer_.fitted(main, size);
    } else if (camera) {
        picture = renderer_.fitted(camera, size);
    } else {
        // Cropped so that the black frame has the same bounds as a drawn one.
        picture = image::Image::constantColor(image::Color{0, 0, 0, 1}).cropped(QRectF(QPointF(0, 0), size));
    }

    // Runs for the fallback pictures too, and receives source time, not output time.
    if (instruction.post)
        picture = instruction.post(picture, t);
    return picture;
}

void StudioCompositor::startRequest(const std::shared_ptr<media::VideoCompositionRequest>& request)
{
    const auto fail = [&request] {
        // The platform carries its own error; its text is the reason, so whoever reports the
        // failure as EditorError::cannotExport shows "Export failed: frame could not be drawn".
        const EditorError error = EditorError::cannotExport(QStringLiteral("frame could not be drawn"));
        request->finish(media::MediaError(media::MediaError::Code::decodeFailed, error.reason()));
    };
    // The pointer form of the cast gives null for a foreign instruction instead of throwing.
    const auto* instruction = dynamic_cast<const StudioInstruction*>(&request->instruction());
    if (!instruction)
        return fail();
    // Straight into what the consumer takes (NV12 for an encoder): no 8-bit BGRA frame in between
    // to convert again.
    std::shared_ptr<image::PixelBuffer> buffer = request->renderContext().newConsumerPixelBuffer();
    if (!buffer)
        return fail();
    // Covers both drawing and rendering, so an exception from either still finishes the request. A
    // media error is passed on as it is; other standard exceptions become the general drawing
    // failure.
    try {
        const image::Image picture =
            compose(*instruction, request->compositionTime().seconds(), request->sourceFrame(instruction->screen),
                    request->sourceFrame(instruction->camera), request->sourceFrame(instruction->main));
        renderer_.render(picture, *buffer);
    } catch (const media::MediaError& error) {
        request->finish(error);
        return;
    } catch (const std::exception&) {
        return fail();
    }
    // Outside the try block, so an exception thrown by finish() itself cannot lead to a second
    // finish.
    request->finish(std::move(buffer));
}

} // namespace kestrine
