#include "platform/media/AssetWriter.h"

#include "platform/foundation/FileNames.h"
#include "platform/foundation/Processors.h"
#include "platform/media/AacPieces.h"
#include "platform/media/LiveVideo.h"
#include "platform/media/MediaInternal.h"
#include "platform/media/QuickTimeBoxes.h"

#include <QDir>
#include <QFileInfo>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

namespace kestrine::platform::media {

namespace {

constexpr AVRational videoTimeBase { 1, 90000 };
// Audio buffers whose time stamps stray from the running sample count by more than this are
// realigned (silence in a gap, the overlap dropped); smaller jitter is written as it comes.
constexpr double audioSlack = 0.020;
// Frames of 1024 samples per piece of AAC encoded on its own: about 5.5 s at 48 kHz.
constexpr int aacPieceFrames = 256;
// Frames the encoder of a live video track looks ahead at most.
constexpr int kLiveLookahead = 3;
// Frames of silence fed at once into a gap in a sound track.
constexpr int silencePieceFrames = 16384;

struct VideoItem {
    std::shared_ptr<const image::PixelBuffer> buffer;
    MediaTime time;
};
using Item = std::variant<VideoItem, AudioBuffer, CompressedSample>;

QString fileName(const QString& path) { return FileNames::display(QFileInfo(path).fileName()); }

// The encoder's reference to a pixel buffer handed to it as it is: the buffer lives until the
// encoder lets go of the frame.
void releasePixelBuffer(void* opaque, std::uint8_t*) { delete static_cast<std::shared_ptr<const image::PixelBuffer>*>(opaque); }

const char* presetName(EncoderPreset preset)
{
    switch (preset) {
    case EncoderPreset::ultrafast:
        return "ultrafast";
    case EncoderPreset::superfast:
        return "superfast";
    case EncoderPreset::veryfast:
        return "veryfast";
    case EncoderPreset::faster:
        return "faster";
    }
    return "veryfast";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Writer state shared with the inputs' encoder threads.

struct AssetWriter::Impl {
    QString path;
    FileType type;
    ff::OutputFormat output;
    std::vector<std::unique_ptr<AssetWriterInput>> inputs;

    MediaTime fragmentInterval = MediaTime::zero();
    MediaTime initialFragmentInterval = MediaTime::zero();
    bool front = false;
    bool newFileOnly = false;

    mutable std::mutex stateMutex;
    Status status = Status::unknown;
    std::optional<MediaError> error;
    MediaTime sessionStart;
    MediaTime sessionEnd;
    bool finishing = false;

    std::mutex muxMutex;
    bool fragmented = false;
    double nextFragmentAt = 0; // seconds of movie time

    std::thread finisher;

    bool isWriting() const
    {
        std::lock_guard lock(stateMutex);
        return status == Status::writing;
    }
    MediaTime start() const
    {
        std::lock_guard lock(stateMutex);
        return sessionStart;
    }
    MediaTime end() const
    {
        std::lock_guard lock(stateMutex);
        return sessionEnd;
    }
    void fail(const MediaError& e);
    // Seconds of movie time up to which the furthest picture track has handed its frames to
    // the muxer; unlimited when there is none.
    double picturesReach() const;
    // Writes one packet of `stream`, cutting a movie fragment first when one is due.
    bool write(AVPacket* packet, AVStream* stream);
    void setTrackFlags();
    void stopInputs(bool discard);
};

// ---------------------------------------------------------------------------------------------
// One input: its settings, its queue and its encoder thread.

struct AssetWriterInput::Impl {
    AssetWriter::Impl* writer = nullptr;
    Kind kind = Kind::video;
    MediaType mediaType = MediaType::video;
    VideoSettings video;
    AudioSettings audio;
    std::shared_ptr<const FormatDescription> source;

    std::optional<QString> title;
    bool enabled = true;
    QTransform transform;
    bool realTime = false;

    AVStream* stream = nullptr;
    ff::CodecContext encoder;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Item> queue;
    std::size_t capacity = 8;
    bool finished = false; // markAsFinished
    bool stop = false;     // cancel: leave without draining
    bool discard = false;
    std::thread worker;

    // Video conversion.
    ff::Scaler scaler;
    int scalerWidth = 0, scalerHeight = 0;
    AVPixelFormat scalerFormat = AV_PIX_FMT_NONE;
    ff::Frame frame;
    ff::Frame lent; // an NV12 buffer's own planes, lent to the encoder
    std::int64_t lastVideoPts = AV_NOPTS_VALUE;

    // Audio conversion.
    ff::Resampler resampler;
    std::optional<AudioFormat> resamplerInput;
    ff::AudioFifo fifo;
    std::int64_t samplesEncoded = 0; // output samples sent to the encoder since the session start
    std::vector<std::uint8_t> scratch;
    int scratchSamples = 0;
    MediaTime nextAudioTime; // where the sound written so far ends: the running sample count
    std::vector<std::uint8_t> silence;
    // AAC of finished sound in a file without pictures, encoded in pieces on every core.
    std::unique_ptr<detail::AacPieces> pieces;

    // Packets held back: their durations come from the next packet's time, and the last ones
    // may still be cut by the session's end.
    std::deque<ff::Packet> held;
    std::size_t holdBack = 1;
    std::int64_t lastDts = AV_NOPTS_VALUE;

    // Sound that comes in real time beside pictures is written no further than the pictures
    // reach: a session's end, set once the last picture is known, can then still cut what went
    // past it, however long before the end the pictures stopped.
    bool followsPictures = false;
    // A picture track: how far its delivered frames reach, in seconds of movie time.
    std::atomic<double> reach { -std::numeric_limits<double>::infinity() };
    // The writer is finishing or cancelled: only then does a finished input drain, so that a
    // session's end set after markAsFinished() still cuts what it holds.
    bool closing = false;

    bool ready() const { return !finished && !stop && queue.size() < capacity; }
    bool enqueue(Item item);
    void open();
    void run();
    void process(Item& item);
    void encodeVideo(const VideoItem& item);
    void encodeAudio(const AudioBuffer& buffer);
    void feedAudio(const std::uint8_t* data, int frames, const AudioFormat& format);
    void feedSilence(std::int64_t frames, const AudioFormat& format);
    void pumpAudio(bool flush);
    template <typename Convert>
    void convertInto(int capacity, Convert convert);
    void passThrough(const CompressedSample& sample);
    void sendFrame(AVFrame* f);
    void deliverPiece(ff::Packet packet);
    void deliver(ff::Packet packet);
    void drain();
    void writeHeld(bool all);
};

MediaType AssetWriterInput::mediaType() const { return impl_->mediaType; }

AssetWriterInput::AssetWriterInput(Kind kind, std::unique_ptr<Impl> impl)
    : kind_(kind)
    , impl_(std::move(impl))
{
}

AssetWriterInput::~AssetWriterInput()
{
    if (impl_ && impl_->worker.joinable()) {
        {
            std::lock_guard lock(impl_->mutex);
            impl_->stop = true;
            impl_->discard = true;
        }
        impl_->changed.notify_all();
        impl_->worker.join();
    }
}

void AssetWriterInput::setTitle(std::optional<QString> title) { impl_->title = std::move(title); }
void AssetWriterInput::setMarksOutputTrackAsEnabled(bool enabled) { impl_->enabled = enabled; }
void AssetWriterInput::setTransform(const QTransform& transform) { impl_->transform = transform; }
void AssetWriterInput::setExpectsMediaDataInRealTime(bool realTime) { impl_->realTime = realTime; }

bool AssetWriterInput::isReadyForMoreMediaData() const
{
    if (!impl_->writer->isWriting())
        return false;
    std::lock_guard lock(impl_->mutex);
    return impl_->ready();
}

bool AssetWriterInput::waitUntilReady(std::chrono::milliseconds timeout) const
{
    const auto deadline = timeout == std::chrono::milliseconds::max()
        ? std::chrono::steady_clock::time_point::max()
        : std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(impl_->mutex);
    while (true) {
        if (!impl_->writer->isWriting() || impl_->finished || impl_->stop)
            return false;
        if (impl_->ready())
            return true;
        // Short waits: the writer's state can change without this input's signal.
        impl_->changed.wait_for(lock, std::chrono::milliseconds(20));
        if (std::chrono::steady_clock::now() >= deadline)
            return impl_->ready() && impl_->writer->isWriting();
    }
}

bool AssetWriterInput::Impl::enqueue(Item item)
{
    if (!writer->isWriting() || !writer->start().isNumeric())
        return false;
    {
        std::lock_guard lock(mutex);
        if (!ready())
            return false;
        queue.push_back(std::move(item));
    }
    changed.notify_all();
    return true;
}

bool AssetWriterInput::append(std::shared_ptr<const image::PixelBuffer> buffer, const MediaTime& time)
{
    if (kind_ != Kind::video || !buffer || !time.isNumeric())
        return false;
    return impl_->enqueue(VideoItem { std::move(buffer), time });
}

bool AssetWriterInput::append(const AudioBuffer& buffer)
{
    if (kind_ != Kind::audio || !buffer.time.isNumeric() || buffer.format.sampleRate <= 0
        || buffer.format.channelCount <= 0 || buffer.frameCount() == 0)
        return false;
    return impl_->enqueue(buffer);
}

bool AssetWriterInput::append(const CompressedSample& sample)
{
    if (kind_ != Kind::passthrough)
        return false;
    return impl_->enqueue(sample);
}

void AssetWriterInput::markAsFinished()
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->finished = true;
    }
    impl_->changed.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Encoders.

void AssetWriterInput::Impl::open()
{
    AVFormatContext* oc = writer->output.get();
    stream = avformat_new_stream(oc, nullptr);
    if (!stream)
        throw std::bad_alloc();

    if (kind == Kind::video) {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            throw MediaError(MediaError::Code::cannotCreateFile, QStringLiteral("No H.264 encoder is available."));
        encoder.reset(avcodec_alloc_context3(codec));
        if (!encoder)
            throw std::bad_alloc();
        AVCodecContext* c = encoder.get();
        c->width = video.width;
        c->height = video.height;
        // x264 works on NV12 inside: NV12 buffers of the track's size go in without conversion.
        c->pix_fmt = AV_PIX_FMT_NV12;
        c->time_base = videoTimeBase;
        const double fps = video.expectedFrameRate > 0 ? video.expectedFrameRate : 30;
        c->framerate = av_d2q(fps, 100000);
        c->bit_rate = video.averageBitRate;
        c->gop_size = std::max(1, video.maxKeyFrameInterval);
        // No frame reordering: presentation order is decode order, so a movie starts at its
        // first frame without an edit list, which a fragmented movie cannot carry.
        c->max_b_frames = 0;
        c->color_range = AVCOL_RANGE_MPEG;
        if (video.bt709) {
            c->color_primaries = AVCOL_PRI_BT709;
            c->color_trc = AVCOL_TRC_BT709;
            c->colorspace = AVCOL_SPC_BT709;
        }
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // A live recording keeps the encoder on its own thread beside the capture; a file made
        // from finished material (an export) lets the encoder use every core.
        c->thread_count = realTime ? 1 : 0;
        ff::Dictionary options;
        const EncoderPreset preset = video.preset.value_or(realTime ? EncoderPreset::veryfast : EncoderPreset::faster);
        options.set("preset", presetName(preset));
        options.set("profile", "high");
        // Live, the encoder's look-ahead holds whole frames: at 2560 × 1600 the preset's ten
        // would keep about 100 MB. A few frames keep its rate control and most of its picture.
        if (realTime && (preset == EncoderPreset::veryfast || preset == EncoderPreset::faster))
            options.set("rc-lookahead", std::to_string(kLiveLookahead).c_str());
        if (!video.encoderOptions.empty())
            options.set("x264-params", video.encoderOptions);
        const int rc = avcodec_open2(c, codec, options.get());
        if (rc < 0)
            throw detail::error(MediaError::Code::cannotCreateFile, QStringLiteral("The video encoder can't be opened"), rc);
        avcodec_parameters_from_context(stream->codecpar, c);
        stream->time_base = videoTimeBase;
        stream->avg_frame_rate = c->framerate;
        frame = ff::makeFrame();
        frame->format = c->pix_fmt;
        frame->width = c->width;
        frame->height = c->height;
        frame->color_range = AVCOL_RANGE_MPEG;
        frame->colorspace = c->colorspace;
        // Its pixels are allocated with the first frame that needs converting: NV12 of the
        // track's size (a live take's every frame) never does, and a 2560 × 1600 track would
        // keep 6 MB for nothing.
        lent = ff::makeFrame();
        // Live frames come in bursts the encoder must absorb. Frames of finished material (an
        // export) wait in the pipeline that makes them: the encoder only needs the next one at
        // hand, and each frame queued here is a whole picture held.
        capacity = realTime ? std::size_t(liveVideoQueue) : 2;
        // About half a second of frames: what a session end set after the appends may still cut.
        // A fragmented movie, written live, holds back a quarter second, so that each fragment
        // is on disk soon after its time and a crash loses little.
        holdBack = std::size_t(std::clamp(fps / (writer->fragmented ? 4 : 2), 1.0, 60.0));
    } else if (kind == Kind::audio) {
        const bool pcm = audio.codec == AudioSettings::Codec::linearPCMFloat32;
        encoder = detail::openSoundEncoder(pcm, audio.sampleRate, audio.channelCount, audio.bitRate,
            (oc->oformat->flags & AVFMT_GLOBALHEADER) ? AV_CODEC_FLAG_GLOBAL_HEADER : 0,
            MediaError::Code::cannotCreateFile);
        AVCodecContext* c = encoder.get();
        avcodec_parameters_from_context(stream->codecpar, c);
        stream->time_base = c->time_base;
        // A sound file made from finished material (no picture beside the sound, nothing in real
        // time) is encoded in pieces side by side; a movie's sound keeps one encoder, which
        // keeps up with the picture's on its own thread.
        const bool pictures = std::any_of(writer->inputs.begin(), writer->inputs.end(),
                                          [](const auto& input) { return input->mediaType() == MediaType::video; });
        if (!pcm && !realTime && !pictures)
            pieces = std::make_unique<detail::AacPieces>(*c, aacPieceFrames,
                                                         int(platform::usableProcessors()));
        fifo.reset(av_audio_fifo_alloc(c->sample_fmt, audio.channelCount, 4096));
        frame = ff::makeFrame();
        if (!fifo)
            throw std::bad_alloc();
        capacity = 64;
        holdBack = writer->fragmented ? 12 : 24; // about half (a quarter) second of AAC, as for video
        followsPictures = realTime && pictures;
    } else {
        const AVCodecParameters* from = detail::parameters(*source);
        if (avcodec_parameters_copy(stream->codecpar, from) < 0)
            throw std::bad_alloc();
        stream->codecpar->codec_tag = 0;
        stream->time_base = source->data().timeBase;
        capacity = 64;
        holdBack = 1;
    }

    if (title)
        av_dict_set(&stream->metadata, "title", title->toUtf8().constData(), 0);
    stream->disposition = enabled ? AV_DISPOSITION_DEFAULT : 0;
    if (mediaType == MediaType::video && !transform.isIdentity()) {
        auto* matrix = reinterpret_cast<std::int32_t*>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
        if (!matrix)
            throw std::bad_alloc();
        auto fixed = [](double v) { return std::int32_t(std::lround(v * 65536.0)); };
        matrix[0] = fixed(transform.m11());
        matrix[1] = fixed(transform.m12());
        matrix[2] = 0;
        matrix[3] = fixed(transform.m21());
        matrix[4] = fixed(transform.m22());
        matrix[5] = 0;
        matrix[6] = fixed(transform.dx());
        matrix[7] = fixed(transform.dy());
        matrix[8] = 1 << 30;
    }
}

void AssetWriterInput::Impl::run()
{
    try {
        while (true) {
            Item item;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || finished || !queue.empty(); });
                if (stop)
                    break;
                if (queue.empty()) // finished and drained
                    break;
                item = std::move(queue.front());
                queue.pop_front();
            }
            changed.notify_all();
            process(item);
        }
        bool drainIt = false;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stop || closing; });
            drainIt = !discard;
            queue.clear();
        }
        if (drainIt && writer->isWriting())
            drain();
    } catch (const MediaError& e) {
        writer->fail(e);
    } catch (const std::exception& e) {
        writer->fail(MediaError(MediaError::Code::writeFailed, QString::fromUtf8(e.what())));
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
        queue.clear();
    }
    changed.notify_all();
}

