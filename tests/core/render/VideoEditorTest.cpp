#include "core/render/VideoEditor.h"

#include "core/project/EditComposition.h"
#include "core/project/GIFWriter.h"
#include "core/render/EditorError.h"
#include "core/render/StudioCompositor.h"
#include "platform/media/ImageGenerator.h"

#include "support/GifReadback.h"
#include "support/ImageProbe.h"
#include "support/MediaFixtures.h"
#include "support/StudioFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrine;
namespace media = kestrine::platform::media;
namespace image = kestrine::platform::image;
using kestrine::test::Rgba;

namespace {

// Plain movies shared by the tests: a 1920 × 1080 one of ten frames and a 640 × 360 one of
// three seconds, both the frame-numbered four-field pattern.
class VideoEditorTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        test::TestMovie big;
        big.width = 1920;
        big.height = 1080;
        big.frames = 10;
        test::writeTestMovie(dir_->filePath("big.mov"), big);
        test::TestMovie small;
        small.width = 640;
        small.height = 360;
        small.frames = 90;
        test::writeTestMovie(dir_->filePath("small.mov"), small);
    }
    static void TearDownTestSuite() { delete dir_; }

    static std::shared_ptr<const media::Asset> big() { return media::Asset::make(dir_->filePath("big.mov")); }
    static std::shared_ptr<const media::Asset> small() { return media::Asset::make(dir_->filePath("small.mov")); }

    // The composition's picture at `t` as a bitmap.
    static image::Bitmap frameAt(const std::shared_ptr<const media::Asset>& asset,
                                 const std::shared_ptr<const media::VideoComposition>& composition, double t,
                                 const char* save = nullptr)
    {
        media::ImageGenerator generator(asset);
        generator.setVideoComposition(composition);
        generator.setRequestedTimeToleranceBefore(media::MediaTime::zero());
        generator.setRequestedTimeToleranceAfter(media::MediaTime::zero());
        const image::Bitmap picture = generator.image(media::MediaTime::fromSeconds(t, 600));
        if (save)
            test::ImageProbe(image::Image::fromBitmap(picture), QRectF(0, 0, picture.width(), picture.height()))
                .save(save);
        return picture;
    }

    static QTemporaryDir* dir_;
};

QTemporaryDir* VideoEditorTest::dir_ = nullptr;

bool near(const Rgba& a, test::PatternColour c, int tolerance = 12)
{
    return std::abs(a.r - c.r) <= tolerance && std::abs(a.g - c.g) <= tolerance && std::abs(a.b - c.b) <= tolerance;
}

// Pixel (x, y) of a bitmap counted from its bottom-left corner, as the pictures are drawn.
Rgba up(const image::Bitmap& b, int x, int y)
{
    return test::pixelOf(b, x, b.height() - 1 - y);
}

const test::PatternColour red = test::patternColours[0], green = test::patternColours[1],
                          blue = test::patternColours[2], white = test::patternColours[3];

} // namespace

TEST(VideoEditorTrim, TrimRangeIsClampedAndMustBeLongerThanAFrameOrSo)
{
    const auto range = [](double start, std::optional<double> end, double duration) {
        EditSettings s;
        s.start = start;
        s.end = end;
        return VideoEditor::timeRange(s, duration);
    };
    const auto r = range(-3, std::nullopt, 10);
    EXPECT_EQ(r.start, media::MediaTime::zero());
    EXPECT_EQ(r.end(), media::MediaTime(6000, 600));
    EXPECT_EQ(r.start.timescale, 600);
    EXPECT_EQ(range(2, 25, 10).end(), media::MediaTime(6000, 600));
    EXPECT_EQ(range(0, 0.06, 10).duration, media::MediaTime(36, 600));
    try {
        range(0, 0.05, 10);
        ADD_FAILURE() << "no error";
    } catch (const EditorError& e) {
        EXPECT_EQ(e, EditorError::emptyRange());
    }
    EXPECT_THROW(range(12, std::nullopt, 10), EditorError);
    EXPECT_THROW(range(5, 4, 10), EditorError);
}

