// The life of a take: its checks and start, the take clock, pause and resume, the stop with the
// project, the mixdown and the marker, and the screen capture the take runs. Every step runs on
// the main thread; the engine's stop, the capture's start and stop, the project files, the
// mixdown and a repair run elsewhere and post their results back, holding the model weakly.
#include "app/recorder/RecorderModel.h"
#include "app/recorder/TakeCheckpoints.h"

#include "core/audio/AudioMixdown.h"
#include "core/capture/CaptureError.h"
#include "core/capture/RecorderError.h"
#include "core/look/PresetsFile.h"
#include "core/project/RecordingLibrary.h"
#include "core/project/RecordingProject.h"
#include "platform/image/ImageFile.h"
#include "platform/log/AppLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <cmath>
#include <future>

namespace kestrine {

namespace {

QString fileName(const QString& url) { return QFileInfo(url).fileName(); }

QString describe(const std::exception& error) { return QString::fromUtf8(error.what()); }

// Runs `work` on the main thread unless the model is gone by then; callable from any thread.
void toMain(QPointer<RecorderModel> self, std::function<void()> work)
{
    // The call is queued even when the caller is already on the main thread, so `work` runs in a
    // later turn of the event loop and not before toMain returns. The QPointer is tested at that
    // later moment, which is why work posted through here may use the model without a check of its
    // own.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, work = std::move(work)] {
        if (self)
            work();
    }, Qt::QueuedConnection);
}

void finish(const std::function<void()>& done)
{
    // Callers such as toggleRecording pass an empty callback, and calling an empty std::function
    // throws std::bad_function_call.
    if (done)
        done();
}

} // namespace

void RecorderModel::inBackground(std::function<void()> work)
{
    // A runner supplied in the services takes the place of Qt's global thread pool. Either way the
    // work may run off the main thread, so it should touch only what it captured and return to the
    // model through toMain.
    if (services_.background)
        services_.background(std::move(work));
    else
        QThreadPool::globalInstance()->start(std::move(work));
}

// ---- Toggle ----

void RecorderModel::toggleRecording()
{
    // 1.
    if (!isRecording_ && screenSource_.asDevice() && dockOpen_)
        closeDock();
    // 2. The choice is made when the task runs.
    post([this] {
        if (isRecording_)
            stopRecording({});
        else
            startRecording();
    });
}

// ---- Start ----

void RecorderModel::startRecording(std::function<void()> done)
{
    // 1. A start that is under way counts as an operation: nothing is queued.
    if (isRecording_ || isBusy_ || starting_) {
        // `done` is still called when nothing starts, so a caller learns from it only that the
        // request is over, not that a take is running.
        finish(done);
        return;
    }
    // isBusy_ is lowered again once the screen capture is up, and isRecording_ rises only after
    // the start sound. This flag covers the whole stretch, so a second toggle while the sound
    // plays does not begin a second take.
    starting_ = true;
    startTake([this, done = std::move(done)] {
        starting_ = false;
        finish(done);
    });
}