void AssetWriterInput::Impl::process(Item& item)
{
    if (!writer->isWriting())
        return;
    if (auto* v = std::get_if<VideoItem>(&item))
        encodeVideo(*v);
    else if (auto* a = std::get_if<AudioBuffer>(&item))
        encodeAudio(*a);
    else
        passThrough(std::get<CompressedSample>(item));
}

void AssetWriterInput::Impl::encodeVideo(const VideoItem& item)
{
    const MediaTime start = writer->start();
    const MediaTime end = writer->end();
    if (item.time < start || (end.isNumeric() && item.time >= end))
        return;
    const std::int64_t pts = detail::toTimestamp(item.time - start, videoTimeBase);
    if (lastVideoPts != AV_NOPTS_VALUE && pts <= lastVideoPts)
        return; // not after the previous frame: a movie's frames only move forward
    const image::PixelBuffer& b = *item.buffer;
    const AVPixelFormat inFormat = b.format() == image::PixelFormat::BGRA ? AV_PIX_FMT_BGRA : AV_PIX_FMT_NV12;
    const int cs = video.bt709 ? SWS_CS_ITU709 : detail::swsColorspace(AVCOL_SPC_UNSPECIFIED, video.height);
    const bool sameNV12 = inFormat == AV_PIX_FMT_NV12 && b.width() == video.width && b.height() == video.height
        && (b.matrix() == image::YCbCrMatrix::Bt709) == (cs == SWS_CS_ITU709);
    if (sameNV12) {
        // The encoder takes NV12 of the track's size as it is: the buffer's planes go in
        // without a copy, held by the frame's reference until the encoder is done with them.
        AVFrame* f = lent.get();
        av_frame_unref(f);
        auto* hold = new std::shared_ptr<const image::PixelBuffer>(item.buffer);
        const std::size_t bytes = std::size_t(b.data(1) - b.data(0)) + b.bytesPerRow(1) * std::size_t(b.planeHeight(1));
        f->buf[0] = av_buffer_create(const_cast<std::uint8_t*>(b.data(0)), bytes, releasePixelBuffer, hold,
            AV_BUFFER_FLAG_READONLY);
        if (!f->buf[0]) {
            delete hold;
            throw std::bad_alloc();
        }
        f->data[0] = const_cast<std::uint8_t*>(b.data(0));
        f->data[1] = const_cast<std::uint8_t*>(b.data(1));
        f->linesize[0] = int(b.bytesPerRow(0));
        f->linesize[1] = int(b.bytesPerRow(1));
        f->format = AV_PIX_FMT_NV12;
        f->width = video.width;
        f->height = video.height;
        f->color_range = frame->color_range;
        f->colorspace = frame->colorspace;
        f->pts = pts;
        lastVideoPts = pts;
        sendFrame(f);
        av_frame_unref(f);
        return;
    }
    if (!frame->buf[0] ? av_frame_get_buffer(frame.get(), 0) < 0 : av_frame_make_writable(frame.get()) < 0)
        throw std::bad_alloc();
    if (!scaler || scalerWidth != b.width() || scalerHeight != b.height() || scalerFormat != inFormat) {
        const bool sameSize = b.width() == video.width && b.height() == video.height;
        scaler.reset(sws_getContext(b.width(), b.height(), inFormat, video.width, video.height, AV_PIX_FMT_NV12,
            sameSize ? SWS_POINT : SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!scaler)
            throw MediaError(MediaError::Code::writeFailed, QStringLiteral("The picture can't be converted for the video encoder."));
        const int inCs = inFormat == AV_PIX_FMT_NV12
            ? (b.matrix() == image::YCbCrMatrix::Bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601)
            : cs;
        sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(inCs), inFormat == AV_PIX_FMT_NV12 ? 0 : 1,
            sws_getCoefficients(cs), 0, 0, 1 << 16, 1 << 16);
        scalerWidth = b.width();
        scalerHeight = b.height();
        scalerFormat = inFormat;
    }
    const std::uint8_t* src[4] = { b.data(0), b.planeCount() > 1 ? b.data(1) : nullptr, nullptr, nullptr };
    const int srcStride[4] = { int(b.bytesPerRow(0)), b.planeCount() > 1 ? int(b.bytesPerRow(1)) : 0, 0, 0 };
    sws_scale(scaler.get(), src, srcStride, 0, b.height(), frame->data, frame->linesize);
    frame->pts = pts;
    lastVideoPts = pts;
    sendFrame(frame.get());
}