TEST_F(VideoEditorTest, PlainMoviesThatNeedNoChangePassThrough)
{
    EditSettings settings;
    EXPECT_FALSE(VideoEditor::composition(*big(), settings, nullptr, std::nullopt, std::nullopt));
    settings.captions = {Caption{0, 5, "Hello"}};
    settings.burnCaptions = false;
    EXPECT_FALSE(VideoEditor::composition(*big(), settings, nullptr, std::nullopt, std::nullopt));
    settings.zooms = std::vector<ZoomSegment>{};
    EXPECT_FALSE(VideoEditor::composition(*big(), settings, nullptr, std::nullopt, std::nullopt));
    // Small enough already for 1080p.
    settings.quality = ExportQuality::p1080;
    EXPECT_FALSE(VideoEditor::composition(*big(), settings, nullptr, std::nullopt, std::nullopt));

    // A sound file has no picture.
    test::TestMovie sound;
    sound.video = false;
    sound.frames = 15;
    sound.audioTracks = {test::TestTrack{}};
    const QString path = dir_->filePath("sound.mov");
    test::writeTestMovie(path, sound);
    try {
        VideoEditor::composition(*media::Asset::make(path), EditSettings(), nullptr, std::nullopt, std::nullopt);
        ADD_FAILURE() << "no error";
    } catch (const EditorError& e) {
        EXPECT_EQ(e.message(), "This file has no video.");
    }
}

TEST_F(VideoEditorTest, QualityAloneScalesThePicture)
{
    EditSettings settings;
    settings.quality = ExportQuality::p720;
    const auto composition = VideoEditor::composition(*big(), settings, nullptr, std::nullopt, std::nullopt);
    ASSERT_TRUE(composition);
    EXPECT_EQ(composition->renderSize, QSize(1280, 720));
    const image::Bitmap frame = frameAt(big(), composition, 0.1);
    ASSERT_EQ(frame.width(), 1280);
    ASSERT_EQ(frame.height(), 720);
    EXPECT_EQ(test::frameNumberOf(frame), 3);
    EXPECT_TRUE(near(up(frame, 100, 200), red));
    EXPECT_TRUE(near(up(frame, 1200, 200), white));
    // The field boundary at a quarter of the width lands at x = 320.
    EXPECT_TRUE(near(up(frame, 318, 200), red));
    EXPECT_TRUE(near(up(frame, 322, 200), green));
}

