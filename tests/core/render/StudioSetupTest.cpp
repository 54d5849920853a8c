#include "core/render/StudioSetup.h"

#include "core/project/RecordingProject.h"
#include "core/render/EditorError.h"
#include "platform/foundation/Json.h"

#include "support/ImageProbe.h"
#include "support/StudioFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrine;
namespace media = kestrine::platform::media;
using kestrine::test::Rgba;

namespace {

// One recorded take shared by the tests of this file (writing it takes a moment).
class StudioSetupTest : public test::SharedStudioTake {};

// A copy of the take in its own folder, for tests that damage it.
QString copyTake(const QString& movie, const QString& folder)
{
    const QString copy = QDir(folder).filePath("take.mov");
    QFile::copy(movie, copy);
    const QString from = RecordingProject::folder(movie);
    const QString to = RecordingProject::folder(copy);
    QDir().mkpath(to + "/cursors");
    for (const QString& name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + "/" + name, to + "/" + name);
    for (const QString& name : QDir(from + "/cursors").entryList(QDir::Files))
        QFile::copy(from + "/cursors/" + name, to + "/cursors/" + name);
    return copy;
}

} // namespace

TEST_F(StudioSetupTest, LoadsTheTakesTracksTimelineAndPictures)
{
    const auto setup = StudioSetup::load(movie());
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->movie(), movie());
    EXPECT_EQ(setup->size(), QSizeF(640, 360));
    EXPECT_NEAR(setup->duration().seconds(), 2, 0.001);
    EXPECT_EQ(setup->timeline(), test::studioTimeline({}));

    // Main, screen, camera, then the enabled sound track only (the computer audio is disabled).
    const auto tracks = setup->asset()->tracks();
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks[0].trackID, setup->mainID());
    EXPECT_EQ(tracks[1].trackID, setup->screenID());
    EXPECT_EQ(tracks[2].trackID, setup->cameraID());
    EXPECT_EQ(tracks[3].mediaType, media::MediaType::audio);
    for (const auto& track : tracks)
        EXPECT_NEAR(track.timeRange.duration.seconds(), 2, 0.001);
    EXPECT_EQ(tracks[2].naturalSize, QSizeF(320, 240));

    const auto video = setup->videoTracks();
    ASSERT_EQ(video.size(), 3u);
    EXPECT_EQ(video[0].trackID, setup->mainID());
    EXPECT_EQ(video[1].trackID, setup->screenID());
    EXPECT_EQ(video[2].trackID, setup->cameraID());

    ASSERT_TRUE(setup->backdrop());
    EXPECT_EQ(test::pixelOf(*setup->backdrop(), 10, 10), (Rgba{20, 30, 120, 255}));
    ASSERT_TRUE(setup->cursorSprites());
    EXPECT_TRUE(setup->drawsCursor());
    EXPECT_EQ(setup->recordedCursorStyle(), test::studioTimeline({}).cursorStyle.value());
}

TEST_F(StudioSetupTest, ScreenAloneAndItsStills)
{
    const auto setup = StudioSetup::load(movie());
    ASSERT_TRUE(setup);
    const auto screen = setup->screenOnly();
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->tracks().size(), 1u);
    EXPECT_EQ(screen->tracks()[0].naturalSize, QSizeF(640, 360));

    const auto still = setup->screenStill(1.2, 320);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->width(), 320);
    EXPECT_EQ(still->height(), 180);
    // The screen picture (the four-field pattern), not the recorded movie's.
    EXPECT_NEAR(test::frameNumberOf(*still), 36, 1);
    const Rgba field = test::pixelOf(*still, 40, 120);
    EXPECT_NEAR(field.r, test::patternColours[0].r, 12);
    EXPECT_NEAR(field.g, test::patternColours[0].g, 12);
}

TEST_F(StudioSetupTest, TakesWithoutAUsableProjectGiveNoSetup)
{
    QTemporaryDir dir;
    // A movie without a project.
    const QString plain = dir.filePath("plain.mov");
    QFile::copy(movie(), plain);
    EXPECT_FALSE(StudioSetup::load(plain));

    for (const char* missing : {"timeline.json", "source.mov"}) {
        SCOPED_TRACE(missing);
        QTemporaryDir folder;
        const QString copy = copyTake(movie(), folder.path());
        ASSERT_TRUE(StudioSetup::load(copy));
        QFile::remove(RecordingProject::folder(copy) + "/" + missing);
        EXPECT_FALSE(StudioSetup::load(copy));
    }

    // A source movie with the screen alone.
    QTemporaryDir single;
    const QString screenOnly = single.filePath("take.mov");
    test::StudioTake take;
    take.cameraTrack = false;
    take.mainSound = false;
    take.frames = 10;
    test::makeStudioTake(screenOnly, take);
    EXPECT_FALSE(StudioSetup::load(screenOnly));
}

TEST_F(StudioSetupTest, DamagedTimelineIsThrownAndMissingPicturesAreTolerated)
{
    QTemporaryDir folder;
    const QString copy = copyTake(movie(), folder.path());
    // Without backdrop and pointer pictures the take still opens: no backdrop, and the
    // sprites fall back to the standard arrow.
    QFile::remove(RecordingProject::backdropURL(copy));
    QFile::remove(RecordingProject::cursorURL(copy, 0));
    const auto setup = StudioSetup::load(copy);
    ASSERT_TRUE(setup);
    EXPECT_FALSE(setup->backdrop());
    ASSERT_TRUE(setup->cursorSprites());
    EXPECT_TRUE(setup->drawsCursor());

    QFile timeline(RecordingProject::timelineURL(copy));
    ASSERT_TRUE(timeline.open(QIODevice::WriteOnly | QIODevice::Truncate));
    timeline.write("{\"version\": 2, \"duration\": \"long\"}");
    timeline.close();
    EXPECT_THROW(StudioSetup::load(copy), platform::json::DecodingError);
}