void AssetWriterInput::Impl::sendFrame(AVFrame* f)
{
    int rc = avcodec_send_frame(encoder.get(), f);
    if (rc < 0 && rc != AVERROR_EOF)
        throw detail::error(MediaError::Code::writeFailed, QStringLiteral("Encoding failed"), rc);
    while (true) {
        ff::Packet packet = ff::makePacket();
        rc = avcodec_receive_packet(encoder.get(), packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0)
            throw detail::error(MediaError::Code::writeFailed, QStringLiteral("Encoding failed"), rc);
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        deliver(std::move(packet));
    }
}

void AssetWriterInput::Impl::deliverPiece(ff::Packet packet)
{
    av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
    deliver(std::move(packet));
}

void AssetWriterInput::Impl::encodeAudio(const AudioBuffer& buffer)
{
    const AudioFormat& format = buffer.format;
    int frames = buffer.frameCount();
    // The track's time line starts at the session's start: silence before the first buffer,
    // the part of it before the start cut off. Later buffers are realigned past the slack.
    // Jitter within the slack is judged against the running count, not the previous buffer's
    // stamp, so that small gaps or overlaps written as they come never add up to a drift.
    const bool first = !nextAudioTime.isNumeric();
    const MediaTime expected = first ? writer->start() : nextAudioTime;
    const detail::SoundJoin join = detail::joinSound(expected, buffer.time, format.sampleRate, first ? 0.0 : audioSlack);
    feedSilence(join.silence, format);
    const int skip = int(std::min<std::int64_t>(frames, join.skip));
    frames -= skip;
    if (expected.isNumeric() && buffer.time.isNumeric())
        nextAudioTime = expected + MediaTime(join.silence + frames, format.sampleRate);
    else
        nextAudioTime = buffer.time + buffer.duration();
    if (frames > 0)
        feedAudio(buffer.bytes.data() + std::size_t(skip) * format.bytesPerFrame(), frames, format);
    pumpAudio(false);
}

