// A take's life over the fakes: its start with the checks that refuse it, the take clock and the
// pause, the stop with its project, mixdown, marker and notice, and the stops that fail.
#include "RecorderFakes.h"

#include "app/recorder/TakeCheckpoints.h"

#include "app/shell/AppDelegate.h"
#include "core/audio/AudioMixdown.h"
#include "core/project/RecordingLibrary.h"
#include "core/project/RecordingProject.h"
#include "core/project/RecordingRecovery.h"
#include "platform/media/Asset.h"
#include "support/MainLoop.h"
#include "support/InterruptedTake.h"
#include "support/MediaFixtures.h"
#include "support/RecordingTrash.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QtTest/QTest>
#include <QWidget>

#include <set>
#include <thread>

namespace kestrine::test {
namespace {

using Sound = FeedbackSound;

// Writes what a finished take leaves: a short movie with the microphone and the computer's sound.
CaptureEngine::StopResult writeTakeMovie(const QString& url)
{
    TestMovie movie;
    movie.frames = 30;
    // The track titles are what tells the microphone from the computer's sound. With both present,
    // the stop has two sources to mix, which the tests see as "mic + computer audio" in the log.
    movie.audioTracks = {TestTrack{AudioMixdown::micTitle}, TestTrack{AudioMixdown::systemTitle, true, 660}};
    writeTestMovie(url, movie);
    // A returned path is the successful form of the stop result. The failing tests return an error
    // from the same callback.
    return url;
}

// Gives the stop something to save as a project: three sample times, which the log reports as "3
// samples", and a backdrop picture. The bitmap's buffer must fit its size: 4 × 2 pixels at 4 bytes
// each are 32 bytes.
CaptureEngine::FinishedProject finishedProject()
{
    CaptureEngine::FinishedProject project;
    project.timeline.sampleTimes = {0, 1.0 / 30, 2.0 / 30};
    project.backdrop = platform::image::Bitmap(4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 200));
    return project;
}

// Runs whole takes through toggleRecording() as a user's press would, with fakes for capture,
// engine, sounds and clock, but with real files in the recordings folder. A test sets what the
// engine's stop will return, presses to start, moves the fake clock, and presses again to stop.
class RecorderTakeTest : public RecorderFixture {
protected:
    RecorderTakeTest()
    {
        // The name holds quotes and a letter outside ASCII, so the log line and the notice that
        // quote it also show that such names come through unchanged.
        devices->cameraList = {camera(QStringLiteral("cam"), QStringLiteral("Studio \"Cam\" é"), CameraKind::builtIn)};
        devices->microphoneList = {{QStringLiteral("mic"), QStringLiteral("Desk Mic")}};
        // The probe reads freeBytes at the time of each call, so a test can change the free space
        // between takes. It is set for the whole process and holds this fixture's address, which
        // is why the destructor takes it out again.
        RecordingLibrary::setFreeSpaceProbe([this](const QString&) { return freeBytes; });
    }
    ~RecorderTakeTest() override { RecordingLibrary::setFreeSpaceProbe(nullptr); }

