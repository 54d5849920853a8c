// The edit settings the preview and the export are built from, and the desktop picture they
// carry for a wallpaper look.
#include "app/editor/EditorModel.h"

#include "support/StudioFixtures.h"

#include "EditorTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace kestrine;
using namespace kestrine::test;

namespace {

const LookStyle wallpaperLook{BackgroundKind::wallpaper(), CardStyle{}, ZoomSpeed::fast, MotionBlur::low};

// The desktop picture can't be steered on a test machine: a picture of our own, counted.
struct CountedWallpaper {
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    platform::image::Bitmap picture{2, 1, {10, 20, 30, 255, 40, 50, 60, 255}};

    void install(EditorServices& services)
    {
        services.wallpaper = [reads = reads, picture = picture]() -> std::optional<platform::image::Bitmap> {
            ++*reads;
            return picture;
        };
    }
};

} // namespace

TEST(EditorSettings, EveryDecisionReachesTheSettings)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Demo.mov");
    writeMovieWithSound(movie, 4, 10);
    EditorRig rig;
    CountedWallpaper desktop;
    EditorServices services = rig.services();
    desktop.install(services);
    auto model = EditorModel::open(movie, services);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));

    const std::vector<CutRange> cuts{{QUuid::createUuid(), 1, 1.5}};
    const std::vector<SpeedRange> speeds{{QUuid::createUuid(), 2, 3, 4}};
    const std::vector<ZoomSegment> zooms{{QUuid::createUuid(), 0.5, 1, 2, std::nullopt}};
    const std::vector<BlurRegion> blurs{{QUuid::createUuid(), 0, 1, QRectF(0.1, 0.1, 0.2, 0.2), BlurRegion::Style::pixelate,
                                         std::nullopt}};
    const std::vector<Caption> captions{{0.5, 1.5, QStringLiteral("Hello")}};
    const CursorStyle cursor{2, 0.2, CursorStyle::ClickEffect::pulse, true, false};
    const LookStyle look{BackgroundKind::color({0.5, 0.5, 0.5}), CardStyle{}, ZoomSpeed::slow, MotionBlur::high};
    model->setTrim(0.25, 3.5);
    model->setCuts(cuts);
    model->setSpeeds(speeds);
    model->setZooms(zooms);
    model->setBlurs(blurs);
    model->setCaptions(captions);
    model->setBurnCaptions(false);
    model->setCursor(cursor);
    model->setLook(look);
    model->setCrop(QRectF(0.1, 0, 0.8, 1));
    model->setHiddenCursor({{QUuid::createUuid(), 0, 1}});
    model->setMicVolume(0.5f);
    model->setSystemVolume(0.25f);
    model->setFormat(OutputFormat::square);
    model->setStyle(ReframeStyle::blurFit);
    model->setCropPosition(0.75);
    model->setExportKind(ExportKind::gif);
    model->setQuality(ExportQuality::p720);
    model->setGif({800, 24, false});
    model->setCleanAudio(false);

    EditSettings want(0.25, 3.5, OutputFormat::square, ReframeStyle::blurFit, 0.75, false);
    want.captions = captions;
    want.burnCaptions = false;
    want.zooms = zooms;
    want.kind = ExportKind::gif;
    want.quality = ExportQuality::p720;
    want.gif = {800, 24, false};
    want.cuts = cuts;
    want.speeds = speeds;
    want.micVolume = 0.5f;
    want.systemVolume = 0.25f;
    want.blurs = blurs;
    want.cursor = cursor;
    want.look = look;
    want.crop = QRectF(0.1, 0, 0.8, 1);
    // No hidden-pointer ranges for a movie whose pointer is part of the picture, no desktop picture
    // for a look without it.
    EXPECT_EQ(model->settings(), want);
    EXPECT_EQ(*desktop.reads, 0);

    // A wallpaper look gets the desktop picture, read once for the model's life.
    model->setLook(wallpaperLook);
    want.look = wallpaperLook;
    want.wallpaper = desktop.picture;
    EXPECT_EQ(model->settings(), want);
    EXPECT_EQ(model->settings(), want);
    model->setLook(wallpaperLook);
    rig.clock->advance(EditorModel::previewDelay);
    ASSERT_TRUE(processEventsUntil([&] { return model->prepared().has_value(); }));
    EXPECT_EQ(*desktop.reads, 1);
    EXPECT_EQ(model->wallpaper(), desktop.picture);
}

// A recording with a background picture of its own keeps it: no desktop picture, not even read.
// Its drawn pointer takes the hidden-pointer ranges.
TEST(EditorSettings, ARecordingsOwnBackgroundWinsOverTheDesktop)
{
    QTemporaryDir dir;
    const QString take = dir.filePath("take.mov");
    makeStudioTake(take);
    EditorRig rig;
    CountedWallpaper desktop;
    EditorServices services = rig.services();
    desktop.install(services);
    auto model = EditorModel::open(take, services);
    ASSERT_TRUE(processEventsUntil([&] { return model->studio() && model->duration() > 0 && model->committed(); }));
    ASSERT_TRUE(model->studio()->backdrop());
    ASSERT_TRUE(model->drawsCursor());
    const std::vector<TimeRange> hidden{{QUuid::createUuid(), 0.2, 0.8}};
    model->setHiddenCursor(hidden);
    model->setLook(wallpaperLook);
    const EditSettings settings = model->settings();
    EXPECT_EQ(settings.wallpaper, std::nullopt);
    EXPECT_EQ(settings.hiddenCursor, hidden);
    EXPECT_EQ(*desktop.reads, 0);
}
