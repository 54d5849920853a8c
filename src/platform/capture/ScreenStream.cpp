/*
 * Runs one capture by holding a picture source and an optional sound source from the chosen
 * backends. Outputs are registered first, then the start hands their handlers and queues to the
 * backends, which deliver without passing through this class again. Stopping destroys the sources,
 * and the destructor does the same. One lock covers registration, start and the handover at stop.
 */
#include "platform/capture/ScreenStream.h"

#include "platform/capture/pulse/PulseComputerAudio.h"
#include "platform/capture/synthetic/SyntheticDisplays.h"
#include "platform/capture/x11/X11ScreenFrames.h"

#include <stdexcept>

namespace kestrine::platform::capture {

ScreenStream::ScreenStream(ContentFilter filter, StreamConfiguration configuration, ScreenStopHandler didStop,
                           const SyntheticChoice& choice)
    : filter_(std::move(filter)), configuration_(std::move(configuration)), didStop_(std::move(didStop)), choice_(choice)
{
}

ScreenStream::~ScreenStream()
{
    stopCapture();
}

void ScreenStream::addScreenOutput(ScreenSampleHandler handler, std::shared_ptr<dispatch::SerialQueue> queue)
{
    std::lock_guard guard(lock_);
    if (started_ || onSample_ || !handler || !queue)
        throw std::logic_error("the stream cannot add this screen output");
    onSample_ = std::move(handler);
    sampleQueue_ = std::move(queue);
}

void ScreenStream::addAudioOutput(ComputerAudioHandler handler, std::shared_ptr<dispatch::SerialQueue> queue,
                                  ComputerAudioLostHandler lost)
{
    std::lock_guard guard(lock_);
    if (started_ || onAudio_ || !handler || !queue)
        throw std::logic_error("the stream cannot add this audio output");
    onAudio_ = std::move(handler);
    audioQueue_ = std::move(queue);
    onAudioLost_ = std::move(lost);
}

void ScreenStream::startCapture()
{
    std::lock_guard guard(lock_);
    // A stream starts only once: stopping leaves this flag set, so a later start does nothing.
    if (started_)
        return;
    // Pictures go nowhere without an output: they are still read, as the stop report needs it.
    ScreenSampleHandler onSample = onSample_ ? onSample_ : [](const ScreenSample&) {};
    auto queue = sampleQueue_ ? sampleQueue_ : std::make_shared<dispatch::SerialQueue>("com.kestrine.screen");
    ScreenFrameRequest request{filter_, configuration_, std::move(onSample), std::move(queue), didStop_};
    frames_ = choice_.screen ? SyntheticDisplays::startFrames(std::move(request))
                             : X11ScreenFrames::start(std::move(request));
    // Unlike pictures, sound is not read without an output. Its backend is chosen by its own flag,
    // so synthetic pictures can go with the computer's real sound.
    if (configuration_.capturesAudio && onAudio_)
        audio_ = choice_.audio ? SyntheticDisplays::startAudio(onAudio_, audioQueue_)
                               : PulseComputerAudio::start(onAudio_, audioQueue_, nullptr, onAudioLost_);
    // Set last, so when the picture backend throws, the stream still counts as not started and can
    // be started again.
    started_ = true;
}

void ScreenStream::stopCapture()
{
    // The sources move into locals so that their destructors run after the lock is released, and
    // waiting in them does not hold it. A second stop finds both pointers empty and does nothing.
    std::unique_ptr<ScreenFrameSource> frames;
    std::unique_ptr<ComputerAudioSource> audio;
    {
        std::lock_guard guard(lock_);
        frames = std::move(frames_);
        audio = std::move(audio_);
    }
    frames.reset();
    audio.reset();
}

namespace ScreenshotManager {

image::Bitmap captureImage(const ContentFilter& filter, const StreamConfiguration& configuration,
                           const SyntheticChoice& choice)
{
    if (choice.screen)
        return SyntheticDisplays::captureImage(filter, configuration);
    return X11ScreenFrames::captureImage(filter, configuration);
}

} // namespace ScreenshotManager

} // namespace kestrine::platform::capture
