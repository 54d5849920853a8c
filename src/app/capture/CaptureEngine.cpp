/*
 * Runs the session side of the engine: building it, changing its devices, starting and stopping
 * it, and taking in its samples. Session changes are queued as jobs on the session queue, so they
 * run one after another in call order. Samples arrive on the media queue, where they update the
 * health stamps and level before going on to recordCamera or recordMicrophone. State read by the
 * health calls is written on the media queue too, which is why starting, stopping and switching
 * hand a second job there. The overloads without a completion wrap the others and wait.
 */
#include "app/capture/CaptureEngine.h"

#include "core/audio/AudioGain.h"
#include "core/audio/AudioMeter.h"
#include "core/capture/Devices.h"
#include "platform/capture/HostClock.h"
#include "platform/capture/synthetic/SyntheticPointer.h"
#include "platform/capture/x11/X11CursorSource.h"
#include "platform/capture/x11/X11PointerSource.h"
#include "platform/log/SystemLog.h"
#include "app/capture/AwaitCompletion.h"

#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <stdexcept>

namespace kestrine {

using platform::capture::AudioDataOutput;
using platform::capture::CaptureDevice;
using platform::capture::CaptureDeviceInput;
using platform::capture::PreviewOutput;
using platform::capture::CaptureSession;
using platform::capture::DeviceError;
using platform::capture::VideoDataOutput;
using platform::dispatch::SerialQueue;
using platform::media::AudioBuffer;
using platform::media::MediaTime;
namespace HostClock = platform::capture::HostClock;
namespace syslog = platform::log;
using capture_detail::await;
using capture_detail::awaitDone;

// ---- Construction ----

CaptureEngine::Backend CaptureEngine::Backend::system(const platform::capture::SyntheticChoice& choice)
{
    Backend backend;
    backend.hostSeconds = [] { return HostClock::seconds(); };
    // A synthetic screen gets its pointer and pictures as a pair, and returns before a display
    // connection is tried.
    if (choice.screen) {
        backend.pointer = std::make_shared<platform::capture::SyntheticPointer>();
        backend.cursors = std::make_shared<platform::capture::SyntheticCursorSource>();
        return backend;
    }
    backend.pointer = platform::capture::X11PointerSource::connect();
    // The pictures have a fallback where the pointer has none: without an X11 cursor source the
    // system source stands in.
    if (auto x11 = platform::capture::X11CursorSource::connect())
        backend.cursors = std::move(x11);
    else
        backend.cursors = platform::capture::SystemCursorSource::system();
    return backend;
}

std::shared_ptr<CaptureEngine> CaptureEngine::make(Backend backend)
{
    // The constructor is private, so std::make_shared cannot reach it. The engine must be owned by
    // a shared_ptr, because its methods call shared_from_this.
    return std::shared_ptr<CaptureEngine>(new CaptureEngine(std::move(backend)));
}

namespace {

// Fills the gaps of a backend put together by hand. now() calls hostSeconds without a check, so it
// must be set before the engine exists; a null pointer source stays null, meaning no pointer.
CaptureEngine::Backend completed(CaptureEngine::Backend backend)
{
    if (!backend.hostSeconds)
        backend.hostSeconds = [] { return HostClock::seconds(); };
    if (!backend.cursors)
        backend.cursors = platform::capture::SystemCursorSource::system();
    return backend;
}

} // namespace

// The media queue is shared because the output delegates and the jobs that hop onto it hold it
// too; the other three queues belong to the engine alone.
CaptureEngine::CaptureEngine(Backend backend)
    : backend_(completed(std::move(backend)))
    , session_(std::make_shared<CaptureSession>())
    , sessionQueue_(std::make_unique<SerialQueue>("com.kestrine.session"))
    , mediaQueue_(std::make_shared<SerialQueue>("com.kestrine.media"))
    , renderQueue_(std::make_unique<SerialQueue>("com.kestrine.render"))
    , cameraQueue_(std::make_unique<SerialQueue>("com.kestrine.camera-scale"))
    , videoOutput_(std::make_shared<VideoDataOutput>())
    , audioOutput_(std::make_shared<AudioDataOutput>())
{
}

// Work on either queue holds the engine strongly, and the timer and the outputs' delegates
// hold it weakly, so when this runs no job that touches the engine is left on a queue but the
// one running it (when the last reference is dropped there). Stopping a queue from its own
// thread returns at once; its thread then runs out with nothing of ours left to touch.
CaptureEngine::~CaptureEngine()
{
    // The sources of new work are cut off first, then the queues stop. The media queue comes after
    // the session, whose outputs deliver to it.
    frameTimer_.cancel();
    videoOutput_->clearSampleBufferDelegate();
    audioOutput_->clearSampleBufferDelegate();
    sessionQueue_->stop();
    renderQueue_->stop();
    cameraQueue_->stop();
    // The session may outlive the engine in an observer's hands: its devices stop with us.
    session_->stopRunning();
    mediaQueue_->stop();
    if (cursorWatcher_)
        cursorWatcher_->stop();
}

// ---- Session side ----

void CaptureEngine::addPreviewOutput(std::shared_ptr<PreviewOutput> output)
{
    auto self = shared_from_this();
    sessionQueue_->async([self, output = std::move(output)] {
        // An output the session cannot take is left out without a word to the caller.
        if (self->session_->canAddOutput(output))
            self->session_->addOutput(output);
    });
}

void CaptureEngine::removePreviewOutput(std::shared_ptr<PreviewOutput> output)
{
    auto self = shared_from_this();
    sessionQueue_->async([self, output = std::move(output)] { self->session_->removeOutput(output); });
}

void CaptureEngine::configureOutputs(std::function<void()> completion)
{
    auto self = shared_from_this();
    sessionQueue_->async([self, completion = std::move(completion)] {
        CaptureSession& session = *self->session_;
        const std::weak_ptr<CaptureEngine> weak = self;
        session.beginConfiguration();
        // The outputs' deliveries hold the engine weakly: a frame on its way when the engine
        // goes finds nothing.
        self->videoOutput_->setAlwaysDiscardsLateVideoFrames(true);
        self->videoOutput_->setSampleBufferDelegate(
            [weak](const VideoDataOutput::Sample& sample) {
                if (const auto engine = weak.lock())
                    engine->didOutputVideo(sample);
            },
            [weak] {
                if (const auto engine = weak.lock())
                    engine->didDropVideo();
            },
            self->mediaQueue_);
        if (session.canAddOutput(self->videoOutput_))
            session.addOutput(self->videoOutput_);
        self->audioOutput_->setSampleBufferDelegate(
            [weak](const std::shared_ptr<const AudioBuffer>& buffer) {
                if (const auto engine = weak.lock())
                    engine->didOutputAudio(buffer);
            },
            self->mediaQueue_);
        if (session.canAddOutput(self->audioOutput_))
            session.addOutput(self->audioOutput_);
        session.commitConfiguration();
        // Called after the commit, still on the session queue, so a waiting caller wakes to a
        // finished configuration.
        if (completion)
            completion();
    });
}

void CaptureEngine::configureOutputs()
{
    // Must not run on the session queue: the job it waits for would be queued behind the waiting
    // one.
    awaitDone([this](std::function<void()> done) { configureOutputs(std::move(done)); });
}

void CaptureEngine::startRunning(std::function<void()> completion)
{
    auto self = shared_from_this();
    sessionQueue_->async([self, completion = std::move(completion)]() mutable {
        if (!self->session_->isRunning())
            self->session_->startRunning();
        // The queue gets its own reference because self moves into the job. That job may drop the
        // last engine reference while async is still returning here.
        const auto media = self->mediaQueue_;
        media->async([self = std::move(self), completion = std::move(completion)] {
            // A second start keeps the first stamp.
            if (!self->runningSince_)
                self->runningSince_ = self->now();
            // The completion follows the stamp on the same queue, so a caller that waited finds
            // runningSince_ set.
            if (completion)
                completion();
        });
    });
}

void CaptureEngine::startRunning()
{
    awaitDone([this](std::function<void()> done) { startRunning(std::move(done)); });
}

void CaptureEngine::stopRunning(std::function<void()> completion)
{
    auto self = shared_from_this();
    sessionQueue_->async([self, completion = std::move(completion)]() mutable {
        if (self->session_->isRunning())
            self->session_->stopRunning();
        const auto media = self->mediaQueue_;
        media->async([self = std::move(self), completion = std::move(completion)] {
            // Cleared on the media queue, where cameraHealth reads it; the next start then sets a
            // fresh stamp.
            self->runningSince_.reset();
            if (completion)
                completion();
        });
    });
}

void CaptureEngine::stopRunning()
{
    awaitDone([this](std::function<void()> done) { stopRunning(std::move(done)); });
}

// Swaps the camera in one configuration: the old input goes out, the new one is tried, and the old
// one is put back if the new one does not fit. Errors are carried to the completion, since an
// exception has no caller to reach on the queue.
void CaptureEngine::setCamera(std::shared_ptr<CaptureDevice> device, DeviceCompletion completion)
{
    auto self = shared_from_this();
    // The switch stamp goes onto the media queue before the input changes, so the new
    // camera's first frames already fall into the warm-up window.
    mediaQueue_->async([self] {
        const double now = self->now();
        self->switchedAt_ = now;
        self->lastSwitchAt_ = now;
    });
    sessionQueue_->async([self, device = std::move(device), completion = std::move(completion)] {
        std::exception_ptr error;
        try {
            // Made before the configuration opens, so a device that fails here leaves the session
            // and the current camera as they were.
            const auto input = CaptureDeviceInput::make(device);
            CaptureSession& session = *self->session_;
            session.beginConfiguration();
            const auto old = self->videoInput_;
            if (old)
                session.removeInput(old);
            if (session.canAddInput(input)) {
                session.addInput(input);
                self->videoInput_ = input;
                self->applyBestFormat(*device);
                const auto format = device->activeFormat();
                syslog::system(QStringLiteral("camera -> %1 %2x%3")
                                   .arg(device->localizedName())
                                   .arg(format.width)
                                   .arg(format.height));
                session.commitConfiguration();
            } else {
                // videoInput_ still points to the old input here, so putting it back needs no
                // assignment. If it cannot go back the member is cleared, and removeCamera then
                // finds nothing to remove.
                const bool restored = old && session.canAddInput(old);
                if (restored)
                    session.addInput(old);
                else
                    self->videoInput_.reset();
                // The commit comes before the throw because the catch block only stores the error.
                session.commitConfiguration();
                throw CaptureError::cannotUseDevice(device->localizedName());
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (completion)
            completion(error);
    });
}

void CaptureEngine::setCamera(std::shared_ptr<CaptureDevice> device)
{
    // Capturing by reference works because await calls this lambda before it returns, and calls it
    // once, so device is moved only once.
    const auto error = await<std::exception_ptr>(
        [&](std::function<void(std::exception_ptr)> done) { setCamera(std::move(device), std::move(done)); });
    // Rethrown here so that the error surfaces on the caller's thread rather than on the session
    // queue.
    if (error)
        std::rethrow_exception(error);
}

// Reduces each format to its size and top frame rate, lets FormatRules choose, then applies the
// choice under the device's lock. With no choice or no lock the device keeps its format, and the
// camera is still installed.
void CaptureEngine::applyBestFormat(CaptureDevice& device)
{
    const auto& formats = device.formats();
    std::vector<FormatCandidate> candidates;
    candidates.reserve(formats.size());
    for (const auto& format : formats) {
        // A format may list several ranges and the fastest counts: tops of 15 and 60 give 60.
        // Without ranges it stays 0.
        double maxFrameRate = 0;
        for (const auto& range : format.videoSupportedFrameRateRanges)
            maxFrameRate = std::max(maxFrameRate, range.maxFrameRate);
        // One candidate per format, in the same order, so the index chosen below also fits
        // formats.
        candidates.push_back({format.width, format.height, maxFrameRate});
    }
    const auto index = FormatRules::bestIndex(candidates, 1920, 30);
    if (!index)
        return;
    try {
        device.lockForConfiguration();
    } catch (const DeviceError& e) {
        syslog::system(QStringLiteral("format lock failed: %1").arg(e.localizedDescription()), syslog::Level::error);
        return;
    }
    const auto& chosen = formats[std::size_t(*index)];
    device.setActiveFormat(chosen);
    const MediaTime frame(1, 30);
    for (const auto& range : chosen.videoSupportedFrameRateRanges) {
        // The duration is set only if the chosen format allows 1/30 s. A range of 5 to 30 frames a
        // second spans 1/30 to 1/5 s and matches; one fixed at 60 has only 1/60 s and does not.
        if (range.minFrameDuration <= frame && frame <= range.maxFrameDuration) {
            device.setActiveVideoMinFrameDuration(frame);
            break;
        }
    }
    device.unlockForConfiguration();
}

void CaptureEngine::removeCamera(std::function<void()> completion)
{
    auto self = shared_from_this();
    sessionQueue_->async([self, completion = std::move(completion)] {
        if (self->videoInput_) {
            self->session_->beginConfiguration();
            self->session_->removeInput(self->videoInput_);
            self->videoInput_.reset();
            self->session_->commitConfiguration();
            syslog::system(QStringLiteral("camera removed (off)"));
        }
        // Called even when there was no camera to remove, so a waiting caller is released either
        // way.
        if (completion)
            completion();
    });
}

void CaptureEngine::removeCamera()
{
    awaitDone([this](std::function<void()> done) { removeCamera(std::move(done)); });
}

void CaptureEngine::setMicrophone(std::shared_ptr<CaptureDevice> device, DeviceCompletion completion)
{
    auto self = shared_from_this();
    sessionQueue_->async([self, device = std::move(device), completion = std::move(completion)] {
        std::exception_ptr error;
        CaptureSession& session = *self->session_;
        session.beginConfiguration();
        // Unlike setCamera, the old input goes before the new device is tried and is not put back
        // on failure.
        if (self->audioInput_) {
            session.removeInput(self->audioInput_);
            self->audioInput_.reset();
        }
        if (device) {
            try {
                const auto input = CaptureDeviceInput::make(device);
                if (!session.canAddInput(input))
                    throw CaptureError::cannotUseDevice(device->localizedName());
                session.addInput(input);
                self->audioInput_ = input;
            } catch (...) {
                // Caught inside the open configuration, so a failed microphone still reaches the
                // commit below, which makes the removal take effect.
                error = std::current_exception();
            }
        }
        session.commitConfiguration();
        if (completion)
            completion(error);
    });
}

void CaptureEngine::setMicrophone(std::shared_ptr<CaptureDevice> device)
{
    const auto error = await<std::exception_ptr>(
        [&](std::function<void(std::exception_ptr)> done) { setMicrophone(std::move(device), std::move(done)); });
    if (error)
        std::rethrow_exception(error);
}

void CaptureEngine::setMicGain(float decibels)
{
    // Set on the queue where didOutputAudio reads it, so no lock is needed and a buffer never sees
    // the gain change halfway.
    mediaQueue_->async([self = shared_from_this(), decibels] { self->micGainDB_ = decibels; });
}

void CaptureEngine::setCaptureRotation(double degrees)
{
    sessionQueue_->async([self = shared_from_this(), degrees] {
        const auto connection = self->videoOutput_->connection();
        // The angle is not remembered: without a connection, or with an unsupported angle, the
        // request is dropped.
        if (connection && connection->isVideoRotationAngleSupported(degrees))
            connection->setVideoRotationAngle(degrees);
    });
}

CaptureEngine::CameraHealth CaptureEngine::cameraHealth()
{
    return mediaQueue_->sync([this] {
        const double now = this->now();
        // Both figures use one reading of the clock. With now at 5000 and the last frame at
        // 4998.5, sinceFrame is 1.5; before the first frame lastVideoAt_ is 0, so it is the whole
        // 5000.
        return CameraHealth{now - lastVideoAt_, CameraWatchdog::secondsSinceStart(now, lastSwitchAt_, runningSince_)};
    });
}

float CaptureEngine::microphonePeak()
{
    // A silent source sends no new peak, so age decides: a buffer stamped at 10.0 still counts at
    // 10.4, and at 10.6 the floor is returned.
    return mediaQueue_->sync([this] { return now() - lastAudioAt_ > 0.5 ? AudioMeter::floorDB : latestPeakDB_; });
}

// ---- Platform entry points (media queue) ----

void CaptureEngine::didOutputVideo(const VideoDataOutput::Sample& sample)
{
    // Stamped with the arrival time on the engine's clock, not the sample's own time, and whether
    // or not a take is running.
    lastVideoAt_ = now();
    recordCamera(sample.pixelBuffer, sample.presentationTime);
}

void CaptureEngine::didDropVideo()
{
    // Drops count only while a take has a writer; those during plain preview are ignored.
    if (writer_)
        ++cameraDroppedFrames_;
}

void CaptureEngine::didOutputAudio(const std::shared_ptr<const AudioBuffer>& buffer)
{
    if (!buffer)
        return;
    auto boosted = AudioGain::apply(micGainDB_, buffer);
    // Measured after the boost, so the meter shows the level that is recorded. A buffer without a
    // peak leaves the previous one standing.
    if (const auto peak = AudioMeter::peakDecibels(*boosted))
        latestPeakDB_ = *peak;
    lastAudioAt_ = now();
    if (audioBuffersReceived_ == 0)
        audioFormat_ = AudioMeter::describe(*boosted);
    // Handed over last, because the move gives the buffer away and the meter and the format text
    // above still read it.
    recordMicrophone(std::move(boosted));
}

} // namespace kestrine