TEST_F(StudioSetupTest, LookRenderFramesBackdropsAndDeviceTakes)
{
    const auto setup = StudioSetup::load(movie());
    ASSERT_TRUE(setup);
    LookStyle look;
    look.motionBlur = MotionBlur::high;

    // The recorded backdrop, shown where the timeline says; the shutter of the look.
    const auto recorded = setup->lookRender(look, {}, std::nullopt, std::nullopt, {});
    EXPECT_EQ(recorded.when, StudioSetup::LookRender::When::recorded);
    ASSERT_TRUE(recorded.backdrop);
    EXPECT_EQ(*recorded.backdrop, *setup->backdrop());
    EXPECT_EQ(recorded.shutter, shutter(MotionBlur::high));
    EXPECT_EQ(recorded.frame, QRectF(0, 0, 1, 1));
    EXPECT_EQ(recorded.crop(1), QRectF(0, 0, 1, 1));

    // An edit's crop becomes the frame; a sliver of 5 % or less is ignored.
    const std::vector<TimeRange> hidden{{QUuid::createUuid(), 1, 1.5}};
    const auto cropped = setup->lookRender(look, {}, std::nullopt, QRectF(0.5, 0.2, 0.8, 0.5), hidden);
    EXPECT_EQ(cropped.frame, QRectF(0.5, 0.2, 0.5, 0.5));
    EXPECT_EQ(cropped.hiddenCursor, hidden);
    EXPECT_EQ(setup->lookRender(look, {}, std::nullopt, QRectF(0.2, 0.2, 0.05, 0.5), {}).frame, QRectF(0, 0, 1, 1));
    EXPECT_EQ(setup->lookRender(look, {}, std::nullopt, QRectF(0.97, 0.2, 0.5, 0.5), {}).frame, QRectF(0, 0, 1, 1));

    // A fixed zoom centre is moved into the frame's square: centring on the frame's middle
    // gives a crop around the middle of the cropped part.
    const ZoomSegment zoom{QUuid::createUuid(), 0, 2, 2, QPointF(0.75, 0.45)};
    const auto zoomed = setup->lookRender(look, {zoom}, std::nullopt, QRectF(0.5, 0.2, 0.5, 0.5), {});
    const QRectF c = zoomed.crop(1.9);
    EXPECT_NEAR(c.center().x(), 0.75, 0.01);
    EXPECT_NEAR(c.center().y(), 0.45, 0.01);
    EXPECT_NEAR(c.width(), 0.25, 0.01);

    // No background: never drawn. A colour: its own picture, always.
    look.background = BackgroundKind::none();
    const auto none = setup->lookRender(look, {}, std::nullopt, std::nullopt, {});
    EXPECT_EQ(none.when, StudioSetup::LookRender::When::never);
    EXPECT_FALSE(none.backdrop);
    look.background = BackgroundKind::color(RGB{1, 0, 0});
    const auto colour = setup->lookRender(look, {}, std::nullopt, std::nullopt, {});
    EXPECT_EQ(colour.when, StudioSetup::LookRender::When::always);
    ASSERT_TRUE(colour.backdrop);
    EXPECT_EQ(colour.backdrop->width(), 640);
    EXPECT_EQ(test::pixelOf(*colour.backdrop, 5, 5), (Rgba{255, 0, 0, 255}));
    // Wallpaper: the take's own backdrop first.
    look.background = BackgroundKind::wallpaper();
    EXPECT_EQ(*setup->lookRender(look, {}, std::nullopt, std::nullopt, {}).backdrop, *setup->backdrop());
}

TEST_F(StudioSetupTest, DeviceTakesAlwaysGetAFramedCardOnABackdrop)
{
    QTemporaryDir folder;
    const QString copy = copyTake(movie(), folder.path());
    RecordingTimeline timeline = test::studioTimeline({});
    timeline.deviceFrame = true;
    RecordingProject::save(timeline, copy);

    LookStyle look;
    look.background = BackgroundKind::none();
    {
        const auto setup = StudioSetup::load(copy);
        ASSERT_TRUE(setup);
        const auto device = setup->lookRender(look, {}, std::nullopt, std::nullopt, {});
        EXPECT_TRUE(device.card.device);
        EXPECT_EQ(device.when, StudioSetup::LookRender::When::always);
        ASSERT_TRUE(device.backdrop);
        EXPECT_EQ(*device.backdrop, *setup->backdrop());
    }
    // Without a recorded backdrop: the violet gradient, from its top-left to its bottom-right colour.
    QFile::remove(RecordingProject::backdropURL(copy));
    const auto setup = StudioSetup::load(copy);
    ASSERT_TRUE(setup);
    const auto device = setup->lookRender(look, {}, std::nullopt, std::nullopt, {});
    ASSERT_TRUE(device.backdrop);
    EXPECT_EQ(device.backdrop->width(), 640);
    EXPECT_EQ(device.backdrop->height(), 360);
    const Rgba topLeft = test::pixelOf(*device.backdrop, 0, 0);
    const Rgba bottomRight = test::pixelOf(*device.backdrop, 639, 359);
    EXPECT_NEAR(topLeft.r, 0.36 * 255, 6);
    EXPECT_NEAR(topLeft.b, 0.85 * 255, 6);
    EXPECT_NEAR(bottomRight.r, 0.85 * 255, 6);
    EXPECT_NEAR(bottomRight.g, 0.35 * 255, 6);
}