TEST_F(VideoEditorTest, PortraitAndSquareInBothStyles)
{
    EditSettings settings;
    settings.format = OutputFormat::portrait;
    settings.style = ReframeStyle::crop;
    settings.cropPosition = 0.5;
    auto composition = VideoEditor::composition(*big(), settings, nullptr, std::nullopt, std::nullopt);
    ASSERT_TRUE(composition);
    EXPECT_EQ(composition->renderSize, QSize(1080, 1920));
    // Scaled by 16/9 and moved left by (1920 × 16/9 − 1080) / 2: the boundary between the green
    // and blue fields (source x 960) lands at the centre column; the band fills the top quarter.
    image::Bitmap frame = frameAt(big(), composition, 0, "editor-portrait-crop");
    ASSERT_EQ(frame.width(), 1080);
    EXPECT_TRUE(near(up(frame, 530, 700), green));
    EXPECT_TRUE(near(up(frame, 550, 700), blue));
    EXPECT_TRUE(near(up(frame, 10, 700), green));   // source x 656: still green
    EXPECT_TRUE(near(up(frame, 1070, 700), blue));  // source x 1264: still blue
    EXPECT_TRUE(near(up(frame, 540, 1900), {0, 0, 0})); // the frame-number band (frame 0: all black)

    settings.style = ReframeStyle::blurFit;
    composition = VideoEditor::composition(*big(), settings, nullptr, std::nullopt, std::nullopt);
    frame = frameAt(big(), composition, 0, "editor-portrait-blurfit");
    // The front: 1080 × 607.5 from y = 656.25, the whole width of the pattern.
    EXPECT_TRUE(near(up(frame, 60, 700), red));
    EXPECT_TRUE(near(up(frame, 1020, 700), white));
    // Below it the darkened blur of the centred cover copy, which shows the green field there
    // (source x 689), 1.2 stops darker.
    const Rgba below = up(frame, 60, 300);
    EXPECT_LT(below.g, green.g - 40);
    EXPECT_GT(below.g, 80);
    EXPECT_LT(below.r, 40);

    settings.format = OutputFormat::square;
    settings.style = ReframeStyle::crop;
    settings.cropPosition = 0;
    composition = VideoEditor::composition(*big(), settings, nullptr, std::nullopt, std::nullopt);
    EXPECT_EQ(composition->renderSize, QSize(1080, 1080));
    frame = frameAt(big(), composition, 0, "editor-square-left");
    // The left edge: red up to source x 480, then green.
    EXPECT_TRUE(near(up(frame, 470, 400), red));
    EXPECT_TRUE(near(up(frame, 490, 400), green));
    EXPECT_TRUE(near(up(frame, 1075, 400), blue));

    // A smaller quality shrinks the portrait canvas: 720 × 1280.
    settings.format = OutputFormat::portrait;
    settings.quality = ExportQuality::p720;
    EXPECT_EQ(VideoEditor::composition(*big(), settings, nullptr, std::nullopt, std::nullopt)->renderSize,
              QSize(720, 1280));
}

TEST_F(VideoEditorTest, ZoomsCropAndEnlarge)
{
    EditSettings settings;
    settings.zooms = std::vector<ZoomSegment>{{QUuid::createUuid(), 0.5, 3, 2, QPointF(0.9, 0.1)}};
    const auto composition = VideoEditor::composition(*small(), settings, nullptr, std::nullopt, std::nullopt);
    ASSERT_TRUE(composition);
    EXPECT_EQ(composition->renderSize, QSize(640, 360));

    // Before the zoom: the whole picture.
    const image::Bitmap before = frameAt(small(), composition, 0.2);
    EXPECT_TRUE(near(up(before, 60, 100), red));
    // Settled at level 2 towards (0.9, 0.1): the top-right quarter, blue and white below the
    // frame-number band, which fills the upper half.
    const image::Bitmap zoomed = frameAt(small(), composition, 2.8, "editor-zoom");
    EXPECT_TRUE(near(up(zoomed, 100, 60), blue));
    EXPECT_TRUE(near(up(zoomed, 300, 60), blue));
    EXPECT_TRUE(near(up(zoomed, 340, 60), white));
    EXPECT_TRUE(near(up(zoomed, 630, 170), white));
    const Rgba band = up(zoomed, 320, 270);
    EXPECT_TRUE(near(band, {0, 0, 0}) || near(band, {255, 255, 255}));
}

