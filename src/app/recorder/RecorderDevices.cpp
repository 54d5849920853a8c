// Device changes, the return of a wished camera, the wait for an iPhone, and the choice between
// this computer's screen and an attached device's.
#include "app/recorder/RecorderModel.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/log/AppLog.h"
#include "platform/log/SystemLog.h"

#include <QCoreApplication>

namespace kestrine {

namespace {

const QString selectedMicrophoneKey = QStringLiteral("selectedMicrophoneID");

// Returns a copy, so the result outlives a later replacement of the list.
std::optional<CameraInfo> find(const std::vector<CameraInfo>& cameras, const QString& id)
{
    for (const auto& camera : cameras)
        if (camera.id == id)
            return camera;
    return std::nullopt;
}

} // namespace

// The observer's callback only queues the event, copied, for the application's thread. The guarded
// pointer is looked at there, when the work runs, so an event still queued after the model has
// gone does nothing.
void RecorderModel::observeDevices()
{
    QPointer<RecorderModel> self(this);
    observers_.push_back(services_.devices->observe([self](const platform::capture::DeviceEvent& event) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, event] {
            if (self)
                self->handleDeviceEvent(event);
        }, Qt::QueuedConnection);
    }));
}

void RecorderModel::handleDeviceEvent(const platform::capture::DeviceEvent& event)
{
    using Kind = platform::capture::DeviceEvent::Kind;
    // A change of suspension counts as connected too, so a phone that resumes can be announced
    // like one just plugged in.
    const bool connected = event.kind != Kind::disconnected;
    // A muxed device is a phone's or tablet's screen and concerns only the screen sources.
    // Everything else, including an event without a device, goes to the cameras and microphones.
    if (event.device && event.device->hasMediaType(platform::capture::MediaType::muxed)) {
        if (event.kind == Kind::suspendedChanged)
            return;
        AppLog::write(QStringLiteral("device screen %1: %2")
                          .arg(connected ? QStringLiteral("connected") : QStringLiteral("disconnected"),
                               event.device->localizedName()));
        post([this] { refreshScreenSources(); });
        return;
    }
    post([this, connected] { deviceChanged(connected); });
}

void RecorderModel::runtimeError(const QString& description, platform::capture::MediaType failed)
{
    platform::log::system(QStringLiteral("session runtime error: ") + (description.isEmpty() ? QStringLiteral("?") : description),
                          platform::log::Level::error);
    // The warning names what stopped: a microphone is no camera.
    if (failed == platform::capture::MediaType::audio)
        soundStopped(LostSound::microphone);
    else
        show(Notice::Kind::warning, QStringLiteral("The camera stopped unexpectedly; restarting it."));
    // Both kinds of failure end in the same request to start the engine; its completion is not
    // used.
    services_.engine->startRunning([] {});
}

// `lost` holds one bit per sound, so both set give the joint text; with neither set the
// microphone's text comes out.
QString RecorderModel::soundStoppedText(unsigned lost)
{
    const bool microphone = lost & unsigned(LostSound::microphone);
    const bool computerAudio = lost & unsigned(LostSound::computerAudio);
    if (microphone && computerAudio)
        return QStringLiteral("The microphone and computer audio stopped unexpectedly; restarting them.");
    if (computerAudio)
        return QStringLiteral("Computer audio stopped unexpectedly; restarting it.");
    return QStringLiteral("The microphone stopped unexpectedly; restarting it.");
}

void RecorderModel::soundStopped(LostSound which)
{
    // The microphone and the computer audio of a server that went away stop a moment apart:
    // while the warning of the first shows, it names the second too instead of a second warning.
    if (soundWarning_ && notice_ && notice_->id == *soundWarning_) {
        // This sound is already named in the warning on screen, so there is nothing to add.
        if (soundsLost_ & unsigned(which))
            return;
        soundsLost_ |= unsigned(which);
        // The copy keeps the notice's id, so the widened warning is still recognised when another
        // loss follows.
        Notice widened = *notice_;
        widened.text = soundStoppedText(soundsLost_);
        setNotice(widened);
        return;
    }
    soundsLost_ = unsigned(which);
    show(Notice::Kind::warning, soundStoppedText(soundsLost_));
    // Must follow show(), which puts up the notice whose id is read here.
    soundWarning_ = notice_->id;
}