// Runs the checks that can refuse a take, then picks a route by mode. Screen mode needs a running
// capture and gives up without one; other modes go on without it. Each route that ends with the
// model alive must call `done`, because that is what lowers starting_; a return that forgot it
// would block later starts.
void RecorderModel::startTake(std::function<void()> done)
{
    // 2.
    if (mode_ == RecordingMode::camera) {
        // Only camera mode insists on a camera that is switched on and selected. Other modes skip
        // both checks, so their takes can begin with the camera off.
        if (!cameraEnabled_) {
            show(Notice::Kind::error,
                 QStringLiteral("The camera is off. Switch it on to record in Camera mode, or use Screen + Camera."));
            done();
            return;
        }
        if (!selectedCameraID_) {
            show(Notice::Kind::error, CaptureError::noCamera().message());
            done();
            return;
        }
    }
    // 3.
    const auto available = RecordingLibrary::availableBytes(services_.recordingsFolder);
    // When the free space can't be determined the optional is empty and the take goes ahead; only
    // a known figure below the minimum refuses it.
    if (available && *available < RecordingLibrary::minimumFreeBytes) {
        show(Notice::Kind::error,
             RecorderError::notEnoughDiskSpace(*available, RecordingLibrary::minimumFreeBytes).message());
        done();
        return;
    }
    // 4. A new composition: the click zoom and the background; the look's card and pointer come later.
    const auto newComposition = [this](CaptureEngine::Scene scene) {
        // Built when the lambda is called, not here: in screen mode that is after the capture has
        // started, so the zoom and background are those chosen at that moment.
        CaptureEngine::Composition composition;
        composition.scene = scene;
        composition.zoomLevel = level(mouseZoom_);
        composition.background = recordingBackground();
        return composition;
    };
    QPointer<RecorderModel> self(this);
    if (mode_ == RecordingMode::screen) {
        setIsBusy(true);
        startScreenCapture([self, newComposition, done = std::move(done)](std::optional<QSizeF> size) {
            if (!self)
                return;
            // Lowered before the result is examined, so a capture that fails to start does not
            // leave the model busy.
            self->setIsBusy(false);
            // No size means startScreenCapture has already shown the reason, so nothing is added
            // here.
            if (!size) {
                done();
                return;
            }
            self->startEngine(newComposition(CaptureEngine::Scene::screen), size, done);
        });
        return;
    }
    // Without the screen permission the composition stays empty. The take then runs without scene
    // switching, without the recording bar, and with no source for an editor project.
    std::optional<CaptureEngine::Composition> composition;
    if (services_.permissions->screenPreflight())
        composition = newComposition(CaptureEngine::Scene::camera);
    // 5. The computer's sound comes only from a screen capture.
    if (systemAudio_ && composition && !screenCapture_) {
        // Reached only when no capture is running yet; one already in screenCapture_ is reused for
        // the sound.
        setIsBusy(true);
        startScreenCapture([self, composition, done = std::move(done)](std::optional<QSizeF> size) {
            if (!self)
                return;
            self->setIsBusy(false);
            if (!size)
                AppLog::write(QStringLiteral("computer audio: screen capture didn't start, recording without it"));
            // A failed capture does not stop this take. screenCapture_ is then still null, so
            // startEngine works out recordingSystemAudio_ as false and the engine is not told to
            // expect computer audio.
            self->startEngine(composition, std::nullopt, done);
        });
        return;
    }
    startEngine(composition, std::nullopt, std::move(done));
}