// Silence of any length goes to the encoder a piece at a time, so a gap of hours never sits
// whole in memory.
void AssetWriterInput::Impl::feedSilence(std::int64_t frames, const AudioFormat& format)
{
    for (std::int64_t left = frames; left > 0;) {
        const int n = int(std::min<std::int64_t>(left, silencePieceFrames));
        feedAudio(nullptr, n, format);
        pumpAudio(false);
        left -= n;
    }
}

void AssetWriterInput::Impl::feedAudio(const std::uint8_t* data, int frames, const AudioFormat& format)
{
    if (frames <= 0)
        return;
    if (!data) {
        const std::size_t bytes = std::size_t(frames) * format.bytesPerFrame();
        if (silence.size() < bytes)
            silence.assign(bytes, 0);
        data = silence.data();
    }
    AVCodecContext* c = encoder.get();
    if (!resampler || resamplerInput != format) {
        AVChannelLayout in;
        av_channel_layout_default(&in, format.channelCount);
        resampler = detail::makeResampler(in, format.sampleFormat == SampleFormat::int16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT,
            format.sampleRate, c->ch_layout, c->sample_fmt, c->sample_rate);
        av_channel_layout_uninit(&in);
        resamplerInput = format;
    }
    const int outMax = swr_get_out_samples(resampler.get(), frames);
    if (outMax < 0)
        throw MediaError(MediaError::Code::writeFailed, QStringLiteral("The sound can't be converted."));
    convertInto(outMax, [&](std::uint8_t** planes) {
        const std::uint8_t* in[1] = { data };
        return swr_convert(resampler.get(), planes, outMax, in, frames);
    });
}