void RecorderModel::deviceChanged(bool connected)
{
    // 1.-2.
    const std::vector<CameraInfo> old = cameras_;
    // The old list is copied before this replaces it: it still holds the name of a camera that has
    // gone and shows which iPhones were there before.
    setCameras(services_.devices->cameras());
    setMicrophones(services_.devices->microphones());
    const auto nowAvailable = DeviceRules::available(cameras_);
    const auto wasAvailable = DeviceRules::available(old);

    // 3.-7.
    [&] {
        // The returns in this lambda end only the camera part, at the first step that applies; the
        // microphone part below runs in any case.
        if (!cameraEnabled_)
            return;
        // 4.
        if (selectedCameraID_ && !find(nowAvailable, *selectedCameraID_)) {
            // Copied because the selection is overwritten further down.
            const QString lostID = *selectedCameraID_;
            // An unplugged camera is only in the old list, so that is searched first.
            auto description = find(old, lostID);
            if (!description)
                description = find(cameras_, lostID);
            const QString name = description ? description->name : QStringLiteral("The camera");
            const auto listed = find(cameras_, lostID);
            // Still listed but suspended means the phone paused it; no longer listed means it was
            // disconnected.
            const bool paused = listed && listed->isSuspended;
            const bool iPhone = description && description->kind == CameraKind::iPhone;
            // Remembers this very phone by id, so that step 5 can switch back to it at a later
            // event.
            if (iPhone)
                setReconnectWish(ReconnectWish{lostID, CameraKind::iPhone});
            AppLog::write(QStringLiteral("camera lost: %1 %2").arg(name, paused ? QStringLiteral("paused") : QStringLiteral("disconnected")));
            const QString reason = paused ? QStringLiteral("was paused on the phone") : QStringLiteral("disconnected");
            const QString hint = iPhone ? QStringLiteral(" It switches back automatically when the iPhone returns.") : QString();
            const auto replacement = DeviceRules::fallback(cameras_, lostID);
            if (replacement) {
                // The selection changes at once and the switch is posted, so an event arriving in
                // between does not treat the same camera as lost again.
                setSelectedCameraID(replacement->id);
                post([this, name, reason, hint, replacement = *replacement] {
                    switchCamera(replacement, false, [this, name, reason, hint, replacement] {
                        // Read when the notice is made, not when the switch was posted. For a
                        // phone paused during a recording the text reads: "Phone was paused on the
                        // phone. Switched to Webcam — recording continues. It switches back
                        // automatically when the iPhone returns."
                        const QString continues = isRecording_ ? QStringLiteral(" — recording continues") : QString();
                        show(Notice::Kind::warning,
                             QStringLiteral("%1 %2. Switched to %3%4.%5").arg(name, reason, replacement.name, continues, hint));
                    });
                });
            } else {
                // An empty selection lets step 7 pick a camera at a later event.
                setSelectedCameraID(std::nullopt);
                show(Notice::Kind::error, QStringLiteral("%1 %2 and no other camera is available.%3").arg(name, reason, hint));
            }
            return;
        }
        // 5.
        const auto target = DeviceRules::reconnectTarget(cameras_, reconnectWish_);
        if (target && selectedCameraID_ != target->id) {
            // The wish is used up here, or later events could pull the user back to this camera
            // after choosing another. The waiting time and the help belong to the same wait and
            // end with it.
            setReconnectWish(std::nullopt);
            setWaitingSince(std::nullopt);
            setShowConnectHelp(false);
            setSelectedCameraID(target->id);
            AppLog::write(QStringLiteral("camera reconnected: ") + target->name);
            post([this, target = *target] {
                switchCamera(target, false, [this, target] {
                    const QString continues = isRecording_ ? QStringLiteral(" — recording continues") : QString();
                    show(Notice::Kind::info, QStringLiteral("%1 is back. Switched to it%2.").arg(target.name, continues));
                });
            });
            return;
        }
        // 6.
        if (connected) {
            // An iPhone that was not available before is offered but not switched to. The return
            // also keeps step 7 from choosing a camera in the same pass.
            for (const auto& camera : nowAvailable)
                if (camera.kind == CameraKind::iPhone && !find(wasAvailable, camera.id)) {
                    show(Notice::Kind::info, QStringLiteral("%1 is ready. Click it to switch.").arg(camera.name));
                    return;
                }
        }
        // 7.
        if (!selectedCameraID_) {
            // Nothing is selected, so a first camera is chosen with no preferred id and without a
            // notice.
            if (const auto first = DeviceRules::initialCamera(cameras_, std::nullopt))
                post([this, first = *first] { switchCamera(first, false); });
        }
    }();

    // 8.
    const auto listedMic = [this](const QString& id) {
        return std::any_of(microphones_.begin(), microphones_.end(), [&](const auto& m) { return m.id == id; });
    };
    // A selected microphone that has gone is replaced even during a recording, by the first one
    // listed or by none.
    if (selectedMicID_ && !listedMic(*selectedMicID_)) {
        setSelectedMicID(microphones_.empty() ? std::nullopt : std::optional<QString>(microphones_.front().id));
        post([this] { applyMicrophone(); });
        return;
    }
    // From here on it is only about going back to the saved microphone, which must not change the
    // sound in the middle of a recording.
    if (isRecording_)
        return;
    const auto saved = defaults().stringValue(selectedMicrophoneKey);
    // Also true when no microphone is selected, since an empty selection differs from any saved
    // id.
    if (saved && saved != selectedMicID_ && listedMic(*saved)) {
        setSelectedMicID(*saved);
        post([this] { applyMicrophone(); });
    }
}

