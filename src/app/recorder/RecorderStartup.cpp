// Start-up, the choice of camera and microphone, the camera preview and the screen permission;
// the repair of takes a crash interrupted.
#include "app/recorder/RecorderModel.h"

#include "app/recorder/RecoveryLock.h"
#include "core/project/RecordingProject.h"
#include "core/capture/CaptureError.h"
#include "core/project/RecordingLibrary.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/AppLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QThreadPool>

#include <cmath>

namespace kestrine {

namespace {

using platform::capture::MediaType;

// Brings the recorder up as one chain of callbacks: recovery lock, permission questions, engine
// outputs, device lists, camera, microphone, running session, repair of interrupted takes and
// finally the screen sources. Each step starts in the completion of the one before, so a
// completion that never comes holds up the rest. Later choices of camera and microphone go through
// the same switchCamera and applyMicrophone as the start. Engine callbacks return to the main
// thread through onMain, which drops their work once the model is gone. The chosen microphone, its
// boost and the camera switch are written to the user defaults.
const QString selectedMicrophoneKey = QStringLiteral("selectedMicrophoneID");
const QString micBoostKey = QStringLiteral("micBoostDB");
const QString cameraEnabledKey = QStringLiteral("cameraEnabled");

// The user text of an error the engine or the capture layer reported.
QString describe(std::exception_ptr error)
{
    // Rethrowing is how the type behind the pointer is recovered, with the specific types tried
    // before std::exception. The pointer must not be null, so callers test it first.
    try {
        std::rethrow_exception(error);
    } catch (const CaptureError& e) {
        return e.message();
    } catch (const platform::capture::DeviceError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString fileName(const QString& url) { return QFileInfo(url).fileName(); }

QString joinedNames(const std::vector<QString>& names)
{
    QStringList list;
    for (const auto& name : names)
        list << name;
    return list.join(QStringLiteral(", "));
}

// Runs `work` on the main thread, unless `model` is gone by then; callable from any thread.
std::function<void()> onMain(QPointer<RecorderModel> self, std::function<void()> work)
{
    return [self, work = std::move(work)] {
        // The call is queued even when made on the main thread, so `work` runs after the caller
        // has returned. It goes to the application object, and `self` is tested only on the main
        // thread, just before use.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, work] {
            if (self)
                work();
        }, Qt::QueuedConnection);
    };
}

} // namespace

// ---- Launch sequence ----

void RecorderModel::start(std::function<void()> done)
{
    // 1.
    if (started_ || inDemoState()) {
        // A repeated start reports at once and does not wait for the first chain to finish.
        if (done)
            done();
        return;
    }
    // Set before the first asynchronous step, so a second call while a permission question is open
    // cannot begin another chain.
    started_ = true;

    // The takes to repair are those interrupted before this start began, and only while no
    // other Kestrine runs: a take being recorded now (ours or another process's) is never touched.
    QString why;
    recoveryLock_ = RecoveryLock::acquire(&aloneAtStart_, &why);
    if (!recoveryLock_) {
        // Three outcomes follow: no lock means no repair, alone means the interrupted takes are
        // listed now, and not alone means only a shared hold is sought.
        aloneAtStart_ = false;
        AppLog::write(QStringLiteral("recovery skipped: no lock at %1: %2").arg(RecoveryLock::path(), why));
    } else if (aloneAtStart_) {
        // Listed now but repaired much later, in step 19; a take begun in between is not in this
        // list.
        interruptedAtStart_ = RecordingRecovery::interrupted(services_.recordingsFolder);
        // No other run writes in the projects now: what a crash left half-written goes.
        RecordingProject::sweepLeftovers(services_.recordingsFolder);
    } else if (!recoveryLock_->isHeld()) {
        // Done in the pool to keep the main thread free; the lambda's own copy keeps the lock
        // object alive until the call returns.
        QThreadPool::globalInstance()->start([lock = recoveryLock_] { lock->holdShared(); });
    }

    // 2.
    services_.devices->allowDeviceScreens();
    // 3.
    sourcesLater_ = services_.clock->after(3, [this] {
        // This listing does not wait for the permission answers; refreshScreenSources returns
        // early by itself when screen permission is missing.
        sourcesLater_.reset();
        refreshScreenSources();
    });
    // 4.-5. Both questions are asked, camera first.
    QPointer<RecorderModel> self(this);
    services_.permissions->requestAccess(MediaType::video, [self, done = std::move(done)](bool camera) mutable {
        if (!self)
            return;
        self->services_.permissions->requestAccess(MediaType::audio, [self, camera, done = std::move(done)](bool microphone) mutable {
            if (!self)
                return;
            // 6.
            if (!camera) {
                // Without the camera the chain ends here: no engine set-up, device lists or
                // repair. `started_` stays set, so calling start() again does not resume it.
                self->setPermission(PermissionState::cameraDenied);
                if (done)
                    done();
                return;
            }
            // 7.
            self->setPermission(PermissionState::granted);
            if (!microphone) {
                // The start goes on without sound: applyMicrophone sees the flag in step 14 and
                // hands the engine a null device.
                self->setMicEnabled(false);
                self->show(Notice::Kind::warning,
                           QStringLiteral("Microphone access is off, so recordings will be silent. Turn it on in Settings → Privacy & Security → Microphone."));
            }
            self->startSteps(std::move(done));
        });
    });
}

void RecorderModel::startSteps(std::function<void()> done)
{
    RecorderEngine& engine = *services_.engine;
    // 8.
    const auto stored = defaults().doubleValue(micBoostKey);
    // A boost that is missing, infinite or not a number becomes 0 dB, so such a value never
    // reaches the engine from here.
    setMicBoostDB(stored && std::isfinite(*stored) ? float(*stored) : 0.0f);
    engine.setMicGain(micBoostDB_);
    // 9.
    QPointer<RecorderModel> self(this);
    // Both handlers are in place before the outputs are configured and the session runs, so an
    // early failure is reported too.
    engine.setOnWriterFailure([self](const QString& error) {
        // The trailing call posts the work right away; configureOutputs and startRunning are
        // instead given the function itself to call when done.
        onMain(self, [self, error] { self->writerFailed(error); })();
    });
    engine.setOnRuntimeError([self](const QString& error, platform::capture::MediaType failed) {
        onMain(self, [self, error, failed] { self->runtimeError(error, failed); })();
    });
    // 10.
    engine.configureOutputs(onMain(QPointer<RecorderModel>(this), [this, done = std::move(done)]() mutable {
        // 11.
        setCameras(services_.devices->cameras());
        // The lists must be filled before the camera and microphone are picked from them below.
        setMicrophones(services_.devices->microphones());
        // 12.
        observeDevices();
        // 13.
        auto afterCamera = [this, done = std::move(done)]() mutable {
            // 14.
            const auto stored = defaults().stringValue(selectedMicrophoneKey);
            // The stored microphone wins if it is present, then the first whose name contains
            // "macbook" in any case, then the first listed. With the stored one unplugged and
            // "Desk Mic" and "MacBook Pro Microphone" listed, the second is taken.
            std::optional<MicrophoneInfo> chosen;
            if (stored)
                for (const auto& microphone : microphones_)
                    if (microphone.id == *stored) {
                        chosen = microphone;
                        break;
                    }
            if (!chosen)
                for (const auto& microphone : microphones_)
                    if (microphone.name.contains(QStringLiteral("macbook"), Qt::CaseInsensitive)) {
                        chosen = microphone;
                        break;
                    }
            if (!chosen && !microphones_.empty())
                chosen = microphones_.front();
            // With no microphones the selection is empty, and applyMicrophone still completes and
            // carries the chain on.
            setSelectedMicID(chosen ? std::optional<QString>(chosen->id) : std::nullopt);
            applyMicrophone([this, done = std::move(done)]() mutable {
                // 15.
                services_.engine->startRunning(onMain(QPointer<RecorderModel>(this), [this, done = std::move(done)]() mutable {
                    // 16.
                    updateBubble();
                    // 17.
                    setRecent(RecordingLibrary::recent(services_.recordingsFolder, 5));
                    // 18.
                    meterTick_ = services_.clock->every(0.1, [this] { updateMeter(); });
                    // 19.
                    recoverInterruptedRecordings([this, done = std::move(done)]() mutable {
                        // 20.
                        observers_.push_back(services_.app->onActivated([this] {
                            // Permission may have changed while the user was in another
                            // application. It is read before the refresh is posted, since the
                            // refresh gives up without it.
                            setScreenPermission(services_.permissions->screenPreflight());
                            post([this] { refreshScreenSources(); });
                        }));
                        // 21.
                        refreshScreenSources([this, done = std::move(done)] {
                            // 22.
                            std::vector<QString> cameraNames, micNames;
                            // Logged at the very end, so the line shows the lists, permission and
                            // microphone as start-up left them.
                            for (const auto& camera : cameras_)
                                cameraNames.push_back(camera.name);
                            for (const auto& microphone : microphones_)
                                micNames.push_back(microphone.name);
                            AppLog::write(QStringLiteral("launch: mode=%1 screenPermission=%2 cameras=[%3] mics=[%4] selectedMic=%5")
                                              .arg(rawValue(mode_), screenPermission_ ? QStringLiteral("true") : QStringLiteral("false"),
                                                   joinedNames(cameraNames), joinedNames(micNames), selectedMicName()));
                            if (done)
                                done();
                        });
                    });
                }));
            });
        };
        // Having no camera does not stop the start. switchCamera also calls its completion when
        // the camera is off, gone or refused by the engine, so the microphone and the session
        // follow in those cases too.
        const auto initial = DeviceRules::initialCamera(cameras_, services_.devices->systemPreferredCameraID());
        if (initial)
            switchCamera(*initial, false, std::move(afterCamera));
        else
            afterCamera();
    }));
}

// ---- Camera and microphone ----

void RecorderModel::switchCamera(const CameraInfo& camera, bool announce, std::function<void()> done)
{
    // Copied into the nested callbacks below. Each way out of switchCamera calls it, except when
    // the model is gone.
    auto finish = [done = std::move(done)] {
        if (done)
            done();
    };
    // 1.
    if (!cameraEnabled_) {
        // With the camera off only the choice is remembered; setCameraEnabled looks it up when the
        // camera comes on.
        setSelectedCameraID(camera.id);
        finish();
        return;
    }
    // 2.
    auto device = services_.devices->device(camera.id);
    // The device can vanish between the listing and this call. The lists are read again and the
    // old selection stays.
    if (!device) {
        show(Notice::Kind::error, QStringLiteral("%1 is no longer available.").arg(camera.name));
        setCameras(services_.devices->cameras());
        setMicrophones(services_.devices->microphones());
        finish();
        return;
    }
    // 3.
    QPointer<RecorderModel> self(this);
    services_.engine->setCamera(device, [self, camera, announce, finish](std::exception_ptr error) {
        onMain(self, [self, camera, announce, finish, error] {
            if (error) {
                // The selection changes only after the engine has accepted the camera, so a
                // failure leaves the previous one selected.
                self->show(Notice::Kind::error, describe(error));
                finish();
                return;
            }
            // 4.-7.
            self->setSelectedCameraID(camera.id);
            self->setUpRotation();
            self->updatePreviewConnection();
            AppLog::write(QStringLiteral("camera -> %1 [%2]%3")
                              .arg(camera.name, rawValue(camera.kind),
                                   self->isRecording_ ? QStringLiteral(" (while recording)") : QString()));
            if (announce)
                self->show(Notice::Kind::info, QStringLiteral("Switched to %1. Recording continues.").arg(camera.name));
            finish();
        })();
    });
}

void RecorderModel::applyMicrophone(std::function<void()> done)
{
    // Stays null when the microphone is off, none is selected or the selected one is gone; the
    // engine is called in all three cases.
    std::shared_ptr<platform::capture::CaptureDevice> device;
    if (micEnabled_ && selectedMicID_)
        device = services_.devices->device(*selectedMicID_);
    QPointer<RecorderModel> self(this);
    services_.engine->setMicrophone(device, [self, done = std::move(done)](std::exception_ptr error) {
        onMain(self, [self, done, error] {
            if (error) {
                // Sets the flag only; setMicrophoneEnabled would post another applyMicrophone from
                // within this one's completion.
                self->setMicEnabled(false);
                self->show(Notice::Kind::warning, describe(error));
            }
            if (done)
                done();
        })();
    });
}

void RecorderModel::select(const CameraInfo& camera)
{
    // An explicit choice ends the wish to reconnect, even when the chosen camera is suspended and
    // then ignored.
    setReconnectWish(std::nullopt);
    if (!cameraEnabled_) {
        if (camera.isSuspended)
            return;
        // The identifier comes first because the work setCameraEnabled posts searches for it.
        setSelectedCameraID(camera.id);
        setCameraEnabled(true);
        return;
    }
    if (selectedCameraID_ == camera.id || camera.isSuspended)
        return;
    // `announce` is fixed at the moment of choice, since the posted work runs later and the
    // recording may have ended by then.
    post([this, camera, announce = isRecording_] { switchCamera(camera, announce); });
}

void RecorderModel::setCameraEnabled(bool on)
{
    // The camera cannot be turned on or off during a take, though select() can still change from
    // one camera to another.
    if (on == cameraEnabled_ || isRecording_)
        return;
    // The flag is set before updateBubble and the posted switchCamera, which both read it;
    // switchCamera would otherwise only store the identifier.
    setCameraEnabledField(on);
    updateBubble();
    if (inDemoState())
        return;
    defaults().setBool(cameraEnabledKey, on);
    AppLog::write(on ? QStringLiteral("camera on") : QStringLiteral("camera off"));
    post([this, on] {
        if (!on) {
            services_.engine->removeCamera([] {});
            return;
        }
        // The last selected camera is preferred while it is still available, then the one the
        // device rules pick. With neither, nothing is attached.
        std::optional<CameraInfo> camera;
        for (const auto& available : DeviceRules::available(cameras_))
            if (available.id == selectedCameraID_) {
                camera = available;
                break;
            }
        if (!camera)
            camera = DeviceRules::initialCamera(cameras_, services_.devices->systemPreferredCameraID());
        if (camera)
            switchCamera(*camera, false);
    });
}

void RecorderModel::selectMicrophone(const QString& uniqueID)
{
    // Set before the work is posted, because applyMicrophone takes the device from this selection.
    setSelectedMicID(uniqueID);
    defaults().setString(selectedMicrophoneKey, uniqueID);
    AppLog::write(QStringLiteral("mic -> ") + selectedMicName());
    post([this] { applyMicrophone(); });
}

void RecorderModel::setMicrophoneEnabled(bool on)
{
    setMicEnabled(on);
    post([this] { applyMicrophone(); });
}

void RecorderModel::setMicBoost(float decibels)
{
    setMicBoostDB(decibels);
    services_.engine->setMicGain(decibels);
    defaults().setDouble(micBoostKey, double(decibels));
    // Only the log is cut to whole decibels: 7.9 is written as "+7 dB", while the engine and the
    // defaults get 7.9.
    AppLog::write(QStringLiteral("mic boost -> +%1 dB").arg(static_cast<long long>(std::trunc(decibels))));
}

// ---- Camera picture ----

void RecorderModel::setUpRotation()
{
    // Cameras here are upright: nothing turns them, so the capture angle is always 0.
    services_.engine->setCaptureRotation(0);
    // No preview may be attached yet; attachPreviewLayer sets the angle again when one arrives.
    if (previewLayer_)
        previewLayer_->setRotationAngle(0);
}

void RecorderModel::updatePreviewConnection()
{
    if (previewLayer_ && previewLayer_->supportsMirroring())
        previewLayer_->setMirrored(true);
}

void RecorderModel::attachPreviewLayer(CameraPreview* preview)
{
    // The model keeps a plain pointer and does not own the preview, so it must be replaced before
    // the preview is destroyed. Null is accepted, as both helpers test for it.
    previewLayer_ = preview;
    updatePreviewConnection();
    if (selectedCameraID_ && services_.devices->device(*selectedCameraID_))
        setUpRotation();
}

// ---- Screen permission ----

void RecorderModel::requestScreenPermission()
{
    AppLog::write(QStringLiteral("screen permission requested"));
    // The privacy pane opens only when the request is not granted; the pre-flight below then
    // decides the state the model shows.
    if (!services_.permissions->screenRequest())
        services_.permissions->openScreenPrivacyPane();
    setScreenPermission(services_.permissions->screenPreflight());
}

void RecorderModel::relaunch()
{
    // The first argument is dropped for the new process because the program's path is passed
    // separately.
    AppLog::write(QStringLiteral("relaunch for screen permission"));
    // Whatever became of the new instance, this one ends.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    if (quit_)
        quit_();
}

// ---- Recovery ----

void RecorderModel::recoverInterruptedRecordings(std::function<void()> done)
{
    // `done` must be set here, since it is called without a test and an empty std::function
    // throws. The missing lock was already logged in start().
    if (!recoveryLock_) {
        done();
        return;
    }
    if (!aloneAtStart_) {
        AppLog::write(QStringLiteral("recovery skipped: another Kestrine is running"));
        done();
        return;
    }
    if (interruptedAtStart_.empty()) {
        done();
        return;
    }
    std::shared_ptr<RecoveryLock> lock = recoveryLock_;
    // The pool thread works on copies of the lock pointer and the list, so it never reads the
    // model's members.
    const std::vector<QString> movies = interruptedAtStart_;
    auto finished = std::make_shared<std::function<void(std::optional<std::vector<RecordingRecovery::Outcome>>)>>(
        [self = QPointer<RecorderModel>(this), done = std::move(done)](std::optional<std::vector<RecordingRecovery::Outcome>> outcomes) {
            if (!self)
                return;
            if (!outcomes)
                AppLog::write(QStringLiteral("recovery skipped: another Kestrine is running"));
            else
                self->applyRecoveryOutcomes(*outcomes);
            done();
        });
    QThreadPool::globalInstance()->start([self = QPointer<RecorderModel>(this), lock, movies, finished] {
        // Left without a value when the exclusive lock cannot be had, which the main thread tells
        // apart from a finished repair.
        std::optional<std::vector<RecordingRecovery::Outcome>> outcomes;
        // Being alone at the start is not enough, as another instance may have opened since. Takes
        // are repaired only under the exclusive lock, which goes back to shared before the
        // outcomes are posted.
        if (lock->tryExclusive()) {
            outcomes.emplace();
            for (const auto& movie : movies)
                outcomes->push_back(RecordingRecovery::recover(movie));
            lock->share();
        }
        onMain(self, [finished, outcomes] { (*finished)(outcomes); })();
    });
}

void RecorderModel::applyRecoveryOutcomes(const std::vector<RecordingRecovery::Outcome>& outcomes)
{
    if (outcomes.empty())
        return;
    QStringList recovered;
    // Each failure gets its own notice, the recovered takes share one at the end, and a take with
    // nothing playable is only logged.
    for (const auto& outcome : outcomes) {
        if (const auto* ok = std::get_if<RecordingRecovery::Recovered>(&outcome)) {
            // The log rounds to tenths, so 83.27 seconds appears as "83.3 s"; the notice uses
            // formatDuration.
            AppLog::write(QStringLiteral("recovered %1: %2 s").arg(fileName(ok->url), QString::asprintf("%.1f", ok->seconds)));
            recovered << QStringLiteral("%1 (%2)").arg(fileName(ok->url), formatDuration(ok->seconds));
        } else if (const auto* empty = std::get_if<RecordingRecovery::Empty>(&outcome)) {
            AppLog::write(QStringLiteral("interrupted take had nothing playable, moved to Trash: ") + fileName(empty->url));
        } else if (const auto* failed = std::get_if<RecordingRecovery::Failed>(&outcome)) {
            AppLog::write(QStringLiteral("recovery failed for %1: %2").arg(fileName(failed->url), failed->reason));
            show(Notice::Kind::error, QStringLiteral("Couldn't repair %1: %2").arg(fileName(failed->url), failed->reason));
        }
    }
    // The list was loaded in step 17, before the repair changed the recordings, so it is read
    // again.
    setRecent(RecordingLibrary::recent(services_.recordingsFolder, 5));
    if (!recovered.isEmpty())
        show(Notice::Kind::info, QStringLiteral("Recovered an interrupted recording: ") + recovered.join(QStringLiteral(", ")) + QLatin1Char('.'));
}

} // namespace kestrine
