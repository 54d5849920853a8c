#include "platform/media/AssetReader.h"

#include "platform/image/PixelBufferPool.h"
#include "platform/media/MediaInternal.h"
#include "platform/media/StreamSource.h"

#include <algorithm>
#include <cmath>

namespace kestrine::platform::media {

using detail::decodeError;
using detail::decodeNext;
using detail::frameTime;
using detail::openDecoder;
using detail::StreamSource;

namespace {

// Decoded sound whose time stamps stray from the running sample count by more than this is
// realigned (silence in a gap, the overlap dropped).
constexpr double audioSlack = 0.020;
constexpr int audioChunk = 4096; // frames handed out per buffer

MediaTime rangeEnd(const MediaTimeRange& r)
{
    return r.duration.isNumeric() ? r.end() : MediaTime::positiveInfinity();
}

} // namespace

// ---------------------------------------------------------------------------------------------

AssetReaderOutput::AssetReaderOutput(AssetReader& reader)
    : reader_(reader)
{
}

AssetReaderOutput::~AssetReaderOutput() = default;

void AssetReaderOutput::finished()
{
    if (!done_) {
        done_ = true;
        reader_.outputFinished();
    }
}

bool AssetReaderOutput::active() const
{
    return !done_ && reader_.status() == AssetReader::Status::reading;
}

// ---------------------------------------------------------------------------------------------
// Video.

struct AssetReaderVideoOutput::Impl {
    Track track;
    MediaTimeRange range;
    std::unique_ptr<StreamSource> source;
    ff::CodecContext decoder;
    ff::Frame frame = ff::makeFrame();
    ff::Packet packet = ff::makePacket();
    bool inputDone = false;
    MediaTime nominal;
    std::unique_ptr<image::PixelBufferPool> pool;
    ff::Scaler scaler;
    int scalerKey[4] = { -1, -1, -1, -1 };

    void start(const Asset& asset)
    {
        source = std::make_unique<StreamSource>(asset, track);
        decoder = openDecoder(track, source->stream(), 0);
        if (range.start > track.timeRange.start)
            source->seek(range.start);
        const AVRational rate = source->stream()->avg_frame_rate;
        nominal = rate.num > 0 && rate.den > 0 ? MediaTime(rate.den, rate.num) : frameDuration;
    }

