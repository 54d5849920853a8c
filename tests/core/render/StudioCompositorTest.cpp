#include "core/render/StudioCompositor.h"

#include "core/render/EditorError.h"
#include "platform/media/AssetReader.h"
#include "platform/media/ImageGenerator.h"

#include "support/ImageProbe.h"
#include "support/StudioFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

using namespace kestrine;
namespace media = kestrine::platform::media;
namespace image = kestrine::platform::image;
using kestrine::test::ImageProbe;
using kestrine::test::Rgba;

namespace {

class StudioCompositorTest : public test::SharedStudioTake {
protected:

    void SetUp() override
    {
        setup_ = StudioSetup::load(movie());
        ASSERT_TRUE(setup_);
        // Frames as the movies hold them: the screen pattern, the camera, the recorded picture.
        screen_ = test::testPattern(640, 360, 7);
        camera_ = test::numberedSolid(320, 240, 7, test::cameraColour);
        main_ = test::numberedSolid(640, 360, 7, test::mainColour);
    }

    // The instruction of a composition of this take with `look`, the pointer hidden over
    // 1.55 … 1.6 s (while it moves over the screen pattern's blue field).
    std::shared_ptr<const StudioInstruction> instruction(const LookStyle& look,
                                                         const std::vector<ZoomSegment>& zooms = {},
                                                         std::optional<EditPlan> plan = std::nullopt,
                                                         StudioSetup::Post post = {}) const
    {
        const auto composition = setup_->videoComposition(
            zooms, {}, std::nullopt, look, std::nullopt, std::nullopt, {{QUuid::createUuid(), 1.55, 1.6}},
            std::nullopt, std::move(post), std::nullopt, std::move(plan));
        EXPECT_EQ(composition->instructions.size(), 1u);
        return std::dynamic_pointer_cast<const StudioInstruction>(composition->instructions.at(0));
    }

    static LookStyle plainLook()
    {
        LookStyle look;
        look.background = BackgroundKind::none(); // the screen fills the frame, 1:1
        look.motionBlur = MotionBlur::off;
        return look;
    }

    ImageProbe draw(const StudioInstruction& i, double T, bool screen = true, bool camera = true,
                    bool main = true) const
    {
        const image::Image picture = compositor_.compose(i, T, screen ? screen_ : nullptr, camera ? camera_ : nullptr,
                                                         main ? main_ : nullptr);
        EXPECT_EQ(picture.extent(), QRectF(0, 0, 640, 360));
        return ImageProbe(picture, QRectF(0, 0, 640, 360));
    }

    std::shared_ptr<const StudioSetup> setup_;
    std::shared_ptr<image::PixelBuffer> screen_, camera_, main_;
    StudioCompositor compositor_;
};

bool near(const Rgba& a, test::PatternColour c, int tolerance = 10)
{
    return std::abs(a.r - c.r) <= tolerance && std::abs(a.g - c.g) <= tolerance && std::abs(a.b - c.b) <= tolerance;
}

// Where the pointer's picture is drawn at source time t: the pointer point of the fixture's
// timeline mapped to the 640 × 360 frame (origin bottom left), then 10 px right of and 20 px
// below the hot spot, inside the 32 × 48 px pointer picture.
QPoint insidePointer(double t)
{
    const double x = (0.2 + 0.01 * t * 30) * 640;
    const double y = (1 - 0.5) * 360;
    return QPoint(int(x) + 10, int(y) - 20);
}

} // namespace

