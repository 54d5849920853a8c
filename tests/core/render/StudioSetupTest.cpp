#include "core/render/StudioSetup.h"

#include "core/project/RecordingProject.h"
#include "core/render/EditorError.h"
#include "core/render/StudioCompositor.h"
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

// Pointer paths compared exactly (a frame's own comparison of its point is fuzzy).
void expectSamePointer(const CursorPath& a, const CursorPath& b)
{
    EXPECT_EQ(a.times, b.times);
    EXPECT_EQ(a.style, b.style);
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        ASSERT_EQ(a.frames[i].has_value(), b.frames[i].has_value()) << i;
        if (!a.frames[i])
            continue;
        EXPECT_EQ(a.frames[i]->point.x(), b.frames[i]->point.x()) << i;
        EXPECT_EQ(a.frames[i]->point.y(), b.frames[i]->point.y()) << i;
        EXPECT_EQ(*a.frames[i], *b.frames[i]) << i;
    }
}

// What the zoom camera and the pointer path of one look are made from.
struct PathInputs {
    std::vector<ZoomSegment> zooms;
    ZoomSpeed speed = ZoomSpeed::medium;
    std::optional<QRectF> crop;
    CursorStyle style;

    StudioSetup::LookRender look(const StudioSetup& setup) const
    {
        LookStyle look;
        look.zoomSpeed = speed;
        return setup.lookRender(look, zooms, std::nullopt, crop, {});
    }
};