    std::shared_ptr<image::PixelBuffer> convert(const AVFrame* f)
    {
        const int w = f->width, h = f->height;
        if (!pool || pool->width() != w || pool->height() != h)
            pool = std::make_unique<image::PixelBufferPool>(image::PixelFormat::BGRA, w, h);
        const int key[4] = { w, h, f->format, int(f->colorspace) * 2 + (f->color_range == AVCOL_RANGE_JPEG) };
        if (!scaler || !std::equal(key, key + 4, scalerKey)) {
            scaler.reset(sws_getContext(w, h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!scaler)
                throw MediaError(MediaError::Code::decodeFailed, QStringLiteral("The picture can't be converted."));
            const int cs = detail::swsColorspace(f->colorspace, h);
            sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(cs), f->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                sws_getCoefficients(cs), 1, 0, 1 << 16, 1 << 16);
            std::copy(key, key + 4, scalerKey);
        }
        auto buffer = pool->take();
        std::uint8_t* dst[4] = { buffer->mutableData(0), nullptr, nullptr, nullptr };
        const int dstStride[4] = { int(buffer->bytesPerRow(0)), 0, 0, 0 };
        sws_scale(scaler.get(), f->data, f->linesize, 0, h, dst, dstStride);
        return buffer;
    }
};

AssetReaderVideoOutput::AssetReaderVideoOutput(AssetReader& reader, Track track)
    : AssetReaderOutput(reader)
    , impl_(std::make_unique<Impl>())
{
    impl_->track = std::move(track);
}

AssetReaderVideoOutput::~AssetReaderVideoOutput() = default;

void AssetReaderVideoOutput::start()
{
    impl_->range = reader_.timeRange();
    impl_->start(*reader_.asset());
}

std::optional<VideoFrame> AssetReaderVideoOutput::copyNext()
{
    std::optional<VideoFrame> out;
    if (!active())
        return out;
    const bool ok = guarded([&] {
        Impl& d = *impl_;
        const MediaTime end = rangeEnd(d.range);
        while (decodeNext(d.decoder.get(), *d.source, d.packet.get(), d.frame.get(), d.inputDone)) {
            const MediaTime t = frameTime(d.frame.get(), d.source->stream());
            MediaTime duration = detail::toMediaTime(d.frame->pkt_duration, d.source->stream()->time_base);
            if (!duration.isNumeric() || duration <= MediaTime::zero())
                duration = d.nominal;
            if (!t.isNumeric() || t + duration <= d.range.start) {
                av_frame_unref(d.frame.get());
                continue;
            }
            if (t >= end)
                break;
            out = VideoFrame { d.convert(d.frame.get()), t, duration };
            av_frame_unref(d.frame.get());
            return;
        }
    });
    if (ok && !out)
        finished();
    return out;
}

// ---------------------------------------------------------------------------------------------
// Audio.

namespace {

// One track's sound, decoded and converted, as samples at positions counted in output frames
// from the range's start.
class AudioSource {
public:
    AudioSource(const Asset& asset, const Track& track, const AudioFormat& format, const MediaTimeRange& range)
        : source_(asset, track)
        , format_(format)
        , start_(range.start)
    {
        decoder_ = openDecoder(track, source_.stream(), 1);
        if (range.duration.isNumeric())
            endPosition_ = std::llround(range.duration.seconds() * format.sampleRate);
        // A little before the start, so the decoder has its lead-in when the range begins.
        if (range.start > track.timeRange.start)
            source_.seek(range.start - MediaTime(1, 5));
    }

    bool hasPosition() const { return started_; }
    std::int64_t begin() const { return bufferStart_; }
    std::int64_t end() const { return bufferStart_ + std::int64_t((samples_.size() - read_) / channels()); }
    bool atEnd() const { return eof_; }
    const float* at(std::int64_t position) const { return samples_.data() + read_ + std::size_t(position - bufferStart_) * channels(); }

    // Decodes until samples reach `position` or the sound ends.
    void fill(std::int64_t position)
    {
        while (!eof_ && (!started_ || end() < position))
            decodeOne();
    }

    // Forgets the samples before `position`.
    void drop(std::int64_t position)
    {
        if (!started_ || position <= bufferStart_)
            return;
        const std::int64_t n = std::min(position, end()) - bufferStart_;
        read_ += std::size_t(n) * channels();
        bufferStart_ += n;
        if (read_ > 65536 && read_ * 2 > samples_.size()) {
            samples_.erase(samples_.begin(), samples_.begin() + std::ptrdiff_t(read_));
            read_ = 0;
        }
        if (position > bufferStart_ && eof_)
            bufferStart_ = position;
    }

private:
    int channels() const { return format_.channelCount; }