    // The model started, in `mode`, with its main window shown.
    RecorderModel& ready(RecordingMode mode)
    {
        // The mode has to be stored before startModel(), because the model reads it while it is
        // being built.
        defaults->setString(QStringLiteral("mode"), rawValue(mode));
        startModel();
        window.show();
        model().setMainWindow(&window);
        return model();
    }
    void toggle()
    {
        // One press starts or stops, depending on the state. settle() then lets the queued steps
        // run, so callers see the result, unless a held stop or a start sound with a length keeps
        // the take half-way.
        model().toggleRecording();
        settle();
    }
    QStringList movies() const { return QDir(recordingsFolder()).entryList({QStringLiteral("*.mov")}, QDir::Files); }
    // QDir::Hidden adds hidden files to the ordinary ones and doesn't replace them, so callers
    // filter the list for the names they mean.
    QStringList hidden() const { return QDir(recordingsFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    RecordingHUD& hud() { return model().hud(); }

    // Empty stands for free space that can't be told, which doesn't refuse a take.
    std::optional<qint64> freeBytes;
    QWidget window;
    LogSince logged; // the lines this test wrote to the log
};

TEST_F(RecorderTakeTest, AScreenTakeRunsPausesAndIsSavedWithItsProjectAndMix)
{
    RecorderModel& m = ready(RecordingMode::screen);
    m.setSystemAudio(true);
    m.setMouseZoom(MouseZoom::gentle);
    // The callback runs when the engine is stopped, so the movie doesn't exist while the take is
    // running.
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
    // A reference into the fake's list of takes. It stays valid through the test because the
    // second toggle() stops the take and adds no entry.
    const FakeEngine::Start& take = engine->takes[0];
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Kestrine \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d\\.mov$"))
                    .match(QFileInfo(take.url).fileName()).hasMatch()) << take.url.toStdString();
    EXPECT_EQ(QFileInfo(take.url).absolutePath(), recordingsFolder());
    EXPECT_TRUE(take.includeAudio);
    EXPECT_TRUE(take.includeSystemAudio);
    EXPECT_EQ(take.size, QSizeF(1920, 1080));
    ASSERT_TRUE(take.composition);
    EXPECT_EQ(take.composition->scene, CaptureEngine::Scene::screen);
    // The zoom comes from the gentle mouse zoom set above, not from the level for zoom areas,
    // whose fallback is 2.0. The log line further down names the same 1.5.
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
    // The marker lies beside the movie for as long as the take is unfinished. It has to be there
    // during the take and gone after a good stop.
    EXPECT_TRUE(QFile::exists(RecordingRecovery::markerURL(take.url)));
    EXPECT_EQ(activity->reasons, std::vector<QString>{QStringLiteral("Recording video")});
    EXPECT_EQ(sounds->played, std::vector<Sound>{Sound::recordStart});
    EXPECT_EQ(sounds->limits, std::vector<double>{1.0});
    const QString file = QFileInfo(take.url).fileName();
    EXPECT_EQ(logged(QStringLiteral("record start: ")),
              QStringList{QStringLiteral("record start: %1 mode=screen camera=Studio \"Cam\" é mic=Desk Mic computerAudio=true").arg(file)});
    EXPECT_EQ(logged(QStringLiteral("screen capture started ")),
              QStringList{QStringLiteral("screen capture started 1920x1080 source=Entire screen zoom=1.5x")});

    // 12.4 s recorded, a 30 s pause, then 0.6 s more: 13 at the ticks after that.
    clock->advance(12.4);
    // The shown time moves in ticks, so 12.4 s on the clock still reads exactly 12.0.
    EXPECT_EQ(m.elapsed(), 12.0);
    m.togglePause();
    EXPECT_TRUE(m.isPaused());
    EXPECT_EQ(engine->paused, std::vector<bool>{true});
    // The 30 s must not count. If they did, the elapsed time would be past 42 s here.
    clock->advance(30);
    EXPECT_LT(m.elapsed(), 13);
    m.togglePause();
    EXPECT_EQ(engine->paused, (std::vector<bool>{true, false}));
    // 12.4 + 0.5 gives 12.9 recorded seconds, still below 13. The next 0.6 s make 13.5, and since
    // the value shown belongs to the last tick, the check below compares whole seconds.
    clock->advance(0.5);
    EXPECT_LT(m.elapsed(), 13);
    clock->advance(0.6);
    EXPECT_EQ(std::trunc(m.elapsed()), 13);
    EXPECT_EQ(logged(QStringLiteral("record paused at ")), QStringList{QStringLiteral("record paused at 00:12")});
    EXPECT_EQ(logged(QStringLiteral("record resumed")).size(), 1);

    toggle();
    EXPECT_FALSE(m.isRecording());
    EXPECT_FALSE(m.isBusy());
    EXPECT_FALSE(m.isPaused());
    EXPECT_FALSE(m.canSwitchScene());
    EXPECT_TRUE(screens->captures[0]->stopped);
    // The capture size belongs to the running capture and is dropped with it. It must not stay
    // behind to describe the next take.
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
    // The length is the take clock's 13 s without the pause, not that of the 30-frame movie the
    // fake left behind.
    EXPECT_EQ(m.notice()->text, QStringLiteral("Saved 00:13 recording: ") + file);
    EXPECT_TRUE(QFile::exists(RecordingProject::timelineURL(take.url)));
    EXPECT_TRUE(QFile::exists(RecordingProject::backdropURL(take.url)));

    // The log in order, from the stop's statistics to the saved take.
    const QStringList lines = logged(QString());
    // Gives the index of the first line with this beginning, or -1. As the first index must be at
    // least 0 and each later one larger than the one before, the four comparisons show both that
    // every line exists and that they came in this order.
    const auto at = [&](const QString& start) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(start))
                return i;
        return -1;
    };
    // The statistics are logged even though the fake engine delivered no sound, which is where the
    // zero counts and the missing offset come from.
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
    // Two tracks were written by the fake stop, so the third is the mix. The count is asserted
    // before the tracks are indexed.
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(AudioMixdown::title(tracks[0]), AudioMixdown::mixTitle);
    EXPECT_TRUE(tracks[0].isEnabled);
    EXPECT_FALSE(tracks[1].isEnabled);
    EXPECT_FALSE(tracks[2].isEnabled);
}