// Completes the composition with the look, then does the rest of the start inside the sound's
// callback. The order there matters: checkpoints are installed before the engine starts, and the
// model's recording state changes only after the engine has accepted the movie, so a thrown error
// leaves little to undo.
void RecorderModel::startEngine(std::optional<CaptureEngine::Composition> composition, std::optional<QSizeF> size,
                                std::function<void()> done)
{
    // 6.
    setLooks(PresetLibrary::load(services_.presetsURL));
    // The presets were just read again from their file, so the take uses the look stored there at
    // this moment.
    const LookPreset look = looks_.newRecordings();
    const bool deviceSource = (screenSource_.asDevice() != nullptr);
    if (composition) {
        // 7.
        composition->cursor = look.cursor;
        composition->card = look.look.card;
        // 8.
        if (deviceSource)
            composition->card.device = true;
    }
    // 9.
    recordingSystemAudio_ = systemAudio_ && screenCapture_;
    // 10.
    QPointer<RecorderModel> self(this);
    // The composition is captured by value and the lambda is mutable because the project's source
    // and size are filled in later, once the movie's path is known.
    services_.sounds->playAndWait(FeedbackSound::recordStart, 1.0, [self, composition, size, deviceSource, done]() mutable {
        if (!self)
            return;
        RecorderModel& m = *self;
        // 11.
        QString movie;
        try {
            // May throw before the engine or the checkpoints are involved, so only a running
            // screen capture has to be undone, which startFailed does.
            movie = RecordingLibrary::newRecordingURL(m.services_.recordingsFolder, m.services_.clock->date());
        } catch (const std::exception& error) {
            m.startFailed(describe(error), done);
            return;
        }
        // 12.
        if (composition && m.screenCapture_ && m.captureSize_)
            composition->project = CaptureEngine::Composition::Project{RecordingProject::sourceURL(movie), *m.captureSize_};
        // With each movie fragment the timeline is saved and the folder checked, so a crash
        // keeps the project and a folder that goes away is noticed during the take.
        m.checkpoints_ = std::make_shared<TakeCheckpoints>(m.services_.recordingsFolder, [self](const QString& warning) {
            // The warning is passed through toMain so that the notice is set on the main thread
            // whichever thread the checkpoint ran on.
            toMain(self, [self, warning] { self->show(Notice::Kind::warning, warning); });
        });
        // The handler holds the checkpoints object and not the model, so a checkpoint that arrives
        // late still has a live object to call, even after checkpoints_ has been emptied.
        m.services_.engine->setOnCheckpoint(
            [checkpoints = m.checkpoints_](const CaptureEngine::Checkpoint& checkpoint) { checkpoints->take(checkpoint); });
        // 13.
        try {
            // The microphone is requested only when it is both enabled and selected. `size` is set
            // for screen mode and empty for the other modes.
            m.services_.engine->startRecording(movie, m.micEnabled_ && m.selectedMicID_, m.recordingSystemAudio_, size,
                                               composition);
        } catch (const std::exception& error) {
            // The checkpoints were installed before the engine was asked to start, so a failed
            // start has to close them as well as stop the capture.
            m.closeCheckpoints();
            m.startFailed(describe(error), done);
            return;
        }
        // 14.
        m.setCanSwitchScene(composition.has_value());
        // 15.
        if (composition && !deviceSource)
            m.hud_->show(m);
        // 16.
        m.currentRecordingURL_ = movie;
        // Written once the engine has accepted the movie and cleared only after the project and
        // the mixdown have been dealt with. If the program ends anywhere in between, the marker
        // stays behind and names the unfinished take.
        RecordingRecovery::beginMarker(movie);
        // 17.
        const auto camera = m.selectedCamera();
        AppLog::write(QStringLiteral("record start: %1 mode=%2 camera=%3 mic=%4 computerAudio=%5")
                          .arg(fileName(movie), rawValue(m.mode_), camera ? camera->name : QStringLiteral("none"),
                               m.selectedMicName(), m.recordingSystemAudio_ ? QStringLiteral("true") : QStringLiteral("false")));
        // 18.
        if (m.mode_ == RecordingMode::screen && !deviceSource && m.mainWindow_)
            m.mainWindow_->hide();
        // 19.
        if (deviceSource)
            m.startLiveDevicePreview();
        // 20.
        m.setIsRecording(true);
        // Two clocks are kept: the calendar date of the start, and a reading in seconds from which
        // onTick works out the elapsed time.
        m.recordingStart_ = m.services_.clock->date();
        m.recordingStartedAt_ = m.services_.clock->now();
        m.pausedTotal_ = 0;
        m.pauseBegan_.reset();
        m.setElapsed(0);
        // onTick gives its no-picture warning only while no notice stands, so one left over from
        // before the take would hold that warning back.
        m.setNotice(std::nullopt);
        m.quietSince_.reset();
        m.warnedQuiet_ = false;
        // 21.
        if (m.services_.activity)
            m.sleepBlocker_ = m.services_.activity->begin(QStringLiteral("Recording video"));
        // 22.
        m.tick_ = m.services_.clock->every(0.5, [self] {
            if (self)
                self->onTick();
        });
        done();
    });
}

void RecorderModel::startFailed(const QString& error, std::function<void()> done)
{
    // 1.
    AppLog::write(QStringLiteral("record start failed: ") + error);
    // 2.
    QPointer<RecorderModel> self(this);
    // The capture may have been started before the engine failed, so it is stopped first and the
    // error is shown afterwards. With no capture running the callback runs at once.
    stopScreenCapture([self, error, done = std::move(done)] {
        if (!self)
            return;
        // 3.-4.
        self->services_.sounds->play(FeedbackSound::problem);
        self->show(Notice::Kind::error, error);
        done();
    });
}

// ---- Take clock ----

void RecorderModel::onTick()
{
    const double now = services_.clock->now();
    // 1.-2.
    const double sinceStart = now - recordingStartedAt_;
    // Time spent paused is taken off, including a pause still open. With a start at 100, now at
    // 130, 5 s of earlier pauses and a pause open since 127, the result is 130 - 100 - 5 - 3 = 22,
    // and it stays 22 until the take resumes. The clamp keeps it from going below zero.
    const double active = std::max(0.0, sinceStart - pausedTotal_ - (pauseBegan_ ? now - *pauseBegan_ : 0.0));
    // 3. Observers redraw about once a second.
    if (std::trunc(active) != std::trunc(elapsed_) || active < elapsed_)
        setElapsed(active);
    // 4.
    if (sinceStart > 4.0) {
        // The four seconds count from the start with pauses included, unlike the time shown to the
        // user.
        const auto progress = services_.engine->progress();
        // Requiring an empty notice_ keeps the warning from being raised again on each tick and
        // from replacing another message.
        if (progress && progress->frames == 0 && !notice_) {
            const auto camera = selectedCamera();
            show(Notice::Kind::warning,
                 QStringLiteral("No picture from %1 yet. If it's the iPhone: keep it locked, on a stand, near the computer.")
                     .arg(camera ? camera->name : QStringLiteral("the camera")));
        }
    }
}

