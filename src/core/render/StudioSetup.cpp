/*
 * Puts a recorded take's pictures and sound into one composition, then derives what drawing a
 * frame needs: zoom crop, pointer visibility, backdrop and motion-blur samples. load() stores the
 * track ids that videoTracks() and screenOnly() later look up, so the ids and the composition must
 * stay a pair. lookRender() moves the edit's zooms into the shown frame and asks cameraPath() for
 * a path, which LookRender::crop() then reads at each time. cameraPath() and cursorPath() share
 * last_ and lock it twice, once to look and once to store, with the slow simulation between.
 */
#include "core/render/StudioSetup.h"

#include "core/project/RecordingProject.h"
#include "core/render/EditorError.h"
#include "platform/image/ImageFile.h"
#include "platform/media/ImageGenerator.h"

#include <algorithm>
#include <cmath>

namespace kestrine {

namespace image = platform::image;
namespace media = platform::media;

// ---- Opening a take ----

namespace {

// Lays [0, duration) of one asset track at time zero of a new composition track of the same media
// type. It throws rather than return null, so load() can use the result unchecked.
media::CompositionTrack* addWhole(media::Composition& composition, const media::Asset& asset,
                                  const media::Track& track, const media::MediaTime& duration)
{
    media::CompositionTrack* into = composition.addMutableTrack(track.mediaType, 0);
    if (!into)
        throw EditorError::cannotExport(QStringLiteral("can't open the recording's project"));
    into->insertTimeRange(media::MediaTimeRange(media::MediaTime::zero(), duration), asset, track,
                          media::MediaTime::zero());
    return into;
}

} // namespace

std::shared_ptr<const StudioSetup> StudioSetup::load(const QString& movie)
{
    if (!RecordingProject::exists(movie))
        return nullptr;
    RecordingTimeline timeline = RecordingProject::loadTimeline(movie);

    const auto recorded = media::Asset::make(movie);
    const auto source = media::Asset::make(RecordingProject::sourceURL(movie));

    const std::vector<media::Track> sourceVideo = source->tracks(media::MediaType::video);
    // Tracks are taken by position: index 0 becomes the screen and index 1 the camera, so a
    // shorter list must stop here, before sourceVideo[1] is read.
    if (sourceVideo.size() < 2)
        return nullptr;
    const std::vector<media::Track> recordedVideo = recorded->tracks(media::MediaType::video);
    if (recordedVideo.empty())
        return nullptr;
    // The recorded movie's length is used for the project's source tracks too, so that every
    // inserted track covers the same range and one time means the same moment in each.
    const media::MediaTime duration = recorded->duration();

    const auto composition = media::Composition::make();
    const media::CompositionTrack* main = addWhole(*composition, *recorded, recordedVideo[0], duration);
    const media::CompositionTrack* screen = addWhole(*composition, *source, sourceVideo[0], duration);
    const media::CompositionTrack* camera = addWhole(*composition, *source, sourceVideo[1], duration);
    for (const media::Track& sound : recorded->tracks(media::MediaType::audio)) {
        if (sound.isEnabled)
            addWhole(*composition, *recorded, sound, duration);
    }

    // The constructor is private, which std::make_shared can't reach, so the object is created
    // with new. It is writable only inside this function; callers receive it as const.
    std::shared_ptr<StudioSetup> setup(new StudioSetup());
    setup->movie_ = movie;
    setup->mainID_ = main->trackID();
    setup->screenID_ = screen->trackID();
    setup->cameraID_ = camera->trackID();
    setup->duration_ = duration;

    // An unreadable picture leaves backdrop_ empty instead of failing the load; lookRender() tests
    // for that and makes a backdrop where it needs one.
    const image::Bitmap backdrop = image::ImageFile::readFirstPicture(RecordingProject::backdropURL(movie));
    if (!backdrop.isNull())
        setup->backdrop_ = backdrop;

    const QSizeF natural = recordedVideo[0].naturalSize;
    setup->size_ = QSizeF(std::abs(natural.width()), std::abs(natural.height()));

    // A missing cursorDrawn compares unequal to true, so it counts as not drawn. This has to run
    // before the timeline is moved into the setup below, since it reads the shapes from the local
    // copy.
    if (timeline.cursorDrawn == true)
        setup->cursorSprites_ = CursorSprites::load(movie, timeline.cursorShapes.value_or(std::vector<CursorShape>{}));
    setup->timeline_ = std::move(timeline);
    setup->asset_ = composition;
    return setup;
}

std::vector<media::Track> StudioSetup::videoTracks() const
{
    std::vector<media::Track> tracks;
    for (std::int32_t id : {mainID_, screenID_, cameraID_}) {
        // A missing track throws instead of being skipped, because callers rely on the position in
        // the result to tell the three apart.
        std::optional<media::Track> track = asset_->track(id);
        if (!track)
            throw EditorError::noVideoTrack();
        tracks.push_back(std::move(*track));
    }
    return tracks;
}

CursorStyle StudioSetup::recordedCursorStyle() const
{
    return timeline_.cursorStyle.value_or(CursorStyle{});
}

bool StudioSetup::drawsCursor() const
{
    return timeline_.cursorDrawn == true && cursorSprites_.has_value();
}

// Copies the screen track out of the shared composition into a fresh one, leaving asset_
// untouched. Standard exceptions become null here, so screenStill() has a single failure value to
// test.
std::shared_ptr<media::Composition> StudioSetup::screenOnly() const
{
    try {
        const std::optional<media::Track> screen = asset_->track(screenID_);
        if (!screen)
            return nullptr;
        auto composition = media::Composition::make();
        media::CompositionTrack* track = composition->addMutableTrack(media::MediaType::video, 0);
        if (!track)
            return nullptr;
        track->insertTimeRange(media::MediaTimeRange(media::MediaTime::zero(), duration_), *asset_, *screen,
                               media::MediaTime::zero());
        return composition;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::optional<image::Bitmap> StudioSetup::screenStill(double time, double maxWidth) const
{
    const auto screen = screenOnly();
    if (!screen)
        return std::nullopt;
    try {
        media::ImageGenerator generator(screen);
        generator.setMaximumSize(QSizeF(maxWidth, maxWidth));
        // 300 units at 600 per second is half a second, allowed on both sides of the requested
        // time, so a nearby frame will do.
        generator.setRequestedTimeToleranceBefore(media::MediaTime(300, 600));
        generator.setRequestedTimeToleranceAfter(media::MediaTime(300, 600));
        image::Bitmap picture = generator.image(media::MediaTime::fromSeconds(time, media::secondsTimescale));
        if (picture.isNull())
            return std::nullopt;
        return picture;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---- A look over the take ----

namespace {

// Maps a point from the picture's unit square to the frame's. With a frame starting at x 0.5 and
// 0.5 wide, 0.75 becomes 0.5 and 0.25 becomes -0.5, so points outside the frame fall outside 0 to
// 1. The frame's sides must not be zero; lookRender() only passes sides above 0.05.
QPointF intoFrame(QPointF p, const QRectF& frame)
{
    return QPointF((p.x() - frame.x()) / frame.width(), (p.y() - frame.y()) / frame.height());
}

// QRectF's own comparison is fuzzy; a path is reused only for the very same frame.
bool sameFrame(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

} // namespace

std::shared_ptr<const CameraPath> StudioSetup::cameraPath(const std::vector<ZoomSegment>& framed, ZoomSpeed speed,
                                                          const QRectF& frame) const
{
    // The last path of the same speed and frame follows the same pointer: a path for other
    // zooms is made from it, simulating only the stretch the change reaches.
    std::optional<LastPaths::Camera> earlier;
    {
        std::lock_guard lock(last_.mutex);
        const auto& kept = last_.camera;
        if (kept && kept->speed == speed && sameFrame(kept->frame, frame)) {
            if (kept->zooms == framed)
                return kept->path;
            // A copy, not a reference: its shared pointer keeps the old path alive after the lock
            // is released, even if another thread replaces last_.camera meanwhile.
            earlier = kept;
        }
    }
    const RecordingTimeline& timeline = timeline_;
    // Holds the timeline by reference and the frame by value, so the lookup is valid only as long
    // as this setup lives.
    const CameraPath::CursorLookup pointer = [&timeline, frame](double t) -> std::optional<QPointF> {
        const std::optional<QPointF> p = timeline.cursor(t, 0.1);
        if (!p)
            return std::nullopt;
        return intoFrame(*p, frame);
    };
    auto path = earlier ? std::make_shared<const CameraPath>(framed, duration_.seconds(), speed, pointer,
                                                             *earlier->path, earlier->zooms)
                        : std::make_shared<const CameraPath>(framed, duration_.seconds(), speed, pointer);
    std::lock_guard lock(last_.mutex);
    last_.camera = LastPaths::Camera{framed, speed, frame, path};
    return path;
}

std::shared_ptr<const CursorPath> StudioSetup::cursorPath(const CursorStyle& style) const
{
    {
        std::lock_guard lock(last_.mutex);
        if (last_.pointer && last_.pointer->style == style)
            return last_.pointer->path;
    }
    std::shared_ptr<const CursorPath> path;
    // When no path can be made, the null is stored with its style as well, so asking again for
    // that style returns null at once instead of trying again.
    if (std::optional<CursorPath> made = CursorPath::make(timeline_, style))
        path = std::make_shared<const CursorPath>(std::move(*made));
    std::lock_guard lock(last_.mutex);
    last_.pointer = LastPaths::Pointer{style, path};
    return path;
}

// The order matters: the frame is settled first, the zooms are moved into it, and only then is the
// camera made. The device-frame step comes after the background choice because it overrides it.
StudioSetup::LookRender StudioSetup::lookRender(const LookStyle& look, const std::vector<ZoomSegment>& zooms,
                                                const std::optional<image::Bitmap>& wallpaper,
                                                const std::optional<QRectF>& crop,
                                                const std::vector<TimeRange>& hiddenCursor) const
{
    // The shown part of the screen: the edit's crop within the picture, unless it is a sliver.
    QRectF frame(0, 0, 1, 1);
    // A crop from x -0.1 with width 0.5 is cut to 0 to 0.4. One that misses the picture entirely
    // comes out empty and so falls back to the full frame, which also keeps intoFrame() from
    // dividing by zero.
    const QRectF clipped = crop.value_or(frame).intersected(QRectF(0, 0, 1, 1));
    if (clipped.width() > 0.05 && clipped.height() > 0.05)
        frame = clipped;

    // Zoom centres in the frame's own unit square.
    std::vector<ZoomSegment> framed = zooms;
    // Works on a copy, leaving the caller's zooms as they were. A centre at x 0.6 in a frame from
    // 0.2 to 0.7 becomes 0.8; a zoom without a centre is left alone.
    for (ZoomSegment& zoom : framed) {
        if (zoom.center)
            zoom.center = intoFrame(*zoom.center, frame);
    }
    LookRender result(cameraPath(framed, look.zoomSpeed, frame));
    result.frame = frame;

    const FrameRenderer renderer;
    const BackgroundKind& background = look.background;
    if (background.is<BackgroundKind::Recorded>()) {
        result.when = LookRender::When::recorded;
        result.backdrop = backdrop_;
    } else if (background.is<BackgroundKind::None>()) {
        result.when = LookRender::When::never;
    } else if (background.is<BackgroundKind::Wallpaper>()) {
        result.when = LookRender::When::always;
        // The take's own backdrop wins; the wallpaper is rendered only when the take has none.
        result.backdrop = backdrop_ ? backdrop_ : renderer.makeBackdrop(wallpaper, size_);
    } else {
        result.when = LookRender::When::always;
        result.backdrop = renderer.makeBackground(background, size_, wallpaper);
    }

    result.card = look.card;
    // A take of an attached device's screen is always shown in its device frame on a backdrop.
    if (timeline_.deviceFrame == true) {
        result.card.device = true;
        result.when = LookRender::When::always;
        // Reached without a backdrop when the look asks for none or the recorded one is missing.
        // The take's picture is tried first, then a fixed gradient, so the device frame has
        // something behind it.
        if (!result.backdrop)
            result.backdrop = backdrop_;
        if (!result.backdrop) {
            const GradientPreset violet{QStringLiteral("Violet"), RGB{0.36, 0.2, 0.85}, RGB{0.85, 0.35, 0.8}};
            result.backdrop =
                renderer.makeBackground(BackgroundKind::customGradient(violet.from, violet.to), size_, std::nullopt);
        }
    }
    result.shutter = shutter(look.motionBlur);
    result.hiddenCursor = hiddenCursor;
    return result;
}

QRectF StudioSetup::LookRender::crop(double t) const
{
    return crop(camera->state(t), frame);
}

QRectF StudioSetup::LookRender::crop(const CameraPath::State& state, const QRectF& frame)
{
    double x = 0, y = 0, s = 1;
    // At level 2 the side s is 0.5. A centre at (0.1, 0.5) would start at x -0.15, which is
    // clamped to 0, while y starts at 0.25. Limiting the start to 0 through 1 - s keeps the whole
    // square inside the frame.
    if (state.level > 1.0005) {
        s = 1 / std::max(1.0, state.level);
        x = std::min(1 - s, std::max(0.0, state.center.x() - s / 2));
        y = std::min(1 - s, std::max(0.0, state.center.y() - s / 2));
    }
    return QRectF(frame.x() + x * frame.width(), frame.y() + y * frame.height(), s * frame.width(),
                  s * frame.height());
}

double StudioSetup::LookRender::cursorVisibility(double t) const
{
    double visibility = 1;
    for (const TimeRange& range : hiddenCursor) {
        // The end is exclusive, but the distance there is 0, so the fade starts from 0 without a
        // jump. For a range from 2 to 3, time 3.06 gives 0.06 / 0.15 = 0.4.
        if (range.start <= t && t < range.end)
            return 0;
        const double d = t < range.start ? range.start - t : t - range.end;
        visibility = std::min(visibility, std::min(d / fadeSeconds, 1.0));
    }
    return visibility;
}

std::vector<FrameRenderer::MotionSample> StudioSetup::motionSamples(std::span<const double> times,
                                                                    const std::function<QRectF(double)>& crop,
                                                                    const CursorPath* cursor, QSizeF size)
{
    if (times.size() < 2)
        return {};
    // Only the ends of the list are used; the times between them are worked out again below to
    // suit the sample count.
    const double first = times.front();
    const double last = times.back();
    const double W = size.width(), H = size.height();

    const QRectF a = crop(first);
    const QRectF b = crop(last);
    // An edge's shift divided by the crop's width or height is a share of the output, and times W
    // or H it is pixels. All four edges are measured, as a zoom about the centre moves opposite
    // edges in opposite directions. A crop 0.5 wide that slides 0.005 at 1920 pixels moves 19.2.
    double m = std::max({W * std::abs(a.left() - b.left()) / a.width(),
                         W * std::abs(a.right() - b.right()) / a.width(),
                         H * std::abs(a.top() - b.top()) / a.height(),
                         H * std::abs(a.bottom() - b.bottom()) / a.height()});
    if (cursor) {
        const auto p = cursor->frame(first);
        const auto q = cursor->frame(last);
        // The pointer counts only if it has a frame at both ends; otherwise the crop's movement
        // alone decides.
        if (p && q) {
            const double moved = std::hypot((p->point.x() - q->point.x()) / a.width() * W,
                                            (p->point.y() - q->point.y()) / a.height() * H);
            m = std::max(m, moved);
        }
    }
    // One output pixel or less: the frame is drawn once. (NaN from a degenerate crop too.)
    if (!(m > 1))
        return {};

    // Movement of 19.2 pixels gives ceil(7.68) + 1 = 9 samples. Above 25 pixels the count stays at
    // 12. The lower bound of 2 also keeps the division by count - 1 below valid.
    const int count = std::clamp(int(std::ceil(m / 2.5)) + 1, 2, 12);
    std::vector<FrameRenderer::MotionSample> samples;
    samples.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const double t = first + i * (last - first) / (count - 1);
        FrameRenderer::MotionSample sample{crop(t), std::nullopt};
        if (cursor)
            sample.cursor = cursor->frame(t);
        samples.push_back(std::move(sample));
    }
    return samples;
}

} // namespace kestrine