PathInputs basePathInputs()
{
    PathInputs in;
    in.zooms = {ZoomSegment{QUuid::createUuid(), 0.2, 1.2, 2, std::nullopt},
                ZoomSegment{QUuid::createUuid(), 1.3, 1.9, 3, QPointF(0.3, 0.6)}};
    in.crop = QRectF(0.1, 0.1, 0.8, 0.8);
    return in;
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

TEST_F(StudioSetupTest, PathsAreReusedForTheSameInputsAndRemadeForAnyChange)
{
    const auto setup = StudioSetup::load(movie());
    ASSERT_TRUE(setup);
    const PathInputs base = basePathInputs();
    std::shared_ptr<const CameraPath> baseCamera = base.look(*setup).camera;
    std::shared_ptr<const CursorPath> basePointer = setup->cursorPath(base.style);
    ASSERT_TRUE(baseCamera);
    ASSERT_TRUE(basePointer);
    // The same inputs again, from copies of them: the very same paths.
    EXPECT_EQ(PathInputs(base).look(*setup).camera, baseCamera);
    EXPECT_EQ(setup->cursorPath(CursorStyle{}), basePointer);

    struct Case {
        const char* name;
        std::function<void(PathInputs&)> change;
        bool camera; // false: the pointer's input
    };
    const std::vector<Case> cases{
        {"a zoom's start", [](PathInputs& in) { in.zooms[0].start = 0.25; }, true},
        {"a zoom's end", [](PathInputs& in) { in.zooms[1].end = 1.95; }, true},
        {"a zoom's level", [](PathInputs& in) { in.zooms[1].level = 3 + 1e-9; }, true},
        {"a zoom's centre, by a hair", [](PathInputs& in) { in.zooms[1].center = QPointF(0.3, 0.6 + 1e-13); }, true},
        {"a followed zoom gets a centre", [](PathInputs& in) { in.zooms[0].center = QPointF(0.5, 0.5); }, true},
        {"a fixed zoom follows the pointer", [](PathInputs& in) { in.zooms[1].center.reset(); }, true},
        {"a zoom removed", [](PathInputs& in) { in.zooms.pop_back(); }, true},
        {"no zooms", [](PathInputs& in) { in.zooms.clear(); }, true},
        {"the zoom speed", [](PathInputs& in) { in.speed = ZoomSpeed::fast; }, true},
        {"the crop, by a hair", [](PathInputs& in) { in.crop = QRectF(0.1, 0.1, 0.8 + 1e-13, 0.8); }, true},
        {"the crop moved", [](PathInputs& in) { in.crop = QRectF(0.15, 0.1, 0.8, 0.8); }, true},
        {"no crop", [](PathInputs& in) { in.crop.reset(); }, true},
        {"the pointer's size", [](PathInputs& in) { in.style.size = 2; }, false},
        {"the pointer's smoothing", [](PathInputs& in) { in.style.smoothing = 0.65 + 1e-9; }, false},
        {"the click effect", [](PathInputs& in) { in.style.click = CursorStyle::ClickEffect::pulse; }, false},
        {"the idle fade", [](PathInputs& in) { in.style.hideWhenIdle = true; }, false},
        {"the click sound", [](PathInputs& in) { in.style.clickSound = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathInputs changed = base;
        c.change(changed);
        // The setup's memory holds the base paths when the change comes.
        ASSERT_EQ(base.look(*setup).camera, baseCamera);
        ASSERT_EQ(setup->cursorPath(base.style), basePointer);

        const std::shared_ptr<const CameraPath> camera = changed.look(*setup).camera;
        const std::shared_ptr<const CursorPath> pointer = setup->cursorPath(changed.style);
        ASSERT_TRUE(camera);
        ASSERT_TRUE(pointer);
        // What changed is made again, what did not is reused.
        EXPECT_EQ(camera != baseCamera, c.camera);
        EXPECT_EQ(pointer != basePointer, !c.camera);
        // And a remade path is exactly what a setup that never made one gives.
        const auto fresh = StudioSetup::load(movie());
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(*camera == *changed.look(*fresh).camera);
        expectSamePointer(*pointer, *fresh->cursorPath(changed.style));

        // Back to the base inputs: only the last paths are kept, so the changed one is made
        // again, exactly as before.
        const std::shared_ptr<const CameraPath> again = base.look(*setup).camera;
        const std::shared_ptr<const CursorPath> againPointer = setup->cursorPath(base.style);
        EXPECT_TRUE(*again == *baseCamera);
        expectSamePointer(*againPointer, *basePointer);
        EXPECT_EQ(again != baseCamera, c.camera);
        EXPECT_EQ(againPointer != basePointer, !c.camera);
        baseCamera = again;
        basePointer = againPointer;
    }

    // A crop moved by a hair is another frame even when no fixed zoom centre carries the
    // change into the zooms: the followed pointer is placed in the frame too.
    PathInputs followed = base;
    followed.zooms.pop_back();
    const std::shared_ptr<const CameraPath> before = followed.look(*setup).camera;
    followed.crop = QRectF(0.1, 0.1, 0.8 + 1e-13, 0.8);
    const std::shared_ptr<const CameraPath> after = followed.look(*setup).camera;
    EXPECT_NE(after, before);
    const auto fresh = StudioSetup::load(movie());
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(*after == *followed.look(*fresh).camera);
}

TEST_F(StudioSetupTest, CompositionsOfOneLookShareItsPathsAndDrawAsAFreshSetupDoes)
{
    const auto setup = StudioSetup::load(movie());
    const auto fresh = StudioSetup::load(movie());
    ASSERT_TRUE(setup);
    ASSERT_TRUE(fresh);
    const PathInputs in = basePathInputs();
    LookStyle look;
    look.zoomSpeed = in.speed;
    const auto make = [&](const StudioSetup& s, const std::optional<EditPlan>& plan) {
        return s.videoComposition(in.zooms, {}, in.style, look, std::nullopt, in.crop, {}, std::nullopt, {},
                                  std::nullopt, plan);
    };
    const auto instruction = [](const std::shared_ptr<media::VideoComposition>& composition) {
        const auto* studio = dynamic_cast<const StudioInstruction*>(composition->instructions.at(0).get());
        EXPECT_TRUE(studio);
        return studio;
    };

    // A second composition of the same look with a cut in it: the paths are the first one's.
    const auto whole = make(*setup, std::nullopt);
    const std::vector<CutRange> cuts{CutRange{QUuid::createUuid(), 0.5, 0.9}};
    const EditPlan plan(0, 2, cuts, {});
    const auto cut = make(*setup, plan);
    const StudioInstruction* a = instruction(whole);
    const StudioInstruction* b = instruction(cut);
    ASSERT_TRUE(a && b && a->cursor && b->cursor);
    EXPECT_EQ(a->look.camera, b->look.camera);
    EXPECT_EQ(a->cursor->path, b->cursor->path);

    // Its frames are exactly those of the same composition on a setup that made its paths anew.
    const auto anew = make(*fresh, plan);
    const StudioInstruction* c = instruction(anew);
    ASSERT_TRUE(c && c->cursor);
    EXPECT_NE(c->look.camera, b->look.camera);
    EXPECT_TRUE(*c->look.camera == *b->look.camera);
    expectSamePointer(*c->cursor->path, *b->cursor->path);
    const auto screen = test::numberedSolid(640, 360, 3, test::mainColour);
    const auto camera = test::numberedSolid(320, 240, 4, test::cameraColour);
    const StudioCompositor compositor;
    for (const double T : {0.1, 0.45, 0.6, 1.25, 1.5}) {
        SCOPED_TRACE(T);
        const test::ImageProbe drawn(compositor.compose(*b, T, screen, camera, nullptr), QRectF(0, 0, 640, 360));
        const test::ImageProbe again(compositor.compose(*c, T, screen, camera, nullptr), QRectF(0, 0, 640, 360));
        EXPECT_TRUE(drawn.bitmap() == again.bitmap());
    }
}