// Runs `convert` into a scratch buffer of `capacity` samples and moves what it made into the
// fifo. The scratch buffer grows to the largest buffer seen and is then reused.
template <typename Convert>
void AssetWriterInput::Impl::convertInto(int capacity, Convert convert)
{
    AVCodecContext* c = encoder.get();
    const int channels = c->ch_layout.nb_channels;
    if (capacity > scratchSamples) {
        const int bytes = av_samples_get_buffer_size(nullptr, channels, capacity, c->sample_fmt, 0);
        if (bytes < 0)
            throw std::bad_alloc();
        scratch.resize(std::size_t(bytes));
        scratchSamples = capacity;
    }
    std::uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
    av_samples_fill_arrays(planes, nullptr, scratch.data(), channels, scratchSamples, c->sample_fmt, 0);
    const int got = convert(planes);
    if (got < 0)
        throw detail::error(MediaError::Code::writeFailed, QStringLiteral("The sound can't be converted"), got);
    if (got > 0 && av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(planes), got) < got)
        throw std::bad_alloc();
}

void AssetWriterInput::Impl::pumpAudio(bool flush)
{
    AVCodecContext* c = encoder.get();
    const int frameSize = c->frame_size > 0 ? c->frame_size : 4096;
    while (av_audio_fifo_size(fifo.get()) >= frameSize || (flush && av_audio_fifo_size(fifo.get()) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(fifo.get()));
        AVFrame* f = frame.get();
        detail::prepareSoundFrame(f, *c, n);
        if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(f->data), n) < n)
            throw MediaError(MediaError::Code::writeFailed, QStringLiteral("The sound can't be queued."));
        f->pts = samplesEncoded;
        samplesEncoded += n;
        if (pieces)
            pieces->add(reinterpret_cast<const float* const*>(f->data), n,
                        [this](ff::Packet packet) { deliverPiece(std::move(packet)); });
        else
            sendFrame(f);
    }
}

void AssetWriterInput::Impl::passThrough(const CompressedSample& sample)
{
    const AVPacket* from = sample.data().packet.get();
    ff::Packet packet = ff::makePacket();
    if (av_packet_ref(packet.get(), from) < 0)
        throw std::bad_alloc();
    av_packet_rescale_ts(packet.get(), sample.data().timeBase, stream->time_base);
    const std::int64_t offset = detail::toTimestamp(writer->start(), stream->time_base);
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts -= offset;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts -= offset;
    else
        packet->dts = packet->pts;
    const MediaTime end = writer->end();
    if (end.isNumeric() && packet->pts != AV_NOPTS_VALUE
        && packet->pts >= detail::toTimestamp(end - writer->start(), stream->time_base))
        return;
    deliver(std::move(packet));
}

void AssetWriterInput::Impl::deliver(ff::Packet packet)
{
    packet->stream_index = stream->index;
    if (packet->dts == AV_NOPTS_VALUE)
        packet->dts = packet->pts;
    if (writer->fragmented && packet->pts != AV_NOPTS_VALUE && packet->pts < 0
        && packet->pts + std::max<std::int64_t>(packet->duration, 0) <= 0)
        return; // encoder priming before time zero: a fragmented movie has no edit list to hide it
    if (lastDts != AV_NOPTS_VALUE && packet->dts <= lastDts)
        return; // the muxer takes strictly rising decode times only
    lastDts = packet->dts;
    if (mediaType == MediaType::video && packet->pts != AV_NOPTS_VALUE) {
        // A frame reaches to its end: its own length, else (as an encoder leaves it) one frame.
        std::int64_t length = packet->duration;
        if (length <= 0 && kind == Kind::video)
            length = av_rescale_q(1, av_inv_q(encoder->framerate), stream->time_base);
        const double end = double(packet->pts + std::max<std::int64_t>(length, 0)) * av_q2d(stream->time_base);
        if (end > reach)
            reach = end;
    }
    held.push_back(std::move(packet));
    if (held.size() > holdBack)
        writeHeld(false);
}