    void decodeOne()
    {
        if (!decodeNext(decoder_.get(), source_, packet_.get(), frame_.get(), inputDone_)) {
            if (resampler_)
                convert(nullptr, 0);
            eof_ = true;
            return;
        }
        const MediaTime t = frameTime(frame_.get(), source_.stream());
        if (t.isNumeric()) {
            const std::int64_t p = std::llround((t - start_).seconds() * format_.sampleRate);
            const std::int64_t slack = std::llround(audioSlack * format_.sampleRate);
            if (!started_) {
                started_ = true;
                bufferStart_ = next_ = p;
            } else if (p - next_ > slack) {
                samples_.resize(samples_.size() + std::size_t(p - next_) * channels(), 0.0f);
                next_ = p;
            } else if (next_ - p > slack) {
                skip_ = next_ - p;
            }
        } else if (!started_) {
            started_ = true;
            bufferStart_ = next_ = 0;
        }
        AVFrame* f = frame_.get();
        const int key[3] = { f->format, f->sample_rate, f->ch_layout.nb_channels };
        if (!resampler_ || !std::equal(key, key + 3, resamplerKey_)) {
            AVChannelLayout out;
            av_channel_layout_default(&out, format_.channelCount);
            resampler_ = detail::makeResampler(f->ch_layout, AVSampleFormat(f->format), f->sample_rate, out, AV_SAMPLE_FMT_FLT,
                format_.sampleRate);
            av_channel_layout_uninit(&out);
            std::copy(key, key + 3, resamplerKey_);
        }
        convert(const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
        av_frame_unref(f);
    }

    void convert(const std::uint8_t** in, int frames)
    {
        const int room = swr_get_out_samples(resampler_.get(), frames);
        if (room <= 0)
            return;
        const std::size_t at = samples_.size();
        samples_.resize(at + std::size_t(room) * channels());
        std::uint8_t* out[1] = { reinterpret_cast<std::uint8_t*>(samples_.data() + at) };
        int got = swr_convert(resampler_.get(), out, room, in, frames);
        if (got < 0)
            throw decodeError(QStringLiteral("The sound can't be converted"), got);
        samples_.resize(at + std::size_t(got) * channels());
        // Realignment after an overlap: the first samples of this buffer repeat old time.
        if (skip_ > 0) {
            const std::int64_t n = std::min<std::int64_t>(skip_, got);
            samples_.erase(samples_.begin() + std::ptrdiff_t(at), samples_.begin() + std::ptrdiff_t(at + std::size_t(n) * channels()));
            skip_ -= n;
            got -= int(n);
        }
        next_ += got;
        // Samples before the range's start are not wanted.
        if (bufferStart_ < 0)
            drop(0);
        if (next_ >= endPosition_) {
            const std::int64_t extra = end() - std::max(endPosition_, bufferStart_);
            if (extra > 0)
                samples_.resize(samples_.size() - std::size_t(extra) * channels());
            eof_ = true;
        }
    }

    StreamSource source_;
    ff::CodecContext decoder_;
    ff::Resampler resampler_;
    int resamplerKey_[3] = { -1, -1, -1 };
    ff::Frame frame_ = ff::makeFrame();
    ff::Packet packet_ = ff::makePacket();
    AudioFormat format_;
    MediaTime start_;
    std::int64_t endPosition_ = std::numeric_limits<std::int64_t>::max();
    bool inputDone_ = false;
    bool eof_ = false;
    bool started_ = false;
    std::int64_t next_ = 0;   // position of the next converted sample
    std::int64_t skip_ = 0;   // converted samples still to drop (an overlap)
    std::vector<float> samples_; // interleaved; samples_[read_] is at bufferStart_
    std::size_t read_ = 0;
    std::int64_t bufferStart_ = 0;
};

} // namespace

struct AssetReaderAudioOutput::Impl {
    std::vector<Track> tracks;
    AudioFormat format;
    bool mix = false;
    MediaTimeRange range;
    std::vector<std::unique_ptr<AudioSource>> sources;
    std::int64_t cursor = 0; // the mix's next output position
    std::int64_t endPosition = std::numeric_limits<std::int64_t>::max();

    bool nextSingle(AudioBuffer& out)
    {
        AudioSource& s = *sources.front();
        s.fill(s.hasPosition() ? s.begin() + audioChunk : 0);
        s.fill(s.begin() + audioChunk);
        const std::int64_t n = std::min<std::int64_t>(audioChunk, s.end() - s.begin());
        if (n <= 0)
            return false;
        write(out, s.begin(), int(n), [&](float* dst) { std::copy(s.at(s.begin()), s.at(s.begin() + n), dst); });
        s.drop(s.begin() + n);
        return true;
    }

