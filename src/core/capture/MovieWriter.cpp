#include "core/capture/MovieWriter.h"

#include "core/render/FrameRenderer.h"

namespace kestrine {

using platform::image::PixelBuffer;
using platform::image::PixelBufferPool;
using platform::image::PixelFormat;
using platform::media::AssetWriter;
using platform::media::AssetWriterInput;
using platform::media::AudioBuffer;
using platform::media::AudioSettings;
using platform::media::EncoderPreset;
using platform::media::FileType;
using platform::media::MediaError;
using platform::media::MediaTime;
using platform::media::VideoSettings;

namespace {

// The live track's encoder (bench/encoder_presets.cpp, a 2560 × 1600 screen on one encoder
// thread at 14 Mbit/s): superfast takes a fifth less processor time than veryfast on a desktop
// and looks the same there (SSIM 0.9995 against 0.9997); on a busy picture it gives up some
// (0.972 against 0.990), ultrafast far more (0.942). It also looks no frames ahead, so a
// fragment reaches the disk within half a second of its end.
constexpr EncoderPreset kLivePreset = EncoderPreset::superfast;
// Weighted prediction finds nothing on a screen, which does not fade: the same pictures
// without its analysis.
constexpr const char* kLiveOptions = "weightp=0";
// Redrawn frames waiting in the encoder's queue at most; a full pool means the encoder is
// behind, and the frame is dropped rather than memory growing.
constexpr int kRedrawBuffers = 8;

QString reasonOf(const AssetWriter& writer, const char* fallback)
{
    const auto error = writer.error();
    return error ? error->message() : QString::fromUtf8(fallback);
}

} // namespace

MovieWriter::MovieWriter(QString url, Settings settings, std::shared_ptr<const FrameRenderer> renderer)
    : url_(std::move(url))
    , settings_(settings)
    , renderer_(std::move(renderer))
{
    try {
        writer_ = std::make_unique<AssetWriter>(url_, FileType::quickTimeMovie);
    } catch (const MediaError& e) {
        throw RecorderError::cannotCreateWriter(e.message());
    }
    // Never someone else's file: finishing a take without frames deletes the file at the URL.
    writer_->setCreatesNewFileOnly(true);
    writer_->setMovieFragmentInterval(MediaTime::fromSeconds(settings_.fragmentInterval, 600),
                                      MediaTime::fromSeconds(settings_.initialFragmentInterval, 600));

    VideoSettings video;
    video.width = settings_.width;
    video.height = settings_.height;
    video.averageBitRate = settings_.videoBitRate;
    video.expectedFrameRate = settings_.frameRate;
    video.maxKeyFrameInterval = 2 * settings_.frameRate;
    video.bt709 = true;
    video.preset = kLivePreset;
    video.encoderOptions = kLiveOptions;
    auto addTrack = [this](auto add, const char* rejected) -> AssetWriterInput& {
        if (!writer_->canAddInput())
            throw RecorderError::cannotCreateWriter(QString::fromUtf8(rejected));
        try {
            AssetWriterInput& input = add();
            input.setExpectsMediaDataInRealTime(settings_.realTime);
            return input;
        } catch (const MediaError&) {
            throw RecorderError::cannotCreateWriter(QString::fromUtf8(rejected));
        }
    };
    videoInput_ = &addTrack([&]() -> AssetWriterInput& { return writer_->addVideoInput(video); }, "video track rejected");
    pool_ = std::make_unique<PixelBufferPool>(PixelFormat::BGRA, settings_.width, settings_.height, kRedrawBuffers);

    AudioSettings sound;
    sound.sampleRate = int(settings_.audioSampleRate);
    sound.channelCount = settings_.audioChannels;
    sound.bitRate = settings_.audioBitRate;
    auto addSound = [&](const char* title) {
        AssetWriterInput& input = addTrack([&]() -> AssetWriterInput& { return writer_->addAudioInput(sound); },
                                           "audio track rejected");
        input.setTitle(QString::fromUtf8(title));
        return &input;
    };
    if (settings_.includeAudio)
        audioInput_ = addSound("Microphone");
    if (settings_.includeSystemAudio)
        systemAudioInput_ = addSound("Computer audio");

    if (!writer_->startWriting())
        throw RecorderError::cannotCreateWriter(reasonOf(*writer_, "startWriting failed"));
}

MovieWriter::~MovieWriter() = default;

bool MovieWriter::appendVideo(const std::shared_ptr<const PixelBuffer>& buffer, const MediaTime& time)
{
    if (writer_->status() != AssetWriter::Status::writing) {
        ++stats_.droppedVideoFrames;
        return false;
    }
    if (isPaused_)
        return false;
    if (!buffer || !time.isNumeric()) {
        ++stats_.droppedVideoFrames;
        return false;
    }
    if (needsOffsetUpdate_)
        settleOffset(time);
    const MediaTime t = time - timeOffset_;
    // Too soon after the last written frame, or before it: skipped, not a loss.
    if (lastVideoTime_.isNumeric() && (t - lastVideoTime_).seconds() < 0.8 / settings_.frameRate)
        return false;
    if (!videoInput_->isReadyForMoreMediaData()) {
        ++stats_.droppedVideoFrames;
        return false;
    }
    if (!sessionStart_) {
        // The first frame is the movie's time zero.
        writer_->startSession(t);
        sessionStart_ = t;
    }
    std::shared_ptr<const PixelBuffer> frame = buffer;
    // BGRA, and NV12, which the encoder takes without converting it, go in as they are.
    if (buffer->width() != settings_.width || buffer->height() != settings_.height) {
        // Fitted into the track by our renderer: the encoder's own scaling would stretch it.
        std::shared_ptr<PixelBuffer> target = renderer_ ? pool_->take() : nullptr;
        if (!target) {
            ++stats_.droppedVideoFrames;
            return false;
        }
        renderer_->render(buffer, *target);
        frame = std::move(target);
    }
    if (!videoInput_->append(frame, t)) {
        ++stats_.droppedVideoFrames;
        return false;
    }
    lastVideoTime_ = t;
    const MediaTime end = t + MediaTime(1, settings_.frameRate);
    if (!lastEndTime_.isNumeric() || end > lastEndTime_)
        lastEndTime_ = end;
    ++stats_.videoFrames;
    return true;
}

bool MovieWriter::appendAudio(const AudioBuffer& buffer)
{
    return appendSound(SoundTrack::microphone, buffer);
}

bool MovieWriter::appendSystemAudio(const AudioBuffer& buffer)
{
    return appendSound(SoundTrack::computer, buffer);
}

bool MovieWriter::appendSound(SoundTrack track, const AudioBuffer& buffer)
{
    const bool mic = track == SoundTrack::microphone;
    AssetWriterInput* input = mic ? audioInput_ : systemAudioInput_;
    MediaTime& end = mic ? lastAudioEnd_ : lastSystemAudioEnd_;
    int& appended = mic ? stats_.audioBuffers : stats_.systemAudioBuffers;
    int& dropped = mic ? stats_.droppedAudioBuffers : stats_.droppedSystemAudioBuffers;

    // Sound before the first frame has no movie to go into.
    if (!input || !sessionStart_ || writer_->status() != AssetWriter::Status::writing || isPaused_)
        return false;
    // Without a time the buffer has no place, and must not set the offset after a resume.
    if (!buffer.time.isNumeric()) {
        ++dropped;
        return false;
    }
    if (needsOffsetUpdate_)
        settleOffset(buffer.time);
    const MediaTime t = buffer.time - timeOffset_;
    if (t < *sessionStart_)
        return false;
    // Overlapping the previous buffer by more than a millisecond: dropped whole, not counted.
    if (end.isNumeric() && t < end - MediaTime(1, 1000))
        return false;
    std::optional<AudioBuffer> moved;
    if (timeOffset_ != MediaTime::zero()) {
        moved = retimed(buffer, timeOffset_);
        if (!moved) {
            ++dropped;
            return false;
        }
    }
    if (input->isReadyForMoreMediaData() && input->append(moved ? *moved : buffer)) {
        end = t + buffer.duration();
        ++appended;
        return true;
    }
    ++dropped;
    return false;
}

void MovieWriter::settleOffset(const MediaTime& time)
{
    // A sample captured before the pause and delivered only after the resume (late, on a busy
    // machine) belongs before the pause: it keeps its place there and leaves the offset to the
    // first sample captured after the resume, or the whole pause would stay in the movie.
    if (lastEndTime_.isNumeric() && time - timeOffset_ < lastEndTime_)
        return;
    needsOffsetUpdate_ = false;
    if (lastEndTime_.isNumeric())
        timeOffset_ = time - lastEndTime_;
}

std::optional<double> MovieWriter::fileTime(const MediaTime& time) const
{
    if (!sessionStart_ || isPaused_ || needsOffsetUpdate_)
        return std::nullopt;
    return (time - timeOffset_ - *sessionStart_).seconds();
}

double MovieWriter::duration() const
{
    if (!sessionStart_ || !sessionStart_->isNumeric() || !lastVideoTime_.isNumeric())
        return 0;
    return (lastVideoTime_ - *sessionStart_).seconds();
}

std::optional<MediaError> MovieWriter::failure() const
{
    if (writer_->status() != AssetWriter::Status::failed)
        return std::nullopt;
    return writer_->error().value_or(MediaError(MediaError::Code::writeFailed, QStringLiteral("unknown error")));
}

bool MovieWriter::isReadyForVideo() const
{
    return videoInput_->isReadyForMoreMediaData();
}

bool MovieWriter::isReadyForAudio() const
{
    return !audioInput_ || audioInput_->isReadyForMoreMediaData();
}

bool MovieWriter::isReadyForSystemAudio() const
{
    return !systemAudioInput_ || systemAudioInput_->isReadyForMoreMediaData();
}

void MovieWriter::pause()
{
    isPaused_ = true;
}

void MovieWriter::resume()
{
    if (!isPaused_)
        return;
    isPaused_ = false;
    needsOffsetUpdate_ = true;
}

void MovieWriter::finish(FinishCompletion completion)
{
    if (!sessionStart_) {
        WriterFinish::discardEmpty(*writer_, url_, std::move(completion));
        return;
    }
    if (writer_->status() == AssetWriter::Status::failed) {
        WriterFinish::deliver(std::move(completion), RecorderError::writerFailed(reasonOf(*writer_, "unknown error")));
        return;
    }
    videoInput_->markAsFinished();
    if (audioInput_)
        audioInput_->markAsFinished();
    if (systemAudioInput_)
        systemAudioInput_->markAsFinished();
    // The movie lasts one frame past its last frame's start.
    writer_->endSession(lastVideoTime_ + MediaTime(1, settings_.frameRate));
    WriterFinish::close(
        *writer_, url_, [](AssetWriter::Status status) { return QStringLiteral("status %1").arg(int(status)); },
        std::move(completion));
}

QString MovieWriter::finish()
{
    return WriterFinish::wait([this](FinishCompletion completion) { finish(std::move(completion)); });
}

void MovieWriter::cancel()
{
    writer_->cancelWriting();
}

std::optional<AudioBuffer> MovieWriter::retimed(const AudioBuffer& buffer, const MediaTime& offset)
{
    const MediaTime moved = buffer.time - offset;
    if (!moved.isNumeric())
        return std::nullopt;
    AudioBuffer copy = buffer;
    copy.time = moved;
    return copy;
}

} // namespace kestrine