// ---- Pause ----

void RecorderModel::togglePause()
{
    // 1.
    if (!isRecording_ || isBusy_)
        return;
    // 2.
    const bool pausing = !isPaused_;
    setIsPaused(pausing);
    services_.engine->setPaused(pausing);
    // 3.
    const double now = services_.clock->now();
    // A pause is added to the total only on resuming: one begun at 40 and ended at 52 adds 12 s to
    // pausedTotal_. Until then onTick subtracts the open part itself, so nothing is counted twice.
    if (pausing) {
        pauseBegan_ = now;
    } else {
        if (pauseBegan_)
            pausedTotal_ += now - *pauseBegan_;
        pauseBegan_.reset();
    }
    // 4.
    quietSince_.reset();
    // 5.-6.
    services_.sounds->play(pausing ? FeedbackSound::pause : FeedbackSound::resume);
    // elapsed_ was last set by a tick, so the logged time can trail the true one by about a
    // second.
    AppLog::write(pausing ? QStringLiteral("record paused at ") + formatDuration(elapsed_) : QStringLiteral("record resumed"));
}

// ---- Stop ----

void RecorderModel::stopRecording(std::function<void()> done)
{
    // Drops the saved flag and accepts an empty callback, which finishTake itself does not.
    finishTake([done = std::move(done)](bool) { finish(done); });
}

// Ends a take as a chain of callbacks: capture, engine, project files, mixdown, marker, closing
// steps. The model stays busy for the whole chain, which turns away pauses, new starts and further
// stops; closingSteps lifts that on success and on failure alike. `done` receives true only when
// the engine handed over a finished movie.
void RecorderModel::finishTake(std::function<void(bool saved)> done)
{
    // 1.
    if (!isRecording_ || isBusy_) {
        // With no take running, or a stop already under way, the answer is false: this call saved
        // nothing.
        done(false);
        return;
    }
    // 2.
    setIsBusy(true);
    // 3.
    tick_.reset();
    // 4. The screen's pictures and sound end before the writers are finished.
    QPointer<RecorderModel> self(this);
    stopScreenCapture([self, done = std::move(done)] {
        if (!self)
            return;
        RecorderModel& m = *self;
        // 5.
        if (const auto p = m.services_.engine->progress())
            AppLog::write(QStringLiteral("record stats: %1 s frames=%2 dropped=%3 audio=%4 received=%5 written=%6 dropped=%7 peak=%8 dBFS offset=%9 computerAudio=%10/%11 dropped lacking=%12")
                              .arg(QString::asprintf("%.1f", p->seconds))
                              .arg(p->frames)
                              .arg(p->droppedFrames)
                              .arg(p->audioFormat)
                              .arg(p->audioBuffersReceived)
                              .arg(p->audioBuffersWritten)
                              .arg(p->audioBuffersDropped)
                              .arg(QString::asprintf("%.1f", double(p->audioPeakDB)))
                              .arg(p->audioOffset ? QString::asprintf("%.3f", *p->audioOffset) : QStringLiteral("n/a"))
                              .arg(p->systemAudioWritten)
                              .arg(p->systemAudioDropped)
                              .arg(p->lackingFrames));
        // 6.
        m.services_.engine->stopRecording([self, done](CaptureEngine::StopResult result) {
            // The engine's result is carried to the main thread before any model state is touched.
            // toMain has tested `self` by then, so it is dereferenced directly here and in the
            // steps nested below.
            toMain(self, [self, done, result = std::move(result)] {
                RecorderModel& m = *self;
                // Closed before the result is examined because both outcomes go on to the project
                // folder: success saves the final timeline there, and failure deletes the folder.
                // A checkpoint running later could undo either.
                m.closeCheckpoints();
                if (const auto* error = std::get_if<CaptureError>(&result)) {
                    m.stopFailed(error->message(), [done] { done(false); });
                    return;
                }
                if (const auto* error = std::get_if<RecorderError>(&result)) {
                    m.stopFailed(error->message(), [done] { done(false); });
                    return;
                }
                const QString movie = std::get<QString>(result);
                // 7.-8.
                m.saveProject(movie, [self, movie, done] {
                    // Starts once the project step is over. A project that could not be saved is
                    // only logged, so the movie still gets its mixdown.
                    self->mixDown(movie, [self, movie, done] {
                        RecorderModel& m = *self;
                        // 9.
                        RecordingRecovery::clearMarker(movie);
                        // 10.
                        m.setRecent(RecordingLibrary::recent(m.services_.recordingsFolder, 5));
                        // 11.
                        AppLog::write(QStringLiteral("record saved: ") + fileName(movie));
                        m.services_.sounds->play(FeedbackSound::recordStop);
                        // 12.
                        m.show(Notice::Kind::info,
                               QStringLiteral("Saved %1 recording: %2").arg(formatDuration(m.elapsed_), fileName(movie)));
                        // 13.
                        m.currentRecordingURL_.reset();
                        // Comes before `done`, so whoever waited finds the model idle and can
                        // start another take.
                        m.closingSteps();
                        // Called last, after the saved notice, which lets screenCaptureStopped
                        // replace that notice with its own warning.
                        done(true);
                    });
                });
            });
        });
    });
}