TEST(StudioShutter, SubTimesAcrossACutAreDropped)
{
    // Closed shutter: none.
    EXPECT_EQ(StudioCompositor::shutterTimes(5, 5, 0, std::nullopt).count, 0u);
    // At time 0 every sub-time is clamped to 0.
    const auto atStart = StudioCompositor::shutterTimes(0, 0, 0.9, std::nullopt);
    ASSERT_EQ(atStart.count, 5u);
    for (double u : atStart.span())
        EXPECT_EQ(u, 0);
    EXPECT_TRUE(StudioSetup::motionSamples(atStart.span(), [](double t) { return QRectF(t, 0, 0.5, 0.5); }, nullptr,
                                           QSizeF(1920, 1080))
                    .empty());

    // Without a plan: t, then four sub-times a quarter step apart.
    const auto plain = StudioCompositor::shutterTimes(2, 2, 0.55, std::nullopt);
    ASSERT_EQ(plain.count, 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(plain.times[i], 2 - double(i) * 0.55 / 30 / 4, 1e-12);

    // A cut of a second at source 1 … 2: output 1.01 shows source 2.01; sub-times before
    // output 1 map to source times before the cut and are dropped.
    const std::vector<CutRange> cuts{CutRange{QUuid::createUuid(), 1, 2}};
    const EditPlan plan(0, 4, cuts, {});
    const double T = 1.01;
    const double t = plan.sourceTime(T);
    ASSERT_NEAR(t, 2.01, 1e-9);
    const auto across = StudioCompositor::shutterTimes(T, t, 0.55, plan);
    ASSERT_EQ(across.count, 3u);
    EXPECT_DOUBLE_EQ(across.times[0], t);
    for (double u : across.span()) {
        EXPECT_GE(u, 2.0);
        EXPECT_LE(u, t);
    }
    // Their motion samples lie between the kept times only, all after the cut.
    const auto samples = StudioSetup::motionSamples(
        across.span(), [](double u) { return QRectF(u / 10, 0, 0.5, 0.5); }, nullptr, QSizeF(1920, 1080));
    ASSERT_GE(samples.size(), 2u);
    EXPECT_NEAR(samples.front().crop.x(), t / 10, 1e-12);
    EXPECT_NEAR(samples.back().crop.x(), across.times[2] / 10, 1e-12);
    for (const auto& s : samples)
        EXPECT_GE(s.crop.x(), 0.2);
}

TEST_F(StudioCompositorTest, InstructionCarriesTheTakeAndTheMappedTracks)
{
    const std::vector<SpeedRange> speeds{SpeedRange{QUuid::createUuid(), 0, 2, 2}};
    const EditPlan plan(0, 2, {}, speeds);
    const std::map<std::int32_t, std::int32_t> ids{{setup_->screenID(), 41}, {setup_->mainID(), 40}};
    const auto composition = setup_->videoComposition({}, {}, std::nullopt, LookStyle{}, std::nullopt, std::nullopt,
                                                      {}, QSizeF(1080, 1920), {}, ids, plan);
    EXPECT_EQ(composition->renderSize, QSize(1080, 1920));
    EXPECT_EQ(composition->frameDuration, media::MediaTime(1, 30));
    ASSERT_TRUE(composition->customVideoCompositor);
    EXPECT_TRUE(std::dynamic_pointer_cast<StudioCompositor>(composition->customVideoCompositor()));
    const auto i = std::dynamic_pointer_cast<const StudioInstruction>(composition->instructions.at(0));
    ASSERT_TRUE(i);
    // Ids the map holds are replaced; the camera keeps the setup's own.
    EXPECT_EQ(i->main, 40);
    EXPECT_EQ(i->screen, 41);
    EXPECT_EQ(i->camera, setup_->cameraID());
    EXPECT_EQ(i->requiredSourceTrackIDs, (std::vector<std::int32_t>{40, 41, setup_->cameraID()}));
    EXPECT_EQ(i->passthroughTrackID, 0);
    EXPECT_FALSE(i->enablePostProcessing);
    EXPECT_TRUE(i->containsTweening);
    // The output lasts as long as the plan's output (1 s at twice the speed).
    EXPECT_EQ(i->timeRange.start, media::MediaTime::zero());
    EXPECT_NEAR(i->timeRange.duration.seconds(), 1, 1.0 / 600);
    EXPECT_EQ(i->timeRange.duration.timescale, 600);
    // The pointer is drawn apart in this take, with the recorded style.
    ASSERT_TRUE(i->cursor);
    EXPECT_EQ(i->cursor->style, setup_->recordedCursorStyle());
    EXPECT_EQ(i->look.shutter, shutter(MotionBlur::medium));

    // Without a plan: the take's own duration and size.
    const auto own = setup_->videoComposition({}, {}, CursorStyle::plain, LookStyle{}, std::nullopt, std::nullopt, {},
                                              std::nullopt, {}, std::nullopt, std::nullopt);
    EXPECT_EQ(own->renderSize, QSize(640, 360));
    const auto ownInstruction = std::dynamic_pointer_cast<const StudioInstruction>(own->instructions.at(0));
    EXPECT_EQ(ownInstruction->timeRange.duration, setup_->duration());
    EXPECT_EQ(ownInstruction->cursor->style, CursorStyle::plain);
}

namespace {

// Records which source pictures each frame got, and draws it with the studio compositor.
class WatchingCompositor : public media::VideoCompositor {
public:
    struct Seen {
        double time;
        bool main, screen, camera;
    };
    explicit WatchingCompositor(std::shared_ptr<std::vector<Seen>> seen) : seen_(std::move(seen)) {}
    void startRequest(const std::shared_ptr<media::VideoCompositionRequest>& request) override
    {
        const auto& i = dynamic_cast<const StudioInstruction&>(request->instruction());
        {
            std::lock_guard lock(mutex_);
            seen_->push_back({request->compositionTime().seconds(), request->sourceFrame(i.main) != nullptr,
                              request->sourceFrame(i.screen) != nullptr, request->sourceFrame(i.camera) != nullptr});
        }
        studio_.startRequest(request);
    }

private:
    std::shared_ptr<std::vector<Seen>> seen_;
    std::mutex mutex_;
    StudioCompositor studio_;
};

// The studio instruction as it was before it named its tracks per time: every track, always.
struct EveryTrackInstruction : StudioInstruction {
    explicit EveryTrackInstruction(const StudioInstruction& i) : StudioInstruction(i) {}
    std::vector<std::int32_t> sourceTrackIDsAt(const media::MediaTime&) const override
    {
        return requiredSourceTrackIDs;
    }
};

} // namespace

TEST_F(StudioCompositorTest, RecordedPictureIsDecodedOnlyWhereItCanBeDrawn)
{
    const std::int32_t main = setup_->mainID(), screen = setup_->screenID(), camera = setup_->cameraID();
    using Ids = std::vector<std::int32_t>;
    const auto at = [](const StudioInstruction& i, double T) {
        return i.sourceTrackIDsAt(media::MediaTime::fromSeconds(T, 600));
    };
    // Screen with the bubble until 1.0 s, the camera alone until 1.4 s, then the screen alone.
    const auto plain = instruction(plainLook());
    EXPECT_EQ(at(*plain, 0.5), (Ids{screen, camera}));
    EXPECT_EQ(at(*plain, 1.2), (Ids{main, screen, camera}));
    EXPECT_EQ(at(*plain, 1.6), (Ids{screen}));
    EXPECT_EQ(plain->requiredSourceTrackIDs, (Ids{main, screen, camera}));
    // Through a plan the scenes are looked up at the source time: twice the speed from 0.7 s.
    const std::vector<SpeedRange> fast{SpeedRange{QUuid::createUuid(), 0.7, 2, 2}};
    const auto planned = instruction(plainLook(), {}, EditPlan(0, 2, {}, fast));
    EXPECT_EQ(at(*planned, 0.5), (Ids{screen, camera}));        // source 0.5
    EXPECT_EQ(at(*planned, 0.9), (Ids{main, screen, camera}));  // source 1.1
    EXPECT_EQ(at(*planned, 1.1), (Ids{screen}));                // source 1.5

    // Read through the platform's frame pipeline: the recorded picture reaches the compositor
    // only in the camera-alone stretch, and every frame is the one drawn with every track.
    const auto read = [this](std::shared_ptr<const StudioInstruction> instruction,
                             std::shared_ptr<std::vector<WatchingCompositor::Seen>> seen) {
        auto composition = std::make_shared<media::VideoComposition>();
        composition->renderSize = QSize(640, 360);
        composition->instructions = {std::move(instruction)};
        composition->customVideoCompositor = [seen] { return std::make_shared<WatchingCompositor>(seen); };
        media::AssetReader reader(setup_->asset());
        auto& output = reader.addVideoCompositionOutput(composition);
        EXPECT_TRUE(reader.startReading());
        std::vector<std::vector<std::uint8_t>> frames;
        while (const auto frame = output.copyNext()) {
            const image::PixelBuffer& b = *frame->buffer;
            std::vector<std::uint8_t> bytes;
            for (int y = 0; y < b.height(); ++y)
                bytes.insert(bytes.end(), b.data(0) + std::size_t(y) * b.bytesPerRow(0),
                             b.data(0) + std::size_t(y) * b.bytesPerRow(0) + std::size_t(b.width()) * 4);
            frames.push_back(std::move(bytes));
        }
        EXPECT_EQ(reader.status(), media::AssetReader::Status::completed);
        return frames;
    };
    LookStyle look; // the recorded backdrop, a card and motion blur
    const auto narrowed = instruction(look);
    auto seen = std::make_shared<std::vector<WatchingCompositor::Seen>>();
    const auto frames = read(narrowed, seen);
    ASSERT_EQ(frames.size(), 60u);
    ASSERT_EQ(seen->size(), 60u);
    int cameraAlone = 0;
    for (const auto& s : *seen) {
        const bool screenScene = s.time < 1.0 - 1e-9 || s.time >= 1.4 - 1e-9;
        EXPECT_EQ(s.main, !screenScene) << s.time;
        EXPECT_TRUE(s.screen) << s.time;
        EXPECT_EQ(s.camera, s.time < 1.4 - 1e-9) << s.time; // the bubble, then the camera scene
        cameraAlone += !screenScene;
    }
    EXPECT_EQ(cameraAlone, 12);
    const auto every = read(std::make_shared<EveryTrackInstruction>(*narrowed),
                            std::make_shared<std::vector<WatchingCompositor::Seen>>());
    ASSERT_EQ(every.size(), frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k)
        EXPECT_TRUE(frames[k] == every[k]) << "frame " << k;
}

TEST_F(StudioCompositorTest, ScenesBubbleAndFallbacks)
{
    const auto i = instruction(plainLook());

    // Screen scene at 0.5 s: the pattern fills the frame, the camera bubble where the timeline
    // puts it (centre at 0.825, 0.75 of the frame, origin top left).
    const ImageProbe screen = draw(*i, 0.5);
    screen.save("studio-screen-scene");
    EXPECT_TRUE(near(screen.at(100, 150), test::patternColours[0]));
    EXPECT_TRUE(near(screen.at(560, 20), test::patternColours[3]));
    const Rgba bubble = screen.at(528, 90);
    EXPECT_TRUE(near(bubble, test::cameraColour, 25)) << bubble.r << "," << bubble.g << "," << bubble.b;

    // Camera alone (1.0 … 1.4 s): the recorded movie's own picture, though a screen frame exists.
    const ImageProbe cameraScene = draw(*i, 1.2);
    cameraScene.save("studio-camera-scene");
    EXPECT_TRUE(near(cameraScene.at(320, 100), test::mainColour));
    // Without it the camera frame, fitted (a 4:3 picture between black bars), then black.
    const ImageProbe noMain = draw(*i, 1.2, true, true, false);
    EXPECT_TRUE(near(noMain.at(320, 100), test::cameraColour));
    EXPECT_TRUE(near(noMain.at(10, 100), {0, 0, 0}));
    const ImageProbe nothing = draw(*i, 1.2, true, false, false);
    EXPECT_EQ(nothing.at(320, 100), (Rgba{0, 0, 0, 255}));
    // A screen scene without a screen frame falls back the same way.
    EXPECT_TRUE(near(draw(*i, 0.5, false).at(320, 100), test::mainColour));
    // No camera frame: the screen scene without a bubble.
    EXPECT_TRUE(near(draw(*i, 0.5, true, false).at(528, 90), test::patternColours[3]));
    // After 1.0 s the timeline has no bubble.
    EXPECT_TRUE(near(draw(*i, 1.5).at(528, 90), test::patternColours[3]));
}

TEST_F(StudioCompositorTest, PointerFadesIntoTheHiddenRange)
{
    const auto i = instruction(plainLook());
    const test::PatternColour green = test::pointerColour;
    const test::PatternColour blue = test::patternColours[2];

    const auto at = [&](double t, double probe) {
        const QPoint p = insidePointer(probe);
        return draw(*i, t).at(p.x(), p.y());
    };
    const auto mix = [&](double alpha) {
        return test::PatternColour{int(std::lround(green.r * alpha + blue.r * (1 - alpha))),
                                   int(std::lround(green.g * alpha + blue.g * (1 - alpha))),
                                   int(std::lround(green.b * alpha + blue.b * (1 - alpha)))};
    };
    // Fading out over the 0.15 s before the range: nearly whole at 1.41 s, half at 1.475 s.
    EXPECT_TRUE(near(at(1.41, 1.41), mix((1.55 - 1.41) / 0.15), 8));
    EXPECT_TRUE(near(at(1.475, 1.475), mix(0.5), 8));
    // Gone from the range's start to just before its end.
    EXPECT_TRUE(near(at(1.55, 1.55), blue));
    EXPECT_TRUE(near(at(1.599, 1.599), blue));
    // Back over the 0.15 s after it: half at 1.675 s, whole from 1.75 s.
    EXPECT_TRUE(near(at(1.675, 1.675), mix(0.5), 8));
    const ImageProbe whole = draw(*i, 1.76);
    whole.save("studio-pointer");
    EXPECT_TRUE(near(whole.at(insidePointer(1.76).x(), insidePointer(1.76).y()), green));
    // The timeline has no pointer from 1.8 s on.
    EXPECT_TRUE(near(at(1.85, 1.76), blue));

    // Through a plan the lookups use the source time: output 0.53 at twice the speed from 0.7
    // is source 1.76, where the pointer is whole again; 0.425 is 1.55, where it is hidden.
    const std::vector<SpeedRange> fast{SpeedRange{QUuid::createUuid(), 0.7, 2, 2}};
    const auto planned = instruction(plainLook(), {}, EditPlan(0.7, 2, {}, fast));
    EXPECT_TRUE(near(draw(*planned, 0.53).at(insidePointer(1.76).x(), insidePointer(1.76).y()), green));
    EXPECT_TRUE(near(draw(*planned, 0.425).at(insidePointer(1.55).x(), insidePointer(1.55).y()), blue));
}

TEST_F(StudioCompositorTest, CardOnTheRecordedBackdropAndThePostStep)
{
    // The default look: the recorded backdrop (on from 0 s) behind a card holding the screen.
    LookStyle look;
    look.motionBlur = MotionBlur::off;
    const ImageProbe card = draw(*instruction(look), 0.5);
    card.save("studio-card");
    EXPECT_TRUE(near(card.at(3, 3), test::backdropColour, 20));
    EXPECT_TRUE(near(card.at(100, 120), test::patternColours[0], 20));
    EXPECT_TRUE(near(card.at(400, 120), test::patternColours[2], 20));

    // The post step gets the drawn picture and the source time.
    std::atomic<double> seen{-1};
    const StudioSetup::Post post = [&seen](const image::Image& picture, double t) {
        seen = t;
        return image::Image::constantColor(image::Color{0, 1, 0, 1}).cropped(picture.extent());
    };
    const std::vector<SpeedRange> fast{SpeedRange{QUuid::createUuid(), 0, 2, 2}};
    const auto i = instruction(look, {}, EditPlan(0, 2, {}, fast), post);
    EXPECT_EQ(draw(*i, 0.4).at(320, 180), (Rgba{0, 255, 0, 255}));
    EXPECT_NEAR(seen.load(), 0.8, 1e-9);
}

TEST_F(StudioCompositorTest, MotionBlurSpreadsAMovingZoom)
{
    // A zoom into the right edge starting at 0.3 s moves fast around 0.4 s.
    const ZoomSegment zoom{QUuid::createUuid(), 0.3, 2, 3, QPointF(1, 0.5)};
    LookStyle sharp = plainLook();
    LookStyle blurred = plainLook();
    blurred.motionBlur = MotionBlur::high;
    const ImageProbe a = draw(*instruction(sharp, {zoom}), 0.45);
    const ImageProbe b = draw(*instruction(blurred, {zoom}), 0.45);
    b.save("studio-motion-blur");
    // The same picture where nothing moves much, different along the moving field edges.
    int differing = 0;
    for (int x = 0; x < 640; x += 4)
        differing += a.at(x, 100) != b.at(x, 100);
    EXPECT_GT(differing, 3);
    // A still camera gives the same frame with and without blur.
    const ImageProbe still = draw(*instruction(blurred, {zoom}), 1.95);
    const ImageProbe stillSharp = draw(*instruction(sharp, {zoom}), 1.95);
    for (int x = 0; x < 640; x += 16)
        EXPECT_EQ(still.at(x, 100), stillSharp.at(x, 100));
}

TEST_F(StudioCompositorTest, RequestsFailWithTheExportReasonForAForeignInstruction)
{
    auto context = std::make_shared<media::VideoCompositionRenderContext>(QSize(64, 36), media::MediaTime(1, 30));
    auto foreign = std::make_shared<media::VideoCompositionInstruction>();
    auto request = std::make_shared<media::VideoCompositionRequest>(media::MediaTime(1, 30), foreign,
                                                                     std::vector<media::VideoCompositionRequest::Source>{},
                                                                     context);
    StudioCompositor compositor;
    compositor.startRequest(request);
    try {
        request->wait();
        ADD_FAILURE() << "no error";
    } catch (const media::MediaError& e) {
        EXPECT_EQ(EditorError::cannotExport(e.message()).message(), "Export failed: frame could not be drawn");
    }

    // A studio instruction without any source frame draws black.
    auto ok = std::make_shared<media::VideoCompositionRequest>(media::MediaTime(1, 30), instruction(plainLook()),
                                                                std::vector<media::VideoCompositionRequest::Source>{},
                                                                context);
    compositor.startRequest(ok);
    const auto frame = ok->wait();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 64);
    EXPECT_EQ(frame->data()[0], 0);
    EXPECT_EQ(frame->data()[3], 255);
}