TEST_F(VideoEditorTest, BlurRegionsAndBurnedCaptions)
{
    EditSettings settings;
    // Over the red/green boundary at a quarter of the width, lower half of the picture.
    settings.blurs = {BlurRegion{QUuid::createUuid(), 0, 2, QRectF(0.2, 0.5, 0.1, 0.4), BlurRegion::Style::blur,
                                 std::nullopt}};
    settings.captions = {Caption{0.5, 1.5, "Hello there"}};
    const auto composition = VideoEditor::composition(*small(), settings, nullptr, std::nullopt, std::nullopt);
    ASSERT_TRUE(composition);

    const image::Bitmap blurred = frameAt(small(), composition, 0.2, "editor-blur");
    const Rgba mixed = up(blurred, 160, 100);
    EXPECT_GT(mixed.r, 60);
    EXPECT_GT(mixed.g, 60);
    // Outside the region the picture is sharp.
    EXPECT_TRUE(near(up(blurred, 159, 200), red));
    EXPECT_TRUE(near(up(blurred, 161, 200), green));
    // After the region's end, sharp everywhere.
    EXPECT_TRUE(near(up(frameAt(small(), composition, 2.2), 158, 100), red));

    // The caption: a dark box with white text, centred, its lower edge 8 % above the bottom.
    const image::Bitmap captioned = frameAt(small(), composition, 1.0, "editor-caption");
    int light = 0, dark = 0;
    for (int x = 200; x < 440; x += 2) {
        const Rgba p = up(captioned, x, 63);
        light += p.r > 200 && p.g > 200 && p.b > 200;
        dark += p.r < 120 && p.g < 120 && p.b < 120;
    }
    EXPECT_GT(light, 3);
    EXPECT_GT(dark, 10);
    EXPECT_TRUE(near(up(captioned, 400, 15), blue)); // below the box
    EXPECT_FALSE(near(up(captioned, 400, 40), blue));
    // Not shown before its start; not drawn at all when not burned in.
    EXPECT_TRUE(near(up(frameAt(small(), composition, 0.3), 400, 40), blue));
    settings.burnCaptions = false;
    const auto plain = VideoEditor::composition(*small(), settings, nullptr, std::nullopt, std::nullopt);
    EXPECT_TRUE(near(up(frameAt(small(), plain, 1.0), 400, 40), blue));
}

TEST_F(VideoEditorTest, AnEditedPlainMovieLooksUpSourceTimes)
{
    // Twice the speed: output 0.6 s shows source 1.2 s, inside the caption's 1.0 … 1.5 s.
    const std::vector<SpeedRange> speeds{SpeedRange{QUuid::createUuid(), 0, 3, 2}};
    const EditPlan plan(0, 3, {}, speeds);
    const auto source = small();
    const auto edit = EditComposition::compose(plan, *source, source->tracks(media::MediaType::video), {});
    EditSettings settings;
    settings.captions = {Caption{1.0, 1.5, "Now"}};
    const auto composition = VideoEditor::composition(*edit.composition, settings, nullptr, edit.ids, plan);
    ASSERT_TRUE(composition);
    const image::Bitmap during = frameAt(edit.composition, composition, 0.6);
    EXPECT_EQ(test::frameNumberOf(during), 36);
    EXPECT_FALSE(near(up(during, 340, 40), blue));
    const image::Bitmap after = frameAt(edit.composition, composition, 1.0);
    EXPECT_EQ(test::frameNumberOf(after), 60);
    EXPECT_TRUE(near(up(after, 340, 40), blue));
}