// Writes held packets: all but the newest `holdBack`, or all when `all`. A packet's duration
// is the distance to the next one; the session's end cuts the last ones.
void AssetWriterInput::Impl::writeHeld(bool all)
{
    const MediaTime end = writer->end();
    const std::int64_t endTs = end.isNumeric() ? detail::toTimestamp(end - writer->start(), stream->time_base) : AV_NOPTS_VALUE;
    while (!held.empty() && (all || held.size() > holdBack)) {
        if (!all && followsPictures) {
            const AVPacket& next = *held.front();
            const std::int64_t length = std::max<std::int64_t>(next.duration, 0);
            if (next.pts != AV_NOPTS_VALUE
                && double(next.pts + length) * av_q2d(stream->time_base) > writer->picturesReach() + 1e-6)
                break; // past the pictures: held until they come, or cut by the session's end
        }
        ff::Packet packet = std::move(held.front());
        held.pop_front();
        if (!held.empty() && held.front()->dts > packet->dts && kind != Kind::audio)
            packet->duration = held.front()->dts - packet->dts;
        else if (held.empty() && kind == Kind::video) {
            if (endTs != AV_NOPTS_VALUE && endTs > packet->pts)
                packet->duration = endTs - packet->pts;
            else if (packet->duration <= 0)
                packet->duration = av_rescale_q(1, av_inv_q(encoder->framerate), stream->time_base);
        }
        if (all && endTs != AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE) {
            if (packet->pts >= endTs)
                continue;
            if (packet->pts + packet->duration > endTs)
                packet->duration = endTs - packet->pts;
        }
        if (!writer->write(packet.get(), stream))
            throw MediaError(MediaError::Code::writeFailed, QStringLiteral("Writing failed."));
    }
}

void AssetWriterInput::Impl::drain()
{
    if (kind == Kind::audio) {
        if (resampler) {
            // What the resampler still holds.
            const int pending = swr_get_out_samples(resampler.get(), 0);
            if (pending > 0)
                convertInto(pending, [&](std::uint8_t** planes) { return swr_convert(resampler.get(), planes, pending, nullptr, 0); });
        }
        // Samples past the session's end are not encoded.
        const MediaTime end = writer->end();
        if (end.isNumeric()) {
            const std::int64_t limit = detail::toTimestamp(end - writer->start(), encoder->time_base);
            const std::int64_t keep = std::max<std::int64_t>(0, limit - samplesEncoded);
            if (av_audio_fifo_size(fifo.get()) > keep)
                av_audio_fifo_drain(fifo.get(), int(av_audio_fifo_size(fifo.get()) - keep));
        }
        pumpAudio(true);
    }
    if (pieces)
        pieces->finish([this](ff::Packet packet) { deliverPiece(std::move(packet)); });
    else if (encoder)
        sendFrame(nullptr);
    writeHeld(true);
}

// ---------------------------------------------------------------------------------------------
// The writer.

void AssetWriter::Impl::fail(const MediaError& e)
{
    {
        std::lock_guard lock(stateMutex);
        if (status != Status::writing)
            return;
        status = Status::failed;
        error = e;
    }
    for (auto& input : inputs)
        input->impl_->changed.notify_all();
}

bool AssetWriter::Impl::write(AVPacket* packet, AVStream* stream)
{
    std::lock_guard lock(muxMutex);
    AVFormatContext* oc = output.get();
    if (fragmented && packet->dts != AV_NOPTS_VALUE) {
        const double t = double(packet->dts) * av_q2d(stream->time_base);
        if (t >= nextFragmentAt) {
            // Everything written so far becomes one complete fragment on disk.
            av_write_frame(oc, nullptr);
            avio_flush(oc->pb);
            const double interval = std::max(fragmentInterval.seconds(), 0.1);
            while (nextFragmentAt <= t)
                nextFragmentAt += interval;
        }
    }
    const int rc = av_write_frame(oc, packet);
    if (rc < 0) {
        fail(detail::error(MediaError::Code::writeFailed, QStringLiteral("Writing “%1” failed").arg(fileName(path)), rc));
        return false;
    }
    return true;
}

void AssetWriter::Impl::setTrackFlags()
{
    if (type != FileType::quickTimeMovie && type != FileType::mpeg4)
        return;
    std::vector<bool> enabled;
    for (const auto& input : inputs)
        enabled.push_back(input->impl_->enabled);
    std::string reason;
    if (!qt::setTrackEnabled(path, enabled, &reason))
        fail(MediaError(MediaError::Code::writeFailed,
            QStringLiteral("Writing “%1” failed (%2).").arg(fileName(path), QString::fromStdString(reason))));
}

double AssetWriter::Impl::picturesReach() const
{
    // The picture track that reaches furthest: one that stops (a camera unplugged) must not
    // hold the sound back in memory until the finish.
    double reach = -std::numeric_limits<double>::infinity();
    bool pictures = false;
    for (const auto& input : inputs) {
        const auto& in = *input->impl_;
        if (in.mediaType == MediaType::video) {
            pictures = true;
            reach = std::max(reach, in.reach.load());
        }
    }
    return pictures ? reach : std::numeric_limits<double>::infinity();
}

