#include "core/capture/SourceWriter.h"

#include "core/render/FrameRenderer.h"
#include "platform/foundation/FileNames.h"
#include "platform/media/MediaError.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

namespace kestrine {

using platform::image::PixelBuffer;
using platform::image::PixelBufferPool;
using platform::image::PixelFormat;
using platform::media::AssetWriter;
using platform::media::AssetWriterInput;
using platform::media::EncoderPreset;
using platform::media::FileType;
using platform::media::MediaError;
using platform::media::MediaTime;
using platform::media::VideoSettings;

namespace {

// The screen track at its 6 Mbit/s average. The editor redraws the screen on export, so its
// preset is the cheapest whose pictures give that export no worse a picture than the fastest
// preset at twice the bit rate did: veryfast (export SSIM 0.9983 against 0.9981 on a desktop;
// superfast 0.9980, ultrafast 0.9971; bench/encoder_presets.cpp prints them).
constexpr int kScreenBitRate = 6'000'000;
constexpr EncoderPreset kScreenPreset = EncoderPreset::veryfast;
// Over veryfast, the work that buys this track no picture: no 8 × 8 inter partitions (SSIM
// 0.9993 against 0.9992 on a desktop, 0.9506 against 0.9470 on a demanding screen, at the
// same size) and no weighted prediction (screens don't fade: the same pictures). The export
// redrawn from it keeps its SSIM (0.9983 desktop, 0.968 demanding). The macroblock tree and
// its look-ahead stay: without them the demanding screen falls to 0.908. Its three frames of
// look-ahead (14 MB each at 2560 × 1600) stay too: two or one lose picture on the demanding
// screen (SSIM 0.9489 and 0.9446 against 0.9506; export 0.9669 and 0.9656 against 0.9681). The diamond motion
// search is cheaper but loses scrolled text (0.9988, 40 % more bytes): the hexagon stays
// (bench/encoder_presets.cpp prints each option's cost and pictures).
constexpr const char* kScreenOptions = "partitions=i8x8,i4x4:weightp=0";
constexpr int kCameraBitRate = 2'500'000;
constexpr EncoderPreset kCameraPreset = EncoderPreset::superfast;
constexpr const char* kCameraOptions = "weightp=0";
// Frames closer than this to the track's last one are refused.
constexpr double kMinimumSpacing = 0.8 / 30;
// Redrawn frames waiting in a track's encoder queue at most.
constexpr int kRedrawBuffers = 8;

// A track's pixel size: fractions cut off, and even, which 4:2:0 H.264 needs.
int trackSide(double side)
{
    return std::max(2, int(side) / 2 * 2);
}

} // namespace

SourceWriter::SourceWriter(QString url, QSizeF screenSize, QSizeF cameraSize, bool realTime,
                           std::shared_ptr<const FrameRenderer> renderer)
    : url_(std::move(url))
    , screenSize_(screenSize)
    , cameraSize_(cameraSize)
    , renderer_(std::move(renderer))
{
    ::unlink(platform::FileNames::encode(url_).constData());
    const QString folder = QFileInfo(url_).absolutePath();
    if (!QDir().mkpath(folder))
        throw MediaError(MediaError::Code::cannotCreateFile,
                         QStringLiteral("The folder “%1” can't be created.").arg(platform::FileNames::display(folder)));
    writer_ = std::make_unique<AssetWriter>(url_, FileType::quickTimeMovie);
    // Fragments as the movie's (the first after 1 s, then every 5 s), so a crash leaves both
    // files holding about the same stretch of the take.
    writer_->setMovieFragmentInterval(MediaTime(5 * 600, 600), MediaTime(600, 600));

    auto addTrack = [&](Track& track, QSizeF size, int bitRate, EncoderPreset preset, const char* options,
                        const char* title) {
        VideoSettings video;
        video.width = trackSide(size.width());
        video.height = trackSide(size.height());
        video.averageBitRate = bitRate;
        video.maxKeyFrameInterval = 30;
        video.preset = preset;
        video.encoderOptions = options;
        if (!writer_->canAddInput())
            throw RecorderError::cannotCreateWriter(QStringLiteral("source tracks rejected"));
        try {
            track.input = &writer_->addVideoInput(video);
        } catch (const MediaError&) {
            throw RecorderError::cannotCreateWriter(QStringLiteral("source tracks rejected"));
        }
        track.input->setExpectsMediaDataInRealTime(realTime);
        track.input->setTitle(QString::fromUtf8(title));
        track.width = video.width;
        track.height = video.height;
        track.matrix = video.nativeMatrix();
        track.pool = std::make_unique<PixelBufferPool>(PixelFormat::BGRA, video.width, video.height, kRedrawBuffers);
    };
    addTrack(screen_, screenSize_, kScreenBitRate, kScreenPreset, kScreenOptions, "Screen");
    addTrack(camera_, cameraSize_, kCameraBitRate, kCameraPreset, kCameraOptions, "Camera");

    if (!writer_->startWriting()) {
        const auto error = writer_->error();
        throw RecorderError::cannotCreateWriter(error ? error->message() : QStringLiteral("startWriting failed"));
    }
}

SourceWriter::~SourceWriter() = default;

bool SourceWriter::appendScreen(const std::shared_ptr<const PixelBuffer>& frame, double seconds)
{
    return append(screen_, frame, seconds);
}

bool SourceWriter::appendCamera(const std::shared_ptr<const PixelBuffer>& frame, double seconds)
{
    return append(camera_, frame, seconds);
}

bool SourceWriter::append(Track& track, const std::shared_ptr<const PixelBuffer>& frame, double seconds)
{
    if (!frame || writer_->status() != AssetWriter::Status::writing || !(seconds >= 0)
        || seconds - track.last < kMinimumSpacing || !track.input->isReadyForMoreMediaData())
        return false;
    if (!started_) {
        // Whichever track gets the first frame, the movie starts at movie time zero.
        writer_->startSession(MediaTime::zero());
        started_ = true;
    }
    std::shared_ptr<const PixelBuffer> buffer = frame;
    // BGRA, and NV12, which the encoder takes without converting it, go in as they are.
    if (frame->width() != track.width || frame->height() != track.height) {
        std::shared_ptr<PixelBuffer> target = renderer_ ? track.pool->take() : nullptr;
        if (!target)
            return false;
        renderer_->render(frame, *target);
        buffer = std::move(target);
    }
    if (!track.input->append(buffer, MediaTime::fromSeconds(seconds, 600)))
        return false;
    track.last = seconds;
    ++track.frames;
    return true;
}

std::optional<MediaError> SourceWriter::failure() const
{
    if (writer_->status() != AssetWriter::Status::failed)
        return std::nullopt;
    return writer_->error().value_or(MediaError(MediaError::Code::writeFailed, QStringLiteral("unknown error")));
}

void SourceWriter::finish(double duration, FinishCompletion completion)
{
    if (!started_) {
        WriterFinish::discardEmpty(*writer_, url_, std::move(completion));
        return;
    }
    screen_.input->markAsFinished();
    camera_.input->markAsFinished();
    // The recorded movie's end, so that both files end together.
    writer_->endSession(MediaTime::fromSeconds(duration, 600));
    WriterFinish::close(
        *writer_, url_, [](AssetWriter::Status) { return QStringLiteral("source file failed"); },
        std::move(completion));
}

QString SourceWriter::finish(double duration)
{
    return WriterFinish::wait([this, duration](FinishCompletion completion) { finish(duration, std::move(completion)); });
}

void SourceWriter::cancel()
{
    writer_->cancelWriting();
    ::unlink(platform::FileNames::encode(url_).constData());
}

} // namespace kestrine