void RecorderModel::startConnectingIPhone()
{
    // Asking again during a wait keeps its first start time, so the time waited does not begin
    // anew.
    if (!(reconnectWish_ && waitingSince_))
        setWaitingSince(services_.clock->date());
    // No id, only the kind: the wish is not tied to one particular phone.
    setReconnectWish(ReconnectWish{std::nullopt, CameraKind::iPhone});
    setShowConnectHelp(true);
    // Comes last because the search runs deviceChanged at once, which may fulfil the wish and
    // clear all three values; set after it, they would show a wait that is already over.
    searchAgainForCameras();
}

void RecorderModel::cancelConnecting()
{
    setReconnectWish(std::nullopt);
    setWaitingSince(std::nullopt);
    setShowConnectHelp(false);
}

void RecorderModel::searchAgainForCameras()
{
    AppLog::write(QStringLiteral("search again for cameras"));
    services_.devices->searchAgain();
    // Called directly, so the lists are read again even if the search brings no event; true lets a
    // newly found iPhone be announced.
    deviceChanged(true);
}

bool RecorderModel::hasReadyIPhone() const
{
    const auto available = DeviceRules::available(cameras_);
    return std::any_of(available.begin(), available.end(), [](const auto& c) { return c.kind == CameraKind::iPhone; });
}

std::optional<CameraInfo> RecorderModel::pausedIPhone() const
{
    // Goes through the full list, in its order, and returns the first iPhone marked as suspended.
    for (const auto& camera : cameras_)
        if (camera.kind == CameraKind::iPhone && camera.isSuspended)
            return camera;
    return std::nullopt;
}

void RecorderModel::recordDevice()
{
    if (isRecording_)
        return;
    setMode(RecordingMode::screen);
    if (!screenDevices_.empty()) {
        assignScreenSource(screenDevices_.front().source);
    } else {
        // With no device there yet, the wish is kept for later and the current screen source stays
        // as it is.
        wantsDevice_ = true;
        show(Notice::Kind::info,
             QStringLiteral("Connect your iPhone or iPad with a cable, unlock it and tap Trust. It's picked here as soon as it shows up."));
    }
    // Done in both cases, so that the list of devices just relied on is brought up to date.
    post([this] { refreshScreenSources(); });
}

void RecorderModel::recordMacScreen()
{
    if (isRecording_)
        return;
    // Withdraws a wish recordDevice may have left, since the user has now chosen this computer's
    // screen.
    wantsDevice_ = false;
    assignScreenSource(ScreenSource::display(services_.screens->mainDisplayID()));
}

} // namespace kestrine