void AssetWriter::Impl::stopInputs(bool discard)
{
    for (auto& input : inputs) {
        auto& in = *input->impl_;
        {
            std::lock_guard lock(in.mutex);
            in.finished = true;
            in.closing = true;
            if (discard) {
                in.stop = true;
                in.discard = true;
            }
        }
        in.changed.notify_all();
    }
    for (auto& input : inputs)
        if (input->impl_->worker.joinable())
            input->impl_->worker.join();
}

AssetWriter::AssetWriter(QString path, FileType type)
    : path_(std::move(path))
    , type_(type)
    , impl_(std::make_unique<Impl>())
{
    detail::quietLogging();
    impl_->path = path_;
    impl_->type = type;
    const char* format = nullptr;
    switch (type) {
    case FileType::quickTimeMovie:
        format = "mov";
        break;
    case FileType::mpeg4:
        format = "mp4";
        break;
    case FileType::m4a:
        format = "ipod";
        break;
    case FileType::coreAudioFormat:
        format = "caf";
        break;
    }
    AVFormatContext* raw = nullptr;
    const QByteArray file = FileNames::encode(path_);
    const int rc = avformat_alloc_output_context2(&raw, nullptr, format, file.constData());
    if (rc < 0 || !raw)
        throw detail::error(MediaError::Code::cannotCreateFile, QStringLiteral("“%1” can't be written").arg(fileName(path_)), rc);
    impl_->output.reset(raw);
}

AssetWriter::~AssetWriter()
{
    if (impl_->finisher.joinable())
        impl_->finisher.join();
    // Dropped while writing: stop where we are and leave the file as a crash would.
    impl_->stopInputs(true);
    impl_->inputs.clear();
}

void AssetWriter::setMovieFragmentInterval(const MediaTime& interval, const MediaTime& initial)
{
    impl_->fragmentInterval = interval;
    impl_->initialFragmentInterval = initial;
}

void AssetWriter::setShouldOptimizeForNetworkUse(bool front) { impl_->front = front; }

void AssetWriter::setCreatesNewFileOnly(bool newOnly) { impl_->newFileOnly = newOnly; }

bool AssetWriter::canAddInput() const
{
    std::lock_guard lock(impl_->stateMutex);
    if (impl_->status != Status::unknown)
        return false;
    if (type_ == FileType::m4a || type_ == FileType::coreAudioFormat)
        return impl_->inputs.empty();
    return true;
}

AssetWriterInput& AssetWriter::addVideoInput(const VideoSettings& settings)
{
    if (!canAddInput() || type_ == FileType::m4a || type_ == FileType::coreAudioFormat)
        throw MediaError(MediaError::Code::invalidOperation, QStringLiteral("This file can't take a video track."));
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2)
        throw MediaError(MediaError::Code::invalidOperation, QStringLiteral("A video track needs an even, positive size."));
    auto impl = std::make_unique<AssetWriterInput::Impl>();
    impl->writer = impl_.get();
    impl->kind = AssetWriterInput::Kind::video;
    impl->mediaType = MediaType::video;
    impl->video = settings;
    impl_->inputs.push_back(std::unique_ptr<AssetWriterInput>(new AssetWriterInput(AssetWriterInput::Kind::video, std::move(impl))));
    return *impl_->inputs.back();
}

AssetWriterInput& AssetWriter::addAudioInput(const AudioSettings& settings)
{
    const bool pcm = settings.codec == AudioSettings::Codec::linearPCMFloat32;
    if (!canAddInput() || pcm != (type_ == FileType::coreAudioFormat))
        throw MediaError(MediaError::Code::invalidOperation, QStringLiteral("This file can't take such a sound track."));
    if (settings.sampleRate <= 0 || settings.channelCount <= 0 || settings.channelCount > 8)
        throw MediaError(MediaError::Code::invalidOperation, QStringLiteral("A sound track needs a sample rate and 1 to 8 channels."));
    auto impl = std::make_unique<AssetWriterInput::Impl>();
    impl->writer = impl_.get();
    impl->kind = AssetWriterInput::Kind::audio;
    impl->mediaType = MediaType::audio;
    impl->audio = settings;
    impl_->inputs.push_back(std::unique_ptr<AssetWriterInput>(new AssetWriterInput(AssetWriterInput::Kind::audio, std::move(impl))));
    return *impl_->inputs.back();
}

AssetWriterInput& AssetWriter::addPassthroughInput(MediaType mediaType, std::shared_ptr<const FormatDescription> format)
{
    if (!canAddInput() || !format || mediaType == MediaType::other || type_ == FileType::coreAudioFormat)
        throw MediaError(MediaError::Code::invalidOperation, QStringLiteral("This file can't take such a track."));
    auto impl = std::make_unique<AssetWriterInput::Impl>();
    impl->writer = impl_.get();
    impl->kind = AssetWriterInput::Kind::passthrough;
    impl->mediaType = mediaType;
    impl->source = std::move(format);
    impl_->inputs.push_back(std::unique_ptr<AssetWriterInput>(new AssetWriterInput(AssetWriterInput::Kind::passthrough, std::move(impl))));
    return *impl_->inputs.back();
}

