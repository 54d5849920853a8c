/*
 * Builds the per-frame picture processing of an edit and works out the time range it covers. With
 * a studio setup, composition() leaves the drawing to StudioSetup::videoComposition() and adds a
 * last step for reframing, scaling and captions. A plain movie instead gets a filter handler that
 * blurs, zooms, reframes or scales, and captions each frame in that order. Both lambdas copy the
 * settings they use and share ownership of the caption renderer, because they run after this
 * function has returned.
 */
#include "core/render/VideoEditor.h"

#include "core/look/CameraPath.h"
#include "core/project/ExportOptions.h"
#include "core/render/BlurFilter.h"
#include "core/render/CaptionBuilder.h"
#include "core/render/CaptionRenderer.h"
#include "core/render/EditorError.h"
#include "core/render/Reframe.h"

#include <algorithm>
#include <cmath>

namespace kestrine::VideoEditor {

namespace image = platform::image;
namespace media = platform::media;

namespace {

// The caption showing at source time t, burned into a frame of `size`: centred, its lower edge
// at 20 % of the height on portrait frames and 8 % otherwise.
image::Image withCaption(const image::Image& picture, const std::vector<Caption>& captions, double t, QSizeF size,
                         CaptionRenderer& renderer)
{
    if (captions.empty())
        return picture;
    const std::optional<Caption> cue = CaptionBuilder::active(captions, t);
    if (!cue)
        return picture;
    return renderer.composite(cue->text, picture, size);
}

// Rounds each side to the nearest whole pixel, so 607.5 becomes 608.
QSize pixels(QSizeF size)
{
    return QSize(int(std::lround(size.width())), int(std::lround(size.height())));
}

} // namespace

std::shared_ptr<media::VideoComposition> composition(const media::Asset& asset, const EditSettings& settings,
                                                     const std::shared_ptr<const StudioSetup>& studio,
                                                     const std::optional<std::map<std::int32_t, std::int32_t>>& ids,
                                                     const std::optional<EditPlan>& plan)
{
    // With burning off the list is simply empty, so the later checks for empty captions cover both
    // cases.
    const std::vector<Caption> captions = settings.burnCaptions ? settings.captions : std::vector<Caption>{};
    const auto captionRenderer = std::make_shared<CaptionRenderer>();
    const OutputFormat format = settings.format;
    const ReframeStyle style = settings.style;
    const double position = settings.cropPosition;

    if (studio) {
        const QSizeF setupSize = studio->size();
        const QSizeF outputSize = apply(settings.quality, renderSize(format).value_or(setupSize));

        StudioSetup::Post post;
        // The step stays unset when it would change nothing: original format, no captions and the
        // setup's own size.
        if (format != OutputFormat::original || !captions.empty() || outputSize != setupSize) {
            post = [=](const image::Image& picture, double t) {
                image::Image shaped = format != OutputFormat::original
                    ? Reframe::render(picture, outputSize, style, position)
                    : picture.transformed(QTransform::fromScale(outputSize.width() / setupSize.width(),
                                                                outputSize.height() / setupSize.height()));
                // Captions go on after reframing or scaling, so the text is laid out for the
                // output size and is neither cut nor resized with the picture.
                shaped = withCaption(shaped, captions, t, outputSize, *captionRenderer);
                return shaped.cropped(QRectF(QPointF(0, 0), outputSize));
            };
        }

        LookStyle look = settings.look.value_or(LookStyle{});
        if (settings.kind == ExportKind::gif)
            look.motionBlur = MotionBlur::off;
        // A zoom list in the settings replaces the take's own even when it is empty, which is how
        // an edit shows no zoom at all; only an absent list falls back to the timeline.
        const std::vector<ZoomSegment> zooms = settings.zooms ? *settings.zooms : studio->timeline().activeZooms();

        return studio->videoComposition(zooms, settings.blurs, settings.cursor, look, settings.wallpaper, settings.crop,
                                        settings.hiddenCursor, outputSize, std::move(post), ids, plan);
    }

    // A plain movie.
    const std::vector<media::Track> video = asset.tracks(media::MediaType::video);
    if (video.empty())
        throw EditorError::noVideoTrack();
    const QSizeF natural(std::abs(video.front().naturalSize.width()), std::abs(video.front().naturalSize.height()));
    const QSizeF outputSize = apply(settings.quality, renderSize(format).value_or(natural));
    const std::vector<ZoomSegment> zooms = settings.zooms.value_or(std::vector<ZoomSegment>{});
    const std::vector<BlurRegion> blurs = settings.blurs;
    const double assetDuration = asset.duration().seconds();

    std::shared_ptr<const CameraPath> camera;
    if (!zooms.empty()) {
        // The path must reach every source time the handler may ask for, so it runs to the latest
        // of the asset's end, the plan's last source time and one second past the last zoom. For
        // 10, 12 and a zoom ending at 11.5, that is 12.5 seconds.
        const double planEnd = plan && !plan->pieces().empty() ? plan->pieces().back().sourceEnd : 0;
        double zoomEnd = zooms.front().end;
        for (const ZoomSegment& zoom : zooms)
            zoomEnd = std::max(zoomEnd, zoom.end);
        const ZoomSpeed speed = settings.look ? settings.look->zoomSpeed : ZoomSpeed::medium;
        // A plain movie has no recorded pointer, so the lookup finds none at any time.
        camera = std::make_shared<const CameraPath>(zooms, std::max({assetDuration, planEnd, zoomEnd + 1}), speed,
                                                    [](double) { return std::optional<QPointF>(); });
    }

    // Null tells the caller that the frames can be used as they are. Any new effect in the handler
    // needs its own test here, or it is skipped when nothing else is set.
    if (format == OutputFormat::original && !camera && captions.empty() && blurs.empty() && outputSize == natural)
        return nullptr;

    const std::optional<EditPlan> timeline = plan;
    auto handler = [=](media::VideoCompositionFilterRequest& request) {
        const double T = request.compositionTime().seconds();
        // Blurs, zooms and captions are all placed in source time, so the output time is mapped
        // back through the plan first; without a plan the two are the same.
        const double t = timeline ? timeline->sourceTime(T) : T;

        // Blur regions act on the source picture, before any zoom.
        image::Image picture = BlurFilter::apply(blurs, t, request.sourceImage());

        if (camera) {
            const CameraPath::State state = camera->state(t);
            QRectF c(0, 0, 1, 1);
            if (state.level > 1.0005) {
                const double s = 1 / std::max(1.0, state.level);
                c = QRectF(std::min(1 - s, std::max(0.0, state.center.x() - s / 2)),
                           std::min(1 - s, std::max(0.0, state.center.y() - s / 2)), s, s);
            }
            if (!(c.x() == 0 && c.y() == 0 && c.width() == 1 && c.height() == 1)) {
                const QRectF e = picture.extent();
                // The crop counts y from the top but the image counts it from the bottom, hence 1
                // - c.bottom(). In an image 1000 high, the top half has bottom 0.5 and so starts
                // at y 500.
                const QRectF r(e.x() + c.x() * e.width(), e.y() + (1 - c.bottom()) * e.height(), c.width() * e.width(),
                               c.height() * e.height());
                // Scaling works about the origin, so the cut is moved there, enlarged to the old
                // size and moved back. The extent ends up as it was, which the scaling by the
                // natural size further down depends on.
                picture = picture.cropped(r)
                              .translated(-r.x(), -r.y())
                              .transformed(QTransform::fromScale(e.width() / r.width(), e.height() / r.height()))
                              .translated(e.x(), e.y())
                              .cropped(e);
            }
        }

        if (format != OutputFormat::original) {
            picture = Reframe::render(picture, outputSize, style, position);
        } else {
            picture = picture.transformed(QTransform::fromScale(outputSize.width() / natural.width(),
                                                                outputSize.height() / natural.height()));
            const QRectF e = picture.extent();
            // The final crop starts at (0, 0), so the picture's corner is brought there first. An
            // infinite or empty extent has no corner to move.
            if (!image::Image::isInfinite(e) && !picture.isEmpty())
                picture = picture.translated(-e.x(), -e.y());
        }
        picture = withCaption(picture, captions, t, outputSize, *captionRenderer);
        request.finish(picture.cropped(QRectF(QPointF(0, 0), outputSize)));
    };

    std::shared_ptr<media::VideoComposition> result = media::VideoComposition::withFilterHandler(asset, handler);
    result->renderSize = pixels(outputSize);
    return result;
}

media::MediaTimeRange timeRange(const EditSettings& settings, double duration)
{
    // Limits the start to between 0 and the duration and the end to at most the duration: from -1
    // to 12 in a 10 second movie becomes 0 to 10.
    const double start = std::max(0.0, std::min(duration, settings.start));
    const double end = std::min(duration, settings.end.value_or(duration));
    // A start of 9.96 in 10 seconds leaves 0.04 and throws, as does an end before the start.
    // Written as a negated comparison, it also throws when the difference is NaN.
    if (!(end - start > 0.05))
        throw EditorError::emptyRange();
    return media::MediaTimeRange::fromStartEnd(media::MediaTime::fromSeconds(start, media::secondsTimescale),
                                               media::MediaTime::fromSeconds(end, media::secondsTimescale));
}

} // namespace kestrine::VideoEditor