namespace {

// The finished take's project beside `movie`; the log line that says how it went.
QString saveProjectFiles(const QString& movie, const CaptureEngine::FinishedProject& project)
{
    // Errors become the returned log line and do not travel further, so a failed project does not
    // fail the take. The files are written in order and the first error skips the rest. No model
    // state is used, which lets it run in the background as well as directly from finishTakeNow.
    try {
        // 1.
        RecordingProject::save(project.timeline, movie);
        // 2.
        if (project.backdrop)
            platform::image::ImageFile::writePNG(*project.backdrop, RecordingProject::backdropURL(movie));
        // 3.
        if (project.cursors)
            project.cursors->save(movie);
        // 4.
        return QStringLiteral("editor project saved: %1 samples, %2 zooms")
            .arg(project.timeline.sampleTimes.size())
            .arg(project.timeline.derivedZooms().size());
    } catch (const std::exception& error) {
        return QStringLiteral("editor project not saved: ") + describe(error);
    }
}

// The movie's microphone and computer's sound mixed into one track; the log line, if any.
std::optional<QString> mixDownNow(const QString& movie)
{
    try {
        // A false result means no mix was made without that being an error, and then nothing is
        // logged.
        if (AudioMixdown::flatten(movie))
            return QStringLiteral("audio mixed: mic + computer audio");
    } catch (const std::exception& error) {
        return QStringLiteral("audio mix failed (both tracks kept): ") + describe(error);
    }
    return std::nullopt;
}

} // namespace

void RecorderModel::saveProject(const QString& movie, std::function<void()> then)
{
    auto project = services_.engine->takeFinishedProject();
    // A take without a project is an ordinary case: the chain goes straight on, in the same call
    // and without a log line.
    if (!project) {
        then();
        return;
    }
    QPointer<RecorderModel> self(this);
    inBackground([self, movie, project = std::move(*project), then = std::move(then)]() mutable {
        const QString line = saveProjectFiles(movie, project);
        toMain(self, [line, then = std::move(then)] {
            AppLog::write(line);
            then();
        });
    });
}

void RecorderModel::mixDown(const QString& movie, std::function<void()> then)
{
    QPointer<RecorderModel> self(this);
    inBackground([self, movie, then = std::move(then)]() mutable {
        const std::optional<QString> line = mixDownNow(movie);
        toMain(self, [line, then = std::move(then)] {
            if (line)
                AppLog::write(*line);
            then();
        });
    });
}