bool AssetWriter::startWriting()
{
    Impl& w = *impl_;
    {
        std::lock_guard lock(w.stateMutex);
        if (w.status != Status::unknown)
            return false;
    }
    try {
        if (w.inputs.empty())
            throw MediaError(MediaError::Code::invalidOperation, QStringLiteral("The file has no tracks to write."));
        AVFormatContext* oc = w.output.get();
        w.fragmented = type_ == FileType::quickTimeMovie && w.fragmentInterval.isNumeric()
            && w.fragmentInterval > MediaTime::zero();
        for (auto& input : w.inputs)
            input->impl_->open();

        const QByteArray file = FileNames::encode(path_);
        if (w.newFileOnly) {
            // Made here, atomically, so a file that was there stays untouched; FFmpeg then
            // opens the empty file that is now ours.
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0)
                throw detail::error(MediaError::Code::cannotCreateFile, QStringLiteral("“%1” can't be created").arg(fileName(path_)), AVERROR(errno));
            ::close(fd);
        }
        int rc = avio_open(&oc->pb, file.constData(), AVIO_FLAG_WRITE);
        if (rc < 0)
            throw detail::error(MediaError::Code::cannotCreateFile, QStringLiteral("“%1” can't be created").arg(fileName(path_)), rc);

        ff::Dictionary options;
        if (type_ == FileType::quickTimeMovie || type_ == FileType::mpeg4 || type_ == FileType::m4a)
            options.set("movie_timescale", 600LL); // whole frames at 24, 25, 30 and 60 per second
        if (w.fragmented) {
            // Fragments are cut by us (frag_custom), each one complete on disk when cut. The
            // movie header is written before any sample, so it can't say where a track starts:
            // each track's first fragment says it (frag_discont), and no track is moved to zero.
            options.set("movflags", "frag_custom+empty_moov+default_base_moof+frag_discont");
            options.set("use_editlist", 0LL);
            options.set("avoid_negative_ts", "make_non_negative");
            const MediaTime first = w.initialFragmentInterval.isNumeric() && w.initialFragmentInterval > MediaTime::zero()
                ? w.initialFragmentInterval
                : w.fragmentInterval;
            w.nextFragmentAt = first.seconds();
        } else if (w.front && (type_ == FileType::mpeg4 || type_ == FileType::m4a)) {
            options.set("movflags", "faststart");
        }
        rc = avformat_write_header(oc, options.get());
        if (rc < 0)
            throw detail::error(MediaError::Code::cannotCreateFile, QStringLiteral("“%1” can't be written").arg(fileName(path_)), rc);
        if (w.fragmented) {
            avio_flush(oc->pb);
            std::vector<bool> enabled;
            for (auto& input : w.inputs)
                enabled.push_back(input->impl_->enabled);
            std::string reason;
            qt::setTrackEnabled(path_, enabled, &reason);
        }
    } catch (const MediaError& e) {
        std::lock_guard lock(w.stateMutex);
        w.status = Status::failed;
        w.error = e;
        if (w.output->pb)
            avio_closep(&w.output->pb);
        return false;
    }
    {
        std::lock_guard lock(w.stateMutex);
        w.status = Status::writing;
    }
    for (auto& input : w.inputs) {
        auto* in = input->impl_.get();
        in->worker = std::thread([in] { in->run(); });
    }
    return true;
}

void AssetWriter::startSession(const MediaTime& sourceTime)
{
    std::lock_guard lock(impl_->stateMutex);
    if (!impl_->sessionStart.isNumeric())
        impl_->sessionStart = sourceTime;
}

void AssetWriter::endSession(const MediaTime& sourceTime)
{
    std::lock_guard lock(impl_->stateMutex);
    impl_->sessionEnd = sourceTime;
}

void AssetWriter::finishWriting(std::function<void()> completion)
{
    Impl& w = *impl_;
    {
        std::lock_guard lock(w.stateMutex);
        if (w.finishing || w.status == Status::unknown || w.status == Status::cancelled || w.status == Status::completed) {
            if (w.status == Status::unknown && !w.finishing) {
                w.status = Status::failed;
                w.error = MediaError(MediaError::Code::invalidOperation, QStringLiteral("Writing never started."));
            }
            if (completion)
                std::thread(std::move(completion)).detach();
            return;
        }
        w.finishing = true;
    }
    w.finisher = std::thread([this, completion = std::move(completion)] {
        Impl& w = *impl_;
        w.stopInputs(false);
        AVFormatContext* oc = w.output.get();
        if (w.isWriting()) {
            int rc = 0;
            {
                std::lock_guard lock(w.muxMutex);
                rc = av_write_trailer(oc);
                if (oc->pb)
                    avio_closep(&oc->pb);
            }
            if (rc < 0)
                w.fail(detail::error(MediaError::Code::writeFailed, QStringLiteral("Finishing “%1” failed").arg(fileName(w.path)), rc));
            else
                w.setTrackFlags();
            std::lock_guard lock(w.stateMutex);
            if (w.status == Status::writing)
                w.status = Status::completed;
        } else {
            std::lock_guard lock(w.muxMutex);
            if (oc->pb)
                avio_closep(&oc->pb);
        }
        if (completion)
            completion();
    });
}

bool AssetWriter::finishWriting()
{
    std::promise<void> done;
    auto future = done.get_future();
    finishWriting([&done] { done.set_value(); });
    future.wait();
    return status() == Status::completed;
}

void AssetWriter::cancelWriting()
{
    Impl& w = *impl_;
    if (w.finisher.joinable())
        w.finisher.join();
    {
        std::lock_guard lock(w.stateMutex);
        if (w.status == Status::completed || w.status == Status::cancelled)
            return;
        w.status = Status::cancelled;
    }
    w.stopInputs(true);
    {
        std::lock_guard lock(w.muxMutex);
        if (w.output->pb)
            avio_closep(&w.output->pb);
    }
    ::unlink(FileNames::encode(path_).constData());
}

AssetWriter::Status AssetWriter::status() const
{
    std::lock_guard lock(impl_->stateMutex);
    return impl_->status;
}

std::optional<MediaError> AssetWriter::error() const
{
    std::lock_guard lock(impl_->stateMutex);
    return impl_->error;
}

} // namespace kestrine::platform::media