// Each check before a take, and what it leaves: the notice, the sounds, a take or none.
TEST_F(RecorderTakeTest, TheStartChecksRefuseOrLetATakeBegin)
{
    struct Case {
        const char* name;
        RecordingMode mode;
        // Runs after everything is put back and before the model is built, so it can change stored
        // settings as well as the fakes.
        std::function<void()> setUp;
        bool records;
        QString notice; // the notice left after the start; empty: none
        // Whether the engine gets a composition for the take. Without one there is no scene
        // switching and no recording bar, even though the take itself records.
        bool composed = true;
    };
    // The limit is inclusive: 2,000,000,000 free bytes let the take begin and one byte less
    // refuses it. The message is built with the same two numbers, so the notice must name the real
    // shortage.
    const QString diskNotice = RecorderError::notEnoughDiskSpace(1'999'999'999, 2'000'000'000).message();
    // A missing screen capture matters by mode. In screen mode it refuses the take. In camera mode
    // it costs just the computer's sound: a capture that fails still leaves a composed take, while
    // a missing permission leaves a plain one.
    const Case cases[] = {
        {"camera off, no camera", RecordingMode::camera,
         [this] {
             devices->cameraList.clear();
             defaults->setBool(QStringLiteral("cameraEnabled"), false);
         },
         false, QStringLiteral("The camera is off. Switch it on to record in Camera mode, or use Screen + Camera.")},
        {"camera on, none selected", RecordingMode::camera, [this] { devices->cameraList.clear(); },
         false, QStringLiteral("No camera is available.")},
        {"screen without a camera", RecordingMode::screen, [this] { devices->cameraList.clear(); }, true, {}},
        {"exactly enough space", RecordingMode::screen, [this] { freeBytes = 2'000'000'000; }, true, {}},
        {"one byte short", RecordingMode::screen, [this] { freeBytes = 1'999'999'999; }, false, diskNotice},
        {"free space unknown", RecordingMode::screen, [this] { freeBytes.reset(); }, true, {}},
        {"screen capture fails", RecordingMode::screen,
         [this] { screens->captureOutcome = QStringLiteral("The display is gone."); }, false,
         QStringLiteral("The display is gone.")},
        {"camera take whose computer audio fails", RecordingMode::camera,
         [this] {
             defaults->setBool(QStringLiteral("systemAudio"), true);
             screens->captureOutcome = QStringLiteral("The display is gone.");
         },
         true, {}},
        {"screen without permission", RecordingMode::screen, [this] { permissions->screen = false; }, false,
         ScreenCaptureError(ScreenCaptureError::Kind::notAllowed).message()},
        {"camera without screen permission", RecordingMode::camera,
         [this] {
             defaults->setBool(QStringLiteral("systemAudio"), true);
             permissions->screen = false;
         },
         true, {}, false},
        {"the engine cannot write in the folder", RecordingMode::screen,
         [this] { engine->startError = RecorderError::cannotCreateWriter(QStringLiteral("Permission denied")); }, false,
         QStringLiteral("Could not create the recording file: Permission denied")},
        {"a file where the recordings folder goes", RecordingMode::screen,
         [this] {
             // Puts an ordinary file at the folder's path, so the folder can be neither used nor
             // made.
             QDir(recordingsFolder()).removeRecursively();
             writeFile(recordingsFolder(), "not a folder");
         },
         false, QStringLiteral("Cannot create")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model and fakes for every case.
        model_.reset();
        // Rows write these two keys and the store outlives the model, so a value left from one row
        // would change the next.
        defaults->remove(QStringLiteral("cameraEnabled"));
        defaults->remove(QStringLiteral("systemAudio"));
        // A camera is listed again for each row, because several rows clear the list.
        devices->cameraList = {camera(QStringLiteral("cam"), QStringLiteral("Cam"), CameraKind::builtIn)};
        freeBytes = 50'000'000'000;
        screens->captureOutcome = RecorderScreenCapture::Started{QSize(1280, 800), QRectF(0, 0, 1280, 800)};
        screens->captures.clear();
        permissions->screen = true;
        permissions->panesOpened = 0;
        sounds->played.clear();
        engine->takes.clear();
        // Both removals are needed to cope with either state: the first clears a folder with the
        // takes of the row before, the second a plain file standing in its place. The one that
        // doesn't apply changes nothing.
        QDir(recordingsFolder()).removeRecursively();
        QFile::remove(recordingsFolder());
        QDir().mkpath(recordingsFolder());
        // Must stay between the clean-up above, which would undo it, and ready(), which builds the
        // model from these settings.
        c.setUp();

        RecorderModel& m = ready(c.mode);
        toggle();
        EXPECT_EQ(m.isRecording(), c.records);
        EXPECT_FALSE(m.isBusy());
        EXPECT_EQ(engine->takes.size(), c.records ? 1u : 0u);
        if (c.notice.isEmpty()) {
            // The streamed text is evaluated when the check fails, that is, when a notice exists,
            // so the dereference isn't reached with an empty notice.
            EXPECT_FALSE(m.notice()) << m.notice()->text.toStdString();
        } else {
            ASSERT_TRUE(m.notice());
            EXPECT_EQ(m.notice()->kind, Notice::Kind::error);
            // The beginning is compared because the notice for the blocked folder goes on after
            // "Cannot create" with details the table leaves out.
            EXPECT_TRUE(m.notice()->text.startsWith(c.notice)) << m.notice()->text.toStdString();
        }
        // One activity is begun for a take that records and none for a refused one. The list is
        // cleared afterwards so that every row counts from zero.
        EXPECT_EQ(activity->reasons.size(), std::size_t(c.records ? 1 : 0));
        activity->reasons.clear();
        if (c.records) {
            EXPECT_EQ(sounds->played, std::vector<Sound>{Sound::recordStart});
            EXPECT_EQ(engine->takes[0].composition.has_value(), c.composed);
            EXPECT_EQ(m.canSwitchScene(), c.composed);
            EXPECT_EQ(hud().isVisible(), c.composed);
            EXPECT_TRUE(QFile::exists(RecordingRecovery::markerURL(engine->takes[0].url)));
            if (!c.composed) // the computer's sound comes only from a screen capture
                EXPECT_FALSE(engine->takes[0].includeSystemAudio);
            // The take is ended properly before the next row destroys the model, so no row begins
            // over a running one.
            engine->stopOutcome = writeTakeMovie;
            toggle();
            EXPECT_FALSE(m.isRecording());
        } else {
            // Nothing started: no take, no marker, no start sound, the bar and the window as before.
            EXPECT_TRUE(hidden().filter(QStringLiteral(".recording")).isEmpty());
            EXPECT_FALSE(hud().isVisible());
            EXPECT_TRUE(window.isVisible());
            // These two fail after the start sound has played, so a problem sound follows it. The
            // other refusals come before that point and are silent, including a screen capture
            // that fails.
            const bool failedLate = std::string(c.name) == "a file where the recordings folder goes"
                || std::string(c.name) == "the engine cannot write in the folder";
            EXPECT_EQ(sounds->played, failedLate ? (std::vector<Sound>{Sound::recordStart, Sound::problem}) : std::vector<Sound>{});
            // A capture that started for it was stopped again.
            for (const auto& capture : screens->captures)
                if (std::holds_alternative<RecorderScreenCapture::Started>(capture->outcome))
                    EXPECT_TRUE(capture->stopped);
            EXPECT_FALSE(m.captureSize());
        }
    }
    // The log is gathered over the whole table, so a count of one also says that no other row
    // wrote the line. Screen mode without permission is logged as blocked, while camera mode
    // without it goes on to record.
    EXPECT_EQ(logged(QStringLiteral("computer audio: screen capture didn't start, recording without it")).size(), 1);
    EXPECT_EQ(logged(QStringLiteral("screen record blocked: no Screen Recording permission")).size(), 1);
    EXPECT_EQ(logged(QStringLiteral("record start failed: Cannot create")).size(), 1);
    EXPECT_EQ(logged(QStringLiteral("record start failed: Could not create the recording file: Permission denied")).size(), 1);
}

// Requests that come at the wrong moment do nothing, and nothing is queued for later.
TEST_F(RecorderTakeTest, RequestsAtTheWrongMomentAreRefused)
{
    RecorderModel& m = ready(RecordingMode::screen);
    // Idle: a pause and a stop do nothing.
    m.togglePause();
    EXPECT_FALSE(m.isPaused());
    bool stopped = false;
    // The callback is called at once although there is nothing to stop, so a caller that waits for
    // the end isn't left hanging.
    m.stopRecording([&] { stopped = true; });
    EXPECT_TRUE(stopped);
    EXPECT_EQ(engine->stops, 0);

    toggle();
    ASSERT_TRUE(m.isRecording());
    // A take runs: the device and computer-screen entries are ignored.
    m.recordDevice();
    m.recordMacScreen();
    EXPECT_EQ(m.mode(), RecordingMode::screen);

    // While the stop waits for the engine the take is busy: start, stop, pause and the mode are refused.
    engine->holdStop = true;
    engine->stopOutcome = writeTakeMovie;
    toggle();
    ASSERT_TRUE(m.isBusy());
    m.startRecording();
    // An empty callback has to be accepted as well, here by a stop that is refused because one is
    // already under way.
    m.stopRecording({});
    m.togglePause();
    m.setMode(RecordingMode::camera);
    // Gives any request that was queued instead of refused the chance to show itself before the
    // counts are checked.
    settle();
    EXPECT_EQ(engine->takes.size(), 1u);
    EXPECT_EQ(engine->stops, 1);
    EXPECT_TRUE(engine->paused.empty());
    EXPECT_EQ(m.mode(), RecordingMode::screen);
    EXPECT_EQ(logged(QStringLiteral("mode -> camera ignored: busy")).size(), 1);
    engine->releaseStop();
    EXPECT_FALSE(m.isRecording());
    // Checked again once the take has ended: a start held back during the busy time would appear
    // now as a second take.
    EXPECT_EQ(engine->takes.size(), 1u);

    // A stream-end report that comes after the take ended changes nothing.
    const auto noticeBefore = m.notice();
    // The capture's callback is called after its take is over, as a late report from the system
    // would be. It must not raise a notice or be logged as a stop of the screen capture.
    screens->captures[0]->onStop(QStringLiteral("late"));
    settle();
    EXPECT_EQ(m.notice(), noticeBefore);
    EXPECT_TRUE(logged(QStringLiteral("screen capture stopped by system")).isEmpty());
}

// Between the capture's start and the engine's, a second press finds the start under way.
TEST_F(RecorderTakeTest, ASecondPressDuringTheStartSoundStartsNothing)
{
    RecorderModel& m = ready(RecordingMode::screen);
    // The start sound lasts 1 s on the fake clock and the engine starts after it, which opens the
    // gap this test presses into.
    sounds->startSeconds = 1;
    toggle();
    EXPECT_FALSE(m.isRecording());
    EXPECT_FALSE(m.isBusy()); // the capture runs; the start sound plays
    // Neither flag shows a take at this point, so the second press can't be turned away by
    // isRecording() or isBusy(). The model has to know by other means that a start is pending.
    toggle();
    clock->advance(1);
    EXPECT_TRUE(m.isRecording());
    // Leaves time for a second start, with a sound of its own, to come through if the press had
    // been remembered.
    clock->advance(2);
    EXPECT_EQ(engine->takes.size(), 1u);
    EXPECT_EQ(screens->captures.size(), 1u);
    EXPECT_EQ(logged(QStringLiteral("record start: ")).size(), 1);
    EXPECT_EQ(movies().size(), 0); // the fake engine writes nothing until its stop
}

TEST_F(RecorderTakeTest, AStopWhoseEngineFailsKeepsWhatCanBeRepaired)
{
    RecordingTrash trash;
    // The trash lives on the stack, so the shared pointer gets a deleter that does nothing. The
    // last line of the test takes it out again before the object goes away.
    platform::FileOps::setTrash(std::shared_ptr<RecordingTrash>(&trash, [](auto*) {}));
    struct Case {
        const char* name;
        bool fileWritten;
        QString notice;
    };
    const QString failure = RecorderError::writerFailed(QStringLiteral("No space left on device")).message();
    // Both rows fail the stop with the same error. They differ in whether a partial movie is on
    // disk, and that alone decides whether the notice adds that something was saved.
    for (const Case& c : {Case{"repairable", true, failure + QStringLiteral(" Everything up to the problem was saved.")},
                          Case{"no file", false, failure}}) {
        SCOPED_TRACE(c.name);
        model_.reset();
        sounds->played.clear();
        RecorderModel& m = ready(RecordingMode::screen);
        toggle();
        ASSERT_TRUE(m.isRecording());
        const QString movie = engine->takes.back().url;
        engine->finishedProject = finishedProject();
        // Makes the project folder that a running take may already have, so that its removal after
        // the failed stop can be seen.
        RecordingProject::createFolder(movie);
        // The callback refers to the current row and is replaced in the next round before another
        // take is stopped.
        engine->stopOutcome = [&](const QString& url) -> CaptureEngine::StopResult {
            if (c.fileWritten)
                // Enough frames that whole fragments of pictures reach the disk before the writer dies.
                EXPECT_TRUE(writeInterruptedTake(url, 90));
            return RecorderError::writerFailed(QStringLiteral("No space left on device"));
        };
        toggle();
        EXPECT_FALSE(m.isRecording());
        EXPECT_FALSE(m.isBusy());
        ASSERT_TRUE(m.notice());
        EXPECT_EQ(m.notice()->kind, Notice::Kind::error);
        EXPECT_EQ(m.notice()->text, c.notice);
        EXPECT_FALSE(QFileInfo::exists(RecordingProject::folder(movie)));
        // The project is taken out of the engine even though the stop failed. Left there, it could
        // be saved with a later take it doesn't belong to.
        EXPECT_FALSE(engine->finishedProject);
        if (c.fileWritten) // the repair clears it
            EXPECT_FALSE(QFile::exists(RecordingRecovery::markerURL(movie)));
        EXPECT_EQ(QFile::exists(movie), c.fileWritten);
        // A repaired movie joins the recent list like a saved one. Without a file there is no
        // entry, so the list doesn't lead to a missing movie.
        EXPECT_EQ(m.recent().contains(movie), c.fileWritten);
        EXPECT_EQ(sounds->played, (std::vector<Sound>{Sound::recordStart, Sound::problem}));
        // Both counts run over the two rows, so they are compared with each other: every activity
        // begun has been ended, after a failed stop too.
        EXPECT_EQ(*activity->ended, int(activity->reasons.size()));
        EXPECT_FALSE(RecorderModelAccess::hasTakeClock(m));
    }
    EXPECT_EQ(logged(QStringLiteral("record stop failed: ") + failure).size(), 2);
    EXPECT_TRUE(logged(QStringLiteral("record saved:")).isEmpty());
    platform::FileOps::setTrash(nullptr);
}

TEST_F(RecorderTakeTest, ATimelineThatCannotBeSavedStillMixesAndSavesTheTake)
{
    RecorderModel& m = ready(RecordingMode::screen);
    toggle();
    const QString movie = engine->takes.back().url;
    // A file where the projects folder goes.
    writeFile(RecordingProject::projectsFolder(recordingsFolder()), "in the way");
    engine->finishedProject = finishedProject();
    engine->stopOutcome = writeTakeMovie;
    toggle();
    EXPECT_EQ(logged(QStringLiteral("editor project not saved: ")).size(), 1);
    EXPECT_EQ(logged(QStringLiteral("audio mixed: mic + computer audio")).size(), 1);
    EXPECT_FALSE(QFile::exists(RecordingRecovery::markerURL(movie)));
    ASSERT_TRUE(m.notice());
    // The fake clock wasn't moved during the take, hence 00:00.
    EXPECT_EQ(m.notice()->text, QStringLiteral("Saved 00:00 recording: ") + QFileInfo(movie).fileName());
    EXPECT_EQ(sounds->played.back(), Sound::recordStop);
}

// With each movie fragment the running take's timeline is saved into its project, so a crash
// keeps it; a recordings folder removed mid-take is warned of at the next fragment, once, and is
// not made again by the save; a checkpoint that comes after the stop never replaces the
// timeline the stop saved.
TEST_F(RecorderTakeTest, CheckpointsKeepTheProjectAndWatchTheFolderDuringTheTake)
{
    RecorderModel& m = ready(RecordingMode::screen);
    toggle();
    ASSERT_TRUE(engine->checkpoint);
    const QString movie = engine->takes.back().url;
    // Sends one checkpoint and returns its timeline for comparison. The duration is set to the
    // checkpoint's time, so the timelines differ from each other and a loaded one shows which
    // checkpoint it came from.
    const auto checkpointAt = [&](double seconds) {
        CaptureEngine::Checkpoint c;
        c.movie = movie;
        c.seconds = seconds;
        c.timeline = RecordingTimeline(QSizeF(1920, 1080), QSizeF(1920, 1080), QSizeF(1280, 720), 2.0);
        c.timeline->duration = seconds;
        // The engine calls from its media queue.
        std::thread([handler = engine->checkpoint, c] { handler(c); }).join();
        return *c.timeline;
    };
    const RecordingTimeline first = checkpointAt(1);
    ASSERT_TRUE(runMainLoop(10, [&] { return QFile::exists(RecordingProject::timelineURL(movie)); }));
    EXPECT_EQ(RecordingProject::loadTimeline(movie), first);
    const RecordingTimeline second = checkpointAt(6);
    ASSERT_TRUE(runMainLoop(10, [&] { return RecordingProject::loadTimeline(movie) == second; }));
    EXPECT_FALSE(m.notice() && m.notice()->kind == Notice::Kind::warning);

    // The folder goes away mid-take.
    const QString away = recordingsFolder() + QStringLiteral(".away");
    // Renamed and not deleted, so the movie's folder can be put back before the stop, which has to
    // save into it.
    ASSERT_TRUE(QDir().rename(recordingsFolder(), away));
    checkpointAt(11);
    ASSERT_TRUE(runMainLoop(10, [&] { return m.notice() && m.notice()->kind == Notice::Kind::warning; }));
    EXPECT_EQ(m.notice()->text, TakeCheckpoints::folderWarning(recordingsFolder()));
    // A second checkpoint with the folder still away covers two rules at once: the warning isn't
    // logged again, and the save doesn't make the folder, which would hide that the movie went
    // elsewhere.
    checkpointAt(16);
    settle();
    EXPECT_FALSE(QFileInfo::exists(recordingsFolder())) << "the checkpoint made the removed folder again";
    EXPECT_EQ(logged(QStringLiteral("recordings folder unusable during the take")).size(), 1);
    ASSERT_TRUE(QDir().rename(away, recordingsFolder()));

    // The stop saves its own timeline; a late checkpoint changes nothing.
    CaptureEngine::FinishedProject finished = finishedProject();
    finished.timeline = RecordingTimeline(QSizeF(1920, 1080), QSizeF(1920, 1080), QSizeF(1280, 720), 2.0);
    // 30 differs from the durations the checkpoints used, so the loaded timeline can be traced to
    // the stop.
    finished.timeline.duration = 30;
    engine->finishedProject = finished;
    engine->stopOutcome = writeTakeMovie;
    // The handler is copied while the take runs, so that it can still be called after the stop
    // whatever the engine does with its own.
    const auto handler = engine->checkpoint;
    toggle();
    ASSERT_FALSE(m.isRecording());
    const RecordingTimeline saved = RecordingProject::loadTimeline(movie);
    EXPECT_EQ(saved, finished.timeline);
    CaptureEngine::Checkpoint late;
    late.movie = movie;
    late.seconds = 21;
    // Carries the older timeline with a duration of 6. If the late save went through, the file
    // would change from 30 back to 6 and the last comparison would fail.
    late.timeline = second;
    handler(late);
    settle();
    // Waits a moment for a save that may be running on another thread, since the test is about a
    // write that must not come.
    QThread::msleep(200);
    EXPECT_EQ(RecordingProject::loadTimeline(movie), saved);
}

// A sound server that goes away mid-take stops the computer audio and the microphone a moment
// apart: one warning names what stopped, widened when the second goes rather than repeated, and
// the session is restarted for the microphone. Computer audio alone warns too; a camera's failure
// keeps its own words.
TEST_F(RecorderTakeTest, SoundsThatStopMidTakeAreWarnedOfOnceNamingWhatStopped)
{
    using platform::capture::MediaType;
    RecorderModel& m = ready(RecordingMode::screen);
    m.setSystemAudio(true);
    toggle();
    ASSERT_TRUE(m.isRecording());
    ASSERT_EQ(screens->captures.size(), 1u);
    ASSERT_TRUE(screens->captures[0]->onAudioLost);
    ASSERT_TRUE(engine->runtimeError);
    std::vector<Notice> shown;
    // Collects each notice that appears, including changes of text. Clearing the notice also
    // signals but has nothing to collect.
    QObject::connect(&m, &RecorderModel::noticeChanged, &m, [&] {
        if (m.notice())
            shown.push_back(*m.notice());
    });
    const int startsBefore = engine->starts;
    // Both reported from threads of their own, as the sound and the session do.
    const auto lose = [&](const std::function<void()>& report) {
        std::thread(report).join();
        settle();
    };

    lose(screens->captures[0]->onAudioLost);
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->kind, Notice::Kind::warning);
    EXPECT_EQ(m.notice()->text, QStringLiteral("Computer audio stopped unexpectedly; restarting it."));
    const QUuid warning = m.notice()->id;
    lose([&] { engine->runtimeError(QStringLiteral("Desk Mic stopped delivering sound."), MediaType::audio); });
    ASSERT_TRUE(m.notice());
    // The same id with a new text means that the shown warning was widened in place, so the user
    // sees one notice that changes and not two in a row.
    EXPECT_EQ(m.notice()->id, warning);
    EXPECT_EQ(m.notice()->text, QStringLiteral("The microphone and computer audio stopped unexpectedly; restarting them."));
    // Two losses were reported by now but the session was started once more, not twice.
    EXPECT_EQ(engine->starts, startsBefore + 1);
    // Told again while the warning shows: nothing new.
    lose(screens->captures[0]->onAudioLost);
    std::set<QUuid> warnings;
    for (const Notice& n : shown)
        warnings.insert(n.id);
    // Ids are counted instead of notices, because the widened warning is collected a second time
    // under the id it already had.
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(m.notice()->text, QStringLiteral("The microphone and computer audio stopped unexpectedly; restarting them."));

    // Once dismissed, the next loss is a new warning; the microphone alone names the microphone.
    m.setNotice(std::nullopt);
    lose([&] { engine->runtimeError(QStringLiteral("Desk Mic stopped delivering sound."), MediaType::audio); });
    ASSERT_TRUE(m.notice());
    EXPECT_NE(m.notice()->id, warning);
    EXPECT_EQ(m.notice()->text, QStringLiteral("The microphone stopped unexpectedly; restarting it."));
    lose([&] { engine->runtimeError(QStringLiteral("camera lost"), MediaType::video); });
    EXPECT_EQ(m.notice()->text, QStringLiteral("The camera stopped unexpectedly; restarting it."));
    toggle();
}

TEST_F(RecorderTakeTest, AWriterFailureStopsAndSavesTheTake)
{
    RecorderModel& m = ready(RecordingMode::screen);
    toggle();
    ASSERT_TRUE(engine->writerFailure);
    engine->stopOutcome = writeTakeMovie;
    // 2.2 s on the clock become the 00:02 in the notice.
    clock->advance(2.2);
    // The engine reports from its media queue.
    std::thread([handler = engine->writerFailure] { handler(QStringLiteral("No space left on device")); }).join();
    settle();
    EXPECT_FALSE(m.isRecording());
    EXPECT_EQ(logged(QStringLiteral("writer failed: No space left on device")).size(), 1);
    ASSERT_TRUE(m.notice());
    // The failure itself leads to an ordinary stop. Since the engine's stop then returns a movie,
    // the user reads that the take was saved, and the cause is kept in the log.
    EXPECT_TRUE(m.notice()->text.startsWith(QStringLiteral("Saved 00:02 recording: ")));
}

// The system ends the screen's stream: the take is stopped as a normal stop; only a stop that
// saved the take says so.
TEST_F(RecorderTakeTest, TheSystemEndingTheStreamStopsTheTakeAndSaysSoOnlyWhenSaved)
{
    for (const bool saves : {true, false}) {
        SCOPED_TRACE(saves ? "saved" : "stop failed");
        model_.reset();
        sounds->played.clear();
        RecorderModel& m = ready(RecordingMode::screen);
        toggle();
        ASSERT_TRUE(m.isRecording());
        // The two branches have different types, a function and a lambda, so one of them is turned
        // into std::function by hand to give the expression a common type.
        engine->stopOutcome = saves ? std::function<CaptureEngine::StopResult(const QString&)>(writeTakeMovie)
                                    : [](const QString&) -> CaptureEngine::StopResult { return CaptureError::notRecording(); };
        std::thread([report = screens->captures.back()->onStop] { report(QStringLiteral("the stream ended")); }).join();
        settle();
        EXPECT_FALSE(m.isRecording());
        ASSERT_TRUE(m.notice());
        if (saves) {
            EXPECT_EQ(m.notice()->kind, Notice::Kind::warning);
            EXPECT_EQ(m.notice()->text.toStdString(), "The system stopped the screen recording: the stream ended. What was recorded is saved.");
            // The stop finishes first with its own sound, and the warning about the system follows
            // with the problem sound. It replaces the "Saved" notice, which is why its text says
            // that the recording was kept.
            EXPECT_EQ(sounds->played, (std::vector<Sound>{Sound::recordStart, Sound::recordStop, Sound::problem}));
        } else {
            EXPECT_EQ(m.notice()->kind, Notice::Kind::error);
            EXPECT_EQ(m.notice()->text, CaptureError::notRecording().message());
            // After a failed stop the stop's own error stays in view. The system's warning isn't
            // added, since it would claim that the recording was saved, so a single problem sound
            // plays.
            EXPECT_EQ(sounds->played, (std::vector<Sound>{Sound::recordStart, Sound::problem}));
        }
    }
    EXPECT_EQ(logged(QStringLiteral("screen capture stopped by system: the stream ended")).size(), 2);
    EXPECT_EQ(logged(QStringLiteral("record saved: ")).size(), 1);
}

// More than 4 s into a take without a written frame, a hint names the camera, but never over
// another notice.
TEST_F(RecorderTakeTest, ATakeWithoutPicturesHintsAtTheCameraOnceNoOtherNoticeShows)
{
    RecorderModel& m = ready(RecordingMode::camera);
    // The engine reports no written frames for the whole take, which is the condition for the
    // hint.
    engine->reading.frames = 0;
    toggle();
    m.show(Notice::Kind::error, QStringLiteral("something else"));
    // 6 s is past the limit, so the hint is due but held back by the other notice.
    clock->advance(6);
    EXPECT_EQ(m.notice()->text, QStringLiteral("something else"));
    m.dismissNotice();
    // Half a second after the dismissal is enough, so the condition is looked at again during the
    // take and not just once at the 4 s mark.
    clock->advance(0.5);
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->kind, Notice::Kind::warning);
    EXPECT_EQ(m.notice()->text, QStringLiteral("No picture from Studio \"Cam\" é yet. If it's the iPhone: keep it locked, on a stand, near the computer."));
}

// What a composed take shows behind its card: nothing with the switch off (but always something
// for an attached device), the look's own background, or the desktop picture and, without one,
// the gradient.
TEST_F(RecorderTakeTest, TheBackgroundOfATakeFollowsTheSwitchTheLookAndTheDesktopPicture)
{
    using Background = CaptureEngine::Composition::Background;
    // 2 × 2 pixels at 4 bytes each make the 16 bytes. The wallpaper case compares against this
    // very picture.
    const platform::image::Bitmap desktop(2, 2, std::vector<std::uint8_t>(16, 90));
    struct Case {
        const char* name;
        bool backdrop;
        bool device;
        std::optional<BackgroundKind> look; // none: the built-in look
        bool desktopReadable;
        std::function<void(const Background&)> check;
    };
    // With the switch off even a look with a colour gives no background, except for an attached
    // device, which takes the look's. With it on, the look decides, and the built-in one asks for
    // the desktop picture. The last row asks for that picture by name and has to make do with the
    // gradient.
    const Case cases[] = {
        {"off", false, false, BackgroundKind::color({1, 0, 0}), true, [](const Background& b) { EXPECT_TRUE(b.isNone()); }},
        {"off but a device", false, true, BackgroundKind::color({1, 0, 0}), true,
         [](const Background& b) { EXPECT_TRUE(std::holds_alternative<Background::Look>(b.value)); }},
        {"the look's colour", true, false, BackgroundKind::color({1, 0, 0}), true,
         [](const Background& b) {
             ASSERT_TRUE(std::holds_alternative<Background::Look>(b.value));
             EXPECT_EQ(std::get<Background::Look>(b.value).kind, BackgroundKind::color({1, 0, 0}));
         }},
        {"recorded, desktop readable", true, false, std::nullopt, true,
         [&](const Background& b) {
             ASSERT_TRUE(std::holds_alternative<Background::Wallpaper>(b.value));
             EXPECT_EQ(std::get<Background::Wallpaper>(b.value).picture, desktop);
         }},
        {"wallpaper, desktop unreadable", true, false, BackgroundKind::wallpaper(), false,
         [](const Background& b) { EXPECT_TRUE(std::holds_alternative<Background::Gradient>(b.value)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetLibrary library;
        if (c.look) {
            LookPreset start = PresetLibrary::standardStart();
            start.look.background = *c.look;
            library.start = start;
        }
        // Saved before the old model is dropped and the new one made, because the looks are read
        // from this file when the model is built. Without a start look the library falls back to
        // the built-in one.
        library.save(home.path() + QStringLiteral("/presets.json"));
        screens->wallpaperPicture = c.desktopReadable ? std::optional(desktop) : std::nullopt;
        screens->wallpaperSides.clear();
        model_.reset();
        RecorderModel& m = model();
        m.setScreenBackdrop(c.backdrop);
        if (c.device)
            m.assignScreenSource(ScreenSource::device(QStringLiteral("phone")));
        // The background is asked for directly, so these cases need no running take.
        c.check(m.recordingBackground());
        // Whenever the desktop picture is requested, it is at a side of 2560. Rows that don't need
        // it leave the list empty and pass through the loop.
        for (int side : screens->wallpaperSides)
            EXPECT_EQ(side, 2560);
    }
    // Of all rows just the last one needs a desktop picture that can't be read, so the line
    // appears once.
    EXPECT_EQ(logged(QStringLiteral("background: wallpaper unreadable, using the gradient")).size(), 1);
}

TEST_F(RecorderTakeTest, TheBackgroundSwitchDuringAComposedTakeReachesTheEngine)
{
    RecorderModel& m = ready(RecordingMode::screen);
    toggle();
    clock->advance(7.2);
    m.setScreenBackdrop(true);
    m.setScreenBackdrop(true); // no change: nothing more
    m.setScreenBackdrop(false);
    // Three calls but two changes: off to on, then on to off. The repeated switch reaches neither
    // the engine nor the log, and 7.2 s are logged as 00:07.
    EXPECT_EQ(engine->backgrounds, 2);
    EXPECT_EQ(logged(QStringLiteral("background ")),
              (QStringList{QStringLiteral("background on at 00:07"), QStringLiteral("background off at 00:07")}));
}

// The look for new recordings is edited, kept as the start look and saved; the next take reads it.
TEST_F(RecorderTakeTest, AnEditedLookForNewRecordingsIsSavedAndUsedByTheNextTake)
{
    RecorderModel& m = ready(RecordingMode::screen);
    // The callback changes the look in place, and the model then keeps the result as the start
    // look and writes it out. The checks follow the values through memory, the file on disk and
    // the next take's composition.
    m.updateNewRecordingLook([](LookPreset& look) {
        look.look.card.padding = 0.12;
        look.cursor.size = 2.5;
    });
    ASSERT_TRUE(m.looks().start);
    EXPECT_EQ(m.looks().start->look.card.padding, 0.12);
    EXPECT_EQ(PresetLibrary::load(home.path() + QStringLiteral("/presets.json")).newRecordings().cursor.size, 2.5);
    toggle();
    ASSERT_EQ(engine->takes.size(), 1u);
    ASSERT_TRUE(engine->takes[0].composition);
    EXPECT_EQ(engine->takes[0].composition->card.padding, 0.12);
    // The take records a display, so the card isn't marked as that of an attached device.
    EXPECT_FALSE(engine->takes[0].composition->card.device);
    EXPECT_EQ(engine->takes[0].composition->cursor.size, 2.5);
}

// A quit that comes while a stop is saving the take ends only after its "Saved …".
TEST_F(RecorderTakeTest, AQuitDuringTheStopEndsAfterTheTakeIsSaved)
{
    RecorderModel& m = ready(RecordingMode::screen);
    AppDelegate delegate;
    delegate.setModel(&m);
    bool replied = false;
    std::optional<Notice> noticeAtReply;
    QObject::connect(&delegate, &AppDelegate::replyToApplicationShouldTerminate, [&](bool terminate) {
        // Stores the answer itself, so a reply that refuses to quit would leave this false just as
        // no reply does.
        replied = terminate;
        // The notice is copied at the moment of the reply. Looking at it afterwards couldn't tell
        // whether the save was finished before the quit was allowed.
        noticeAtReply = m.notice();
    });
    toggle();
    engine->holdStop = true;
    engine->stopOutcome = writeTakeMovie;
    toggle();
    ASSERT_TRUE(m.isBusy());
    // The quit can't go ahead while the take is being saved, so the answer is put off and comes
    // later through the signal.
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::terminateLater);
    settle();
    // The engine's stop is still held here, so a reply at this point would mean quitting with an
    // unsaved take.
    EXPECT_FALSE(replied);
    engine->releaseStop();
    EXPECT_TRUE(replied);
    ASSERT_TRUE(noticeAtReply);
    EXPECT_TRUE(noticeAtReply->text.startsWith(QStringLiteral("Saved "))) << noticeAtReply->text.toStdString();
    // The quit waits for the stop already under way and doesn't ask the engine for another.
    EXPECT_EQ(engine->stops, 1);
}

} // namespace
} // namespace kestrine::test