// The blocking counterpart of finishTake for when the event loop can no longer be relied on to
// deliver queued calls. Everything runs on the calling thread, with no sounds or notices. If the
// engine reports an error it returns early, leaving the marker and the project folder in place.
void RecorderModel::finishTakeNow()
{
    if (!isRecording_ || !currentRecordingURL_)
        return;
    AppLog::write(QStringLiteral("record stopping: the program is ending under the take"));
    // The screen's pictures have stopped with the display; the writers end here, on the
    // engine's queues, which still run.
    auto stopped = std::make_shared<std::promise<CaptureEngine::StopResult>>();
    // The promise is shared so that it outlives whichever side finishes first. The wait on the
    // next line blocks this thread, so the engine must call back from another one; a callback
    // posted to this thread would never run.
    services_.engine->stopRecording([stopped](CaptureEngine::StopResult result) { stopped->set_value(std::move(result)); });
    const CaptureEngine::StopResult result = stopped->get_future().get();
    // No checkpoint may write the timeline after the one saved here.
    closeCheckpoints();
    if (const auto* error = std::get_if<CaptureError>(&result)) {
        AppLog::write(QStringLiteral("record stop failed: ") + error->message());
        return;
    }
    if (const auto* error = std::get_if<RecorderError>(&result)) {
        AppLog::write(QStringLiteral("record stop failed: ") + error->message());
        return;
    }
    const QString movie = std::get<QString>(result);
    if (auto project = services_.engine->takeFinishedProject())
        AppLog::write(saveProjectFiles(movie, *project));
    if (const auto line = mixDownNow(movie))
        AppLog::write(*line);
    RecordingRecovery::clearMarker(movie);
    AppLog::write(QStringLiteral("record saved: ") + fileName(movie));
    currentRecordingURL_.reset();
    // Assigned directly and not through the setter that closingSteps uses. With it false, a second
    // call returns at the guard.
    isRecording_ = false;
}

void RecorderModel::closeCheckpoints()
{
    // The member is emptied before the close, so a repeated call finds nothing and does nothing.
    if (const auto checkpoints = std::exchange(checkpoints_, nullptr))
        checkpoints->close();
}

void RecorderModel::stopFailed(const QString& error, std::function<void()> done)
{
    // 1.
    AppLog::write(QStringLiteral("record stop failed: ") + error);
    // 2.
    services_.engine->takeFinishedProject();
    // The finished project has just been taken from the engine and dropped, since it belongs to a
    // take that failed.
    const std::optional<QString> movie = currentRecordingURL_;
    // 3.
    if (movie)
        QDir(RecordingProject::folder(*movie)).removeRecursively();
    // 5.-7.
    QPointer<RecorderModel> self(this);
    // Shared by both ways out below. `self` is used unchecked because one caller runs it directly
    // and the other through toMain. The model stays busy until this has run, so no new take begins
    // while a repair is working.
    const auto conclude = [self, error, done = std::move(done)](const QString& suffix) {
        RecorderModel& m = *self;
        m.setRecent(RecordingLibrary::recent(m.services_.recordingsFolder, 5));
        m.services_.sounds->play(FeedbackSound::problem);
        m.show(Notice::Kind::error, error + suffix);
        m.currentRecordingURL_.reset();
        m.closingSteps();
        done();
    };
    // 4.
    if (!movie || !QFileInfo::exists(*movie)) {
        // With no movie on disk there is nothing to repair, and the error is shown as it is.
        conclude(QString());
        return;
    }
    inBackground([self, movie = *movie, conclude] {
        const auto outcome = RecordingRecovery::recover(movie);
        // Only a real recovery adds the sentence about what was saved; any other outcome shows the
        // bare error.
        const bool recovered = std::holds_alternative<RecordingRecovery::Recovered>(outcome);
        toMain(self, [conclude, recovered] {
            conclude(recovered ? QStringLiteral(" Everything up to the problem was saved.") : QString());
        });
    });
}

// The common end of a saved and a failed take. The bar is hidden directly because closeDock leaves
// it up while isRecording_ is still true. The recording and busy flags fall near the end, after
// the take's controls are gone.
void RecorderModel::closingSteps()
{
    // 1.
    setCanSwitchScene(false);
    // 2.
    hud_->hide();
    // 3.
    setDockOpen(false);
    // 4.
    livePreviewTick_.reset();
    // 5.
    setBarMessage(std::nullopt);
    // 6.
    setIsRecording(false);
    setIsPaused(false);
    setIsBusy(false);
    // 7.
    sleepBlocker_.reset();
}

// ---- Writer failure ----

void RecorderModel::writerFailed(const QString& error)
{
    AppLog::write(QStringLiteral("writer failed: ") + error);
    // A failure during a take goes through the normal stop, which still tries to finish the movie.
    // If a stop is already under way, finishTake turns this one away.
    if (isRecording_)
        stopRecording({});
}

