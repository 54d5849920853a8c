// A take's life over the fakes: its start with the checks that refuse it, the take clock and the
// pause, the stop with its project, mixdown, marker and notice, and the stops that fail.
#include "RecorderFakes.h"

#include "core/audio/AudioMixdown.h"
#include "core/project/RecordingLibrary.h"
#include "core/project/RecordingProject.h"
#include "core/project/RecordingRecovery.h"
#include "platform/media/Asset.h"
#include "support/MediaFixtures.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWidget>

namespace kestrine::test {
namespace {

using Sound = FeedbackSound;

// Writes what a finished take leaves: a short movie with the microphone and the computer's sound.
CaptureEngine::StopResult writeTakeMovie(const QString& url)
{
    TestMovie movie;
    movie.frames = 30;
    movie.audioTracks = {TestTrack{AudioMixdown::micTitle}, TestTrack{AudioMixdown::systemTitle, true, 660}};
    writeTestMovie(url, movie);
    return url;
}

CaptureEngine::FinishedProject finishedProject()
{
    CaptureEngine::FinishedProject project;
    project.timeline.sampleTimes = {0, 1.0 / 30, 2.0 / 30};
    project.backdrop = platform::image::Bitmap(4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 200));
    return project;
}

class RecorderTakeTest : public RecorderFixture {
protected:
    RecorderTakeTest()
    {
        devices->cameraList = {camera(QStringLiteral("cam"), QStringLiteral("Studio \"Cam\" é"), CameraKind::builtIn)};
        devices->microphoneList = {{QStringLiteral("mic"), QStringLiteral("Desk Mic")}};
        RecordingLibrary::setFreeSpaceProbe([this](const QString&) { return freeBytes; });
    }
    ~RecorderTakeTest() override { RecordingLibrary::setFreeSpaceProbe(nullptr); }