TEST_F(StudioCompositorTest, RedrawsTheWholeTakeThroughTheMovieLayer)
{
    // Every frame read through the composition, in order, from the decoded sources.
    const auto composition = setup_->videoComposition({}, {}, std::nullopt, plainLook(), std::nullopt, std::nullopt,
                                                      {}, std::nullopt, {}, std::nullopt, std::nullopt);
    media::AssetReader reader(setup_->asset());
    auto& output = reader.addVideoCompositionOutput(composition);
    ASSERT_TRUE(reader.startReading());
    int frames = 0;
    while (auto frame = output.copyNext()) {
        const double t = frame->time.seconds();
        ASSERT_EQ(frame->buffer->width(), 640);
        // The screen pattern's frame band shows the source frame, except in the camera scene,
        // which shows the recorded picture's.
        const int shown = test::readFrameNumber(*frame->buffer);
        EXPECT_EQ(shown, frames) << "at " << t << " s";
        const bool cameraScene = t >= 1.0 - 1e-9 && t < 1.4 - 1e-9;
        const test::PatternColour expected = cameraScene ? test::mainColour : test::patternColours[0];
        const test::PatternColour field = test::fieldColour(*frame->buffer, 0);
        EXPECT_TRUE(near(Rgba{field.r, field.g, field.b, 255}, expected, 20)) << "at " << t << " s";
        ++frames;
    }
    EXPECT_EQ(reader.status(), media::AssetReader::Status::completed);
    EXPECT_EQ(frames, 60);

    // Single pictures at chosen times, as the editor's stills and the GIF writer ask for them.
    media::ImageGenerator generator(setup_->asset());
    generator.setVideoComposition(composition);
    generator.setRequestedTimeToleranceBefore(media::MediaTime::zero());
    generator.setRequestedTimeToleranceAfter(media::MediaTime::zero());
    const image::Bitmap at = generator.image(media::MediaTime::fromSeconds(0.5, 600));
    EXPECT_EQ(test::frameNumberOf(at), 15);
    ImageProbe(image::Image::fromBitmap(at), QRectF(0, 0, 640, 360)).save("studio-generated-0.5");
}