// ---- Background of a take ----

CaptureEngine::Composition::Background RecorderModel::recordingBackground()
{
    using Background = CaptureEngine::Composition::Background;
    // A device source gets a background even with the backdrop switched off; for other sources the
    // switch decides.
    const bool deviceSource = (screenSource_.asDevice() != nullptr);
    // 1.
    if (!screenBackdrop_ && !deviceSource)
        return Background::none();
    // 2.
    const BackgroundKind kind = PresetLibrary::load(services_.presetsURL).newRecordings().look.background;
    // 3.
    if (!kind.is<BackgroundKind::Recorded>() && !kind.is<BackgroundKind::None>() && !kind.is<BackgroundKind::Wallpaper>())
        return Background::look(kind);
    // 4.
    if (auto picture = services_.screens->wallpaper(screenSource_, 2560))
        return Background::wallpaper(std::move(*picture));
    AppLog::write(QStringLiteral("background: wallpaper unreadable, using the gradient"));
    return Background::gradient();
}

// ---- Look for new recordings ----

void RecorderModel::updateNewRecordingLook(const std::function<void(LookPreset&)>& edit)
{
    // 1.-2.
    LookPreset look = looks_.newRecordings();
    // The edit works on a copy, and the library is then replaced whole through setLooks.
    edit(look);
    // 3.
    PresetLibrary library = looks_;
    library.start = look;
    setLooks(std::move(library));
    // 4.
    saveLooks();
}

void RecorderModel::saveLooks()
{
    // Every slider step asks for a write; the writer thread makes the newest of those waiting.
    PresetsFile::saveLater(services_.presetsURL, looks_, [failures = looksSaveFailures_](const std::optional<QString>& failure) {
        // The callback holds the failure record and not the model, so the outcome of a write can
        // be reported without reaching into the model.
        if (failure)
            failures->failed(*failure);
        else
            failures->succeeded();
    });
}

// ---- Screen capture control ----

void RecorderModel::startScreenCapture(std::function<void(std::optional<QSizeF>)> done)
{
    // 1.
    setScreenPermission(services_.permissions->screenPreflight());
    // 2.
    if (!screenPermission_) {
        AppLog::write(QStringLiteral("screen record blocked: no Screen Recording permission"));
        // The permission is asked for, but this start still fails; recording has to be started
        // again once it is granted.
        requestScreenPermission();
        show(Notice::Kind::error, ScreenCaptureError(ScreenCaptureError::Kind::notAllowed).message());
        done(std::nullopt);
        return;
    }
    // 3. The pictures and the sound go to the engine, not through the model.
    auto capture = services_.screens->makeCapture();
    // The handlers hold the engine itself, so they keep it alive and deliver pictures and sound
    // without a trip through the main thread.
    const std::shared_ptr<RecorderEngine> engine = services_.engine;
    capture->onFrame = [engine](const std::shared_ptr<const platform::image::PixelBuffer>& frame,
                                const platform::media::MediaTime& time) { engine->appendScreenFrame(frame, time); };
    capture->capturesSystemAudio = systemAudio_;
    capture->onAudio = [engine](const std::shared_ptr<const platform::media::AudioBuffer>& buffer) {
        engine->appendSystemAudio(buffer);
    };
    QPointer<RecorderModel> self(this);
    capture->onStop = [self](std::optional<QString> error) {
        toMain(self, [self, error] { self->screenCaptureStopped(error); });
    };
    // The capture reopens the computer's sound itself; the user hears of the loss as of a
    // microphone's.
    capture->onAudioLost = [self] { toMain(self, [self] { self->soundStopped(LostSound::computerAudio); }); };
    const bool deviceSource = (screenSource_.asDevice() != nullptr);
    // 4.
    if (!deviceSource)
        hud_->show(*this);
    // 5. Every window of the program stays out of the picture.
    capture->start(screenSource_, {}, [self, capture, deviceSource, done = std::move(done)](RecorderScreenCapture::StartResult result) {
        // This callback's own reference keeps the capture alive while it starts, since
        // screenCapture_ takes it over only on success.
        if (!self)
            return;
        RecorderModel& m = *self;
        if (const auto* error = std::get_if<QString>(&result)) {
            // The bar may have been shown just before the start. An open dock still needs it, so
            // it is refitted there and hidden otherwise.
            if (m.dockOpen_)
                m.hud_->refit();
            else
                m.hud_->hide();
            AppLog::write(QStringLiteral("screen capture failed: ") + *error);
            m.show(Notice::Kind::error, *error);
            done(std::nullopt);
            return;
        }
        const auto& started = std::get<RecorderScreenCapture::Started>(result);
        // 6.
        m.screenCapture_ = capture;
        m.captureSize_ = QSizeF(started.size);
        const QString size = QStringLiteral("%1x%2").arg(started.size.width()).arg(started.size.height());
        // 7.
        if (deviceSource) {
            // A region and bubble frame set by an earlier display capture must not carry over to a
            // device's picture.
            m.captureRegion_.reset();
            m.services_.engine->setScreenRegion(std::nullopt);
            m.services_.engine->setBubbleFrame(std::nullopt);
            AppLog::write(QStringLiteral("device screen capture started %1 source=%2").arg(size, m.screenSourceTitle()));
            // The caller gets a fixed canvas while captureSize_ keeps the real size for the editor
            // project. A device picture of 1000x2000 is recorded as that in captureSize_, yet the
            // engine is asked for 1920x1080.
            done(QSizeF(1920, 1080));
            return;
        }
        // 8.
        m.captureRegion_ = started.region;
        m.services_.engine->setScreenRegion(started.region);
        m.services_.engine->setBubbleFrame(m.bubble_ ? m.bubble_->globalFrame() : std::nullopt);
        const auto zoom = level(m.mouseZoom_);
        AppLog::write(QStringLiteral("screen capture started %1 source=%2 zoom=%3")
                          .arg(size, m.screenSourceTitle(),
                               zoom ? QString::number(*zoom, 'f', 1) + QLatin1Char('x') : QStringLiteral("off")));
        done(m.captureSize_);
    });
}