    bool nextMix(AudioBuffer& out)
    {
        std::int64_t n = std::min<std::int64_t>(audioChunk, endPosition - cursor);
        if (n <= 0)
            return false;
        std::int64_t last = 0;
        bool open = false;
        for (auto& s : sources) {
            s->fill(cursor + n);
            if (!s->atEnd())
                open = true;
            else if (s->hasPosition())
                last = std::max(last, s->end());
        }
        if (!open)
            n = std::min(n, last - cursor);
        if (n <= 0)
            return false;
        write(out, cursor, int(n), [&](float* dst) {
            std::fill(dst, dst + n * format.channelCount, 0.0f);
            for (auto& s : sources) {
                if (!s->hasPosition())
                    continue;
                const std::int64_t from = std::max(cursor, s->begin());
                const std::int64_t to = std::min(cursor + n, s->end());
                if (from >= to)
                    continue;
                const float* src = s->at(from);
                float* d = dst + (from - cursor) * format.channelCount;
                const std::size_t count = std::size_t(to - from) * format.channelCount;
                for (std::size_t i = 0; i < count; ++i)
                    d[i] += src[i];
            }
        });
        cursor += n;
        for (auto& s : sources)
            s->drop(cursor);
        return true;
    }

    template <typename Fill>
    void write(AudioBuffer& out, std::int64_t position, int frames, Fill fill)
    {
        out.format = format;
        out.time = range.start + MediaTime(position, format.sampleRate);
        out.bytes.resize(std::size_t(frames) * format.bytesPerFrame());
        fill(out.floats());
    }
};

AssetReaderAudioOutput::AssetReaderAudioOutput(AssetReader& reader, std::vector<Track> tracks, AudioFormat format, bool mix)
    : AssetReaderOutput(reader)
    , impl_(std::make_unique<Impl>())
{
    impl_->tracks = std::move(tracks);
    impl_->format = format;
    impl_->format.sampleFormat = SampleFormat::float32;
    impl_->mix = mix;
}

AssetReaderAudioOutput::~AssetReaderAudioOutput() = default;

void AssetReaderAudioOutput::start()
{
    Impl& d = *impl_;
    d.range = reader_.timeRange();
    if (d.range.duration.isNumeric())
        d.endPosition = std::llround(d.range.duration.seconds() * d.format.sampleRate);
    for (const Track& t : d.tracks)
        d.sources.push_back(std::make_unique<AudioSource>(*reader_.asset(), t, d.format, d.range));
}

bool AssetReaderAudioOutput::copyNext(AudioBuffer& buffer)
{
    if (!active())
        return false;
    bool got = false;
    const bool ok = guarded([&] { got = impl_->mix ? impl_->nextMix(buffer) : impl_->nextSingle(buffer); });
    if (ok && !got)
        finished();
    return got;
}

// ---------------------------------------------------------------------------------------------
// Pass-through.

struct AssetReaderPassthroughOutput::Impl {
    Track track;
    MediaTimeRange range;
    std::unique_ptr<StreamSource> source;
};

AssetReaderPassthroughOutput::AssetReaderPassthroughOutput(AssetReader& reader, Track track)
    : AssetReaderOutput(reader)
    , impl_(std::make_unique<Impl>())
{
    impl_->track = std::move(track);
}

AssetReaderPassthroughOutput::~AssetReaderPassthroughOutput() = default;

void AssetReaderPassthroughOutput::start()
{
    impl_->range = reader_.timeRange();
    impl_->source = std::make_unique<StreamSource>(*reader_.asset(), impl_->track);
    if (impl_->range.start > impl_->track.timeRange.start)
        impl_->source->seek(impl_->range.start);
}

std::optional<CompressedSample> AssetReaderPassthroughOutput::copyNext()
{
    std::optional<CompressedSample> out;
    if (!active())
        return out;
    const bool ok = guarded([&] {
        auto data = std::make_shared<CompressedSample::Data>();
        data->packet = ff::makePacket();
        data->timeBase = impl_->source->stream()->time_base;
        if (!impl_->source->next(data->packet.get()))
            return;
        const MediaTime t = detail::toMediaTime(data->packet->pts, data->timeBase);
        if (t.isNumeric() && t >= rangeEnd(impl_->range))
            return;
        out = CompressedSample(std::move(data));
    });
    if (ok && !out)
        finished();
    return out;
}

// ---------------------------------------------------------------------------------------------
// The reader.

AssetReader::AssetReader(std::shared_ptr<const Asset> asset)
    : asset_(std::move(asset))
{
    range_ = MediaTimeRange(MediaTime::zero(), asset_->duration());
}

AssetReader::~AssetReader() = default;

void AssetReader::setTimeRange(const MediaTimeRange& range) { range_ = range; }

void AssetReader::checkAddable(const Track& track, MediaType type) const
{
    {
        std::lock_guard lock(mutex_);
        if (status_ != Status::unknown)
            throw MediaError(MediaError::Code::invalidOperation, QStringLiteral("Reading has already started."));
    }
    const auto own = asset_->track(track.trackID);
    if (!own || own->mediaType != type || own->streamIndex != track.streamIndex)
        throw MediaError(MediaError::Code::noSuchTrack,
            type == MediaType::video ? QStringLiteral("The movie has no such video track.") : QStringLiteral("The file has no such sound track."));
}

AssetReaderVideoOutput& AssetReader::addVideoOutput(const Track& track)
{
    checkAddable(track, MediaType::video);
    outputs_.push_back(std::unique_ptr<AssetReaderOutput>(new AssetReaderVideoOutput(*this, track)));
    return static_cast<AssetReaderVideoOutput&>(*outputs_.back());
}

AssetReaderAudioOutput& AssetReader::addAudioOutput(const Track& track, AudioFormat format)
{
    return addAudioMixOutput({ track }, format);
}

AssetReaderAudioOutput& AssetReader::addAudioMixOutput(const std::vector<Track>& tracks, AudioFormat format)
{
    if (tracks.empty())
        throw MediaError(MediaError::Code::noSuchTrack, QStringLiteral("No sound track was given."));
    if (format.sampleRate <= 0 || format.channelCount <= 0 || format.channelCount > 8)
        throw MediaError(MediaError::Code::invalidOperation, QStringLiteral("The sound format is not one that can be read."));
    for (const Track& t : tracks)
        checkAddable(t, MediaType::audio);
    const bool mix = tracks.size() > 1;
    outputs_.push_back(std::unique_ptr<AssetReaderOutput>(new AssetReaderAudioOutput(*this, tracks, format, mix)));
    return static_cast<AssetReaderAudioOutput&>(*outputs_.back());
}

AssetReaderPassthroughOutput& AssetReader::addPassthroughOutput(const Track& track)
{
    checkAddable(track, track.mediaType);
    outputs_.push_back(std::unique_ptr<AssetReaderOutput>(new AssetReaderPassthroughOutput(*this, track)));
    return static_cast<AssetReaderPassthroughOutput&>(*outputs_.back());
}

bool AssetReader::startReading()
{
    {
        std::lock_guard lock(mutex_);
        if (status_ != Status::unknown)
            return false;
        status_ = Status::reading;
    }
    if (!range_.isValid()) {
        fail(MediaError(MediaError::Code::invalidOperation, QStringLiteral("The time range to read is not valid.")));
        return false;
    }
    for (auto& output : outputs_)
        if (!output->guarded([&] { output->start(); }))
            return false;
    if (outputs_.empty()) {
        std::lock_guard lock(mutex_);
        status_ = Status::completed;
    }
    return true;
}

void AssetReader::cancelReading()
{
    std::lock_guard lock(mutex_);
    if (status_ == Status::unknown || status_ == Status::reading)
        status_ = Status::cancelled;
}

AssetReader::Status AssetReader::status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<MediaError> AssetReader::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

void AssetReader::fail(const MediaError& e)
{
    std::lock_guard lock(mutex_);
    if (status_ == Status::reading || status_ == Status::unknown) {
        status_ = Status::failed;
        error_ = e;
    }
}

void AssetReader::outputFinished()
{
    std::lock_guard lock(mutex_);
    if (++outputsDone_ == int(outputs_.size()) && status_ == Status::reading)
        status_ = Status::completed;
}

} // namespace kestrine::platform::media