TEST_F(VideoEditorTest, RecordingsAreRedrawnByTheStudio)
{
    const QString movie = dir_->filePath("take.mov");
    test::makeStudioTake(movie);
    const auto setup = StudioSetup::load(movie);
    ASSERT_TRUE(setup);
    const auto instructionOf = [](const std::shared_ptr<media::VideoComposition>& c) {
        return std::dynamic_pointer_cast<const StudioInstruction>(c->instructions.at(0));
    };

    // The original shape and size without captions: no post step; the recorded zooms; the
    // look's motion blur.
    EditSettings settings;
    auto composition = VideoEditor::composition(*setup->asset(), settings, setup, std::nullopt, std::nullopt);
    ASSERT_TRUE(composition);
    EXPECT_EQ(composition->renderSize, QSize(640, 360));
    auto i = instructionOf(composition);
    ASSERT_TRUE(i);
    EXPECT_FALSE(i->post);
    EXPECT_TRUE(i->zooms.empty());
    EXPECT_EQ(i->look.shutter, shutter(MotionBlur::medium));

    // A GIF is drawn without motion blur; the edit's zooms replace the recorded ones.
    settings.kind = ExportKind::gif;
    LookStyle look;
    look.motionBlur = MotionBlur::high;
    settings.look = look;
    const ZoomSegment zoom{QUuid::createUuid(), 0, 1, 2, std::nullopt};
    settings.zooms = std::vector<ZoomSegment>{zoom};
    i = instructionOf(VideoEditor::composition(*setup->asset(), settings, setup, std::nullopt, std::nullopt));
    EXPECT_EQ(i->look.shutter, 0);
    EXPECT_EQ(i->zooms, std::vector<ZoomSegment>{zoom});

    // Portrait: the compositor draws at the take's size and the post step reframes.
    settings = EditSettings();
    settings.format = OutputFormat::portrait;
    settings.look = LookStyle{BackgroundKind::none(), CardStyle{}, ZoomSpeed::medium, MotionBlur::off};
    composition = VideoEditor::composition(*setup->asset(), settings, setup, std::nullopt, std::nullopt);
    EXPECT_EQ(composition->renderSize, QSize(1080, 1920));
    ASSERT_TRUE(instructionOf(composition)->post);
    const image::Bitmap portrait = frameAt(setup->asset(), composition, 1.5, "editor-studio-portrait");
    ASSERT_EQ(portrait.width(), 1080);
    ASSERT_EQ(portrait.height(), 1920);
    // The 640 × 360 frame covers the canvas at 16/3, centred: the green/blue boundary in the middle.
    EXPECT_TRUE(near(up(portrait, 500, 700), green, 16));
    EXPECT_TRUE(near(up(portrait, 580, 700), blue, 16));

    // The original shape at a quality that shrinks it: the post step scales.
    QTemporaryDir bigDir;
    test::StudioTake take;
    take.width = 1920;
    take.height = 1080;
    take.frames = 6;
    const QString bigMovie = bigDir.filePath("take.mov");
    test::makeStudioTake(bigMovie, take);
    const auto bigSetup = StudioSetup::load(bigMovie);
    ASSERT_TRUE(bigSetup);
    settings = EditSettings();
    settings.quality = ExportQuality::p720;
    composition = VideoEditor::composition(*bigSetup->asset(), settings, bigSetup, std::nullopt, std::nullopt);
    EXPECT_EQ(composition->renderSize, QSize(1280, 720));
    EXPECT_TRUE(instructionOf(composition)->post);
}

TEST_F(VideoEditorTest, AGifOfARecordingIsDrawnByTheStudio)
{
    const QString movie = dir_->filePath("gif-take.mov");
    test::makeStudioTake(movie);
    const auto setup = StudioSetup::load(movie);
    ASSERT_TRUE(setup);
    EditSettings settings;
    settings.kind = ExportKind::gif;
    settings.gif = GIFOptions{480, 10, false};
    const auto composition = VideoEditor::composition(*setup->asset(), settings, setup, std::nullopt, std::nullopt);
    ASSERT_TRUE(composition);

    const QString gif = dir_->filePath("take.gif");
    GIFWriter::write(setup->asset(), composition, VideoEditor::timeRange(settings, setup->duration().seconds()),
                     settings.gif, gif);
    const test::GifReadback read = test::readGif(gif);
    EXPECT_EQ(read.width, 480);
    EXPECT_EQ(read.height, 270);
    EXPECT_EQ(read.loopCount, 1);
    ASSERT_EQ(read.frames.size(), 20u);
    for (const auto& frame : read.frames)
        EXPECT_EQ(frame.delay, 10);
    // The recorded backdrop around the card, the screen pattern on it, and in the camera
    // scene (1.0 … 1.4 s, frame 12) the recorded picture.
    const auto corner = read.frames[3].colour(2, 2).value();
    EXPECT_NEAR(corner[2], test::backdropColour.b, 20);
    const auto field = read.frames[3].colour(80, 180).value();
    EXPECT_NEAR(field[0], test::patternColours[0].r, 25);
    const auto camera = read.frames[12].colour(240, 180).value();
    EXPECT_NEAR(camera[0], test::mainColour.r, 25);
    EXPECT_NEAR(camera[1], test::mainColour.g, 25);
}