    // The model started, in `mode`, with its main window shown.
    RecorderModel& ready(RecordingMode mode)
    {
        defaults->setString(QStringLiteral("mode"), rawValue(mode));
        startModel();
        window.show();
        model().setMainWindow(&window);
        return model();
    }
    void toggle()
    {
        model().toggleRecording();
        settle();
    }
    QStringList movies() const { return QDir(recordingsFolder()).entryList({QStringLiteral("*.mov")}, QDir::Files); }
    QStringList hidden() const { return QDir(recordingsFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    StandInHUD& hud() { return static_cast<StandInHUD&>(model().hud()); }

    std::optional<qint64> freeBytes;
    QWidget window;
};

TEST_F(RecorderTakeTest, AScreenTakeRunsPausesAndIsSavedWithItsProjectAndMix)
{
    RecorderModel& m = ready(RecordingMode::screen);
    m.setSystemAudio(true);
    m.setMouseZoom(MouseZoom::gentle);
    engine->stopOutcome = writeTakeMovie;
    engine->finishedProject = finishedProject();
    QSignalSpy busy(&m, &RecorderModel::isBusyChanged);

    toggle();
    ASSERT_TRUE(m.isRecording());
    EXPECT_FALSE(m.isBusy());
    EXPECT_EQ(busy.count(), 2); // set while the capture started, then cleared
    ASSERT_EQ(screens->captures.size(), 1u);
    EXPECT_TRUE(screens->captures[0]->capturesSystemAudio);
    ASSERT_EQ(engine->takes.size(), 1u);
    const FakeEngine::Start& take = engine->takes[0];
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Kestrine \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d\\.mov$"))
                    .match(QFileInfo(take.url).fileName()).hasMatch()) << take.url.toStdString();
    EXPECT_EQ(QFileInfo(take.url).absolutePath(), recordingsFolder());
    EXPECT_TRUE(take.includeAudio);
    EXPECT_TRUE(take.includeSystemAudio);
    EXPECT_EQ(take.size, QSizeF(1920, 1080));
    ASSERT_TRUE(take.composition);
    EXPECT_EQ(take.composition->scene, CaptureEngine::Scene::screen);
    EXPECT_EQ(take.composition->zoomLevel, 1.5);
    EXPECT_TRUE(take.composition->background.isNone());
    ASSERT_TRUE(take.composition->project);
    EXPECT_EQ(take.composition->project->sourceURL, RecordingProject::sourceURL(take.url));
    EXPECT_EQ(take.composition->project->screenSize, QSizeF(1920, 1080));
    EXPECT_EQ(engine->screenRegions.back(), QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(m.captureSize(), QSizeF(1920, 1080));
    EXPECT_TRUE(m.canSwitchScene());
    EXPECT_TRUE(hud().isVisible());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(QFile::exists(RecordingRecovery::markerURL(take.url)));
    EXPECT_EQ(activity->reasons, std::vector<QString>{QStringLiteral("Recording video")});
    EXPECT_EQ(sounds->played, std::vector<Sound>{Sound::recordStart});
    EXPECT_EQ(sounds->limits, std::vector<double>{1.0});
    const QString file = QFileInfo(take.url).fileName();
    EXPECT_EQ(logLinesWith(QStringLiteral("record start: ")),
              QStringList{QStringLiteral("record start: %1 mode=screen camera=Studio \"Cam\" é mic=Desk Mic computerAudio=true").arg(file)});
    EXPECT_EQ(logLinesWith(QStringLiteral("screen capture started ")),
              QStringList{QStringLiteral("screen capture started 1920x1080 source=Entire screen zoom=1.5x")});

    // 12.4 s recorded, a 30 s pause, then 0.6 s more: 13 at the ticks after that.
    clock->advance(12.4);
    EXPECT_EQ(m.elapsed(), 12.0);
    m.togglePause();
    EXPECT_TRUE(m.isPaused());
    EXPECT_EQ(engine->paused, std::vector<bool>{true});
    clock->advance(30);
    EXPECT_LT(m.elapsed(), 13);
    m.togglePause();
    EXPECT_EQ(engine->paused, (std::vector<bool>{true, false}));
    clock->advance(0.5);
    EXPECT_LT(m.elapsed(), 13);
    clock->advance(0.6);
    EXPECT_EQ(std::trunc(m.elapsed()), 13);
    EXPECT_EQ(logLinesWith(QStringLiteral("record paused at ")), QStringList{QStringLiteral("record paused at 00:12")});
    EXPECT_EQ(logLinesWith(QStringLiteral("record resumed")).size(), 1);

    toggle();
    EXPECT_FALSE(m.isRecording());
    EXPECT_FALSE(m.isBusy());
    EXPECT_FALSE(m.isPaused());
    EXPECT_FALSE(m.canSwitchScene());
    EXPECT_TRUE(screens->captures[0]->stopped);
    EXPECT_FALSE(m.captureSize());
    EXPECT_FALSE(hud().isVisible());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(QFile::exists(RecordingRecovery::markerURL(take.url)));
    EXPECT_EQ(*activity->ended, 1);
    EXPECT_EQ(sounds->played, (std::vector<Sound>{Sound::recordStart, Sound::pause, Sound::resume, Sound::recordStop}));
    ASSERT_FALSE(m.recent().isEmpty());
    EXPECT_EQ(m.recent()[0], take.url);
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->kind, Notice::Kind::info);
    EXPECT_EQ(m.notice()->text, QStringLiteral("Saved 00:13 recording: ") + file);
    EXPECT_TRUE(QFile::exists(RecordingProject::timelineURL(take.url)));
    EXPECT_TRUE(QFile::exists(RecordingProject::backdropURL(take.url)));

    // The log in order, from the stop's statistics to the saved take.
    const QStringList lines = logLinesWith(QString());
    const auto at = [&](const QString& start) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(start))
                return i;
        return -1;
    };
    const int stats = at(QStringLiteral("record stats: 1.0 s frames=30 dropped=0 audio= received=0 written=0 dropped=0 peak=-160.0 dBFS offset=n/a computerAudio=0/0 dropped"));
    const int project = at(QStringLiteral("editor project saved: 3 samples, 0 zooms"));
    const int mixed = at(QStringLiteral("audio mixed: mic + computer audio"));
    const int saved = at(QStringLiteral("record saved: ") + file);
    EXPECT_GE(stats, 0);
    EXPECT_GT(project, stats);
    EXPECT_GT(mixed, project);
    EXPECT_GT(saved, mixed);

    // The mixdown replaced the movie: "Mix" first and enabled, the sources kept but disabled.
    const auto tracks = platform::media::Asset::make(take.url)->tracks(platform::media::MediaType::audio);
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(AudioMixdown::title(tracks[0]), AudioMixdown::mixTitle);
    EXPECT_TRUE(tracks[0].isEnabled);
    EXPECT_FALSE(tracks[1].isEnabled);
    EXPECT_FALSE(tracks[2].isEnabled);
}

} // namespace
} // namespace kestrine::test