void RecorderModel::stopScreenCapture(std::function<void()> done)
{
    // 1.-3.
    captureRegion_.reset();
    captureSize_.reset();
    cancelZoomPicker();
    setIsBoxZoomed(false);
    // 4.
    if (!screenCapture_) {
        // Without a capture `done` runs before this method returns, so callers must have their
        // state ready before calling.
        done();
        return;
    }
    // 5. Cleared first, so a stop report while it winds down finds no capture.
    const auto capture = std::exchange(screenCapture_, nullptr);
    QPointer<RecorderModel> self(this);
    capture->stop([self, done = std::move(done)] {
        if (!self)
            return;
        // 6.
        self->hud_->hide();
        self->showMainWindow();
        done();
    });
}

void RecorderModel::screenCaptureStopped(const std::optional<QString>& error)
{
    // 1. A report after the take ended is ignored.
    if (!screenCapture_ || !isRecording_)
        return;
    // 2.
    AppLog::write(QStringLiteral("screen capture stopped by system: ") + error.value_or(QStringLiteral("-")));
    // 3.
    QPointer<RecorderModel> self(this);
    // `saved` separates a finished take from one whose stop failed or was refused, and only the
    // first gets the warning that its recording is kept.
    finishTake([self, error](bool saved) {
        // A stop that failed has raised its own error: the take was not saved, so nothing says it was.
        if (!self || !saved)
            return;
        // 4.-5.
        self->services_.sounds->play(FeedbackSound::problem);
        self->show(Notice::Kind::warning, QStringLiteral("The system stopped the screen recording")
                                              + (error ? QStringLiteral(": ") + *error : QString())
                                              + QStringLiteral(". What was recorded is saved."));
    });
}

void RecorderModel::showMainWindow()
{
    if (!mainWindow_)
        return;
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

// ---- Zoom picker and dock, as the take needs them ----

void RecorderModel::cancelZoomPicker()
{
    // Finishing with no value closes an open picker without a choice.
    if (zoomSelector_->hasPanel())
        zoomSelector_->finish(std::nullopt);
}

void RecorderModel::closeDock()
{
    // 1.
    setDockOpen(false);
    // 2. During a take the bar stays up as the recording bar.
    if (isRecording_)
        return;
    // Outside a take the bar belongs to the dock, so it goes with it and the main window returns.
    // toggleRecording relies on this before recording a device.
    hud_->hide();
    showMainWindow();
}

} // namespace kestrine
