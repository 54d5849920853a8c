/*
 * Pulls samples out of an asset one piece at a time. The reader holds the outputs, the time range
 * and a status kept under one mutex; startReading() opens the outputs in turn, and from then on
 * the caller's copyNext() calls drive the work. An output reads a file through its own source, or
 * takes finished pieces from a FramePipeline or MixedAudio. The opening and reading steps run
 * inside guarded(), which turns a MediaError into the failed status. An output that runs dry
 * reports it once, and the last such report completes the reading.
 */
#include "platform/media/AssetReader.h"

#include "platform/image/PixelBufferPool.h"
#include "platform/media/MediaInternal.h"
#include "platform/media/StreamSource.h"
#include "platform/media/detail/AudioSource.h"
#include "platform/media/detail/FramePipeline.h"
#include "platform/media/detail/MixedAudio.h"

#include <algorithm>
#include <cmath>

namespace kestrine::platform::media {

using detail::decodeError;
using detail::decodeNext;
using detail::frameTime;
using detail::openDecoder;
using detail::StreamSource;
using detail::AudioSource;

namespace {

// At 48 kHz this is about 85 ms; the last buffer of a reading may hold fewer.
constexpr int audioChunk = 4096; // frames handed out per buffer

// A range without a numeric duration ends at infinity, so a test like t >= end doesn't stop the
// reading and it runs until the source has no more.
MediaTime rangeEnd(const MediaTimeRange& r)
{
    return r.duration.isNumeric() ? r.end() : MediaTime::positiveInfinity();
}

// The file of a reader's asset, or none for a composition.
const FileAsset* fileOf(const AssetReader& reader) { return dynamic_cast<const FileAsset*>(reader.asset().get()); }

// A video composition that shows one track as it is, at the frame rate of its first media.
std::shared_ptr<const VideoComposition> trackComposition(const Asset& asset, const Track& track)
{
    auto vc = std::make_shared<VideoComposition>();
    vc->renderSize = QSize(int(std::lround(track.naturalSize.width())), int(std::lround(track.naturalSize.height())));
    const float rate = track.nominalFrameRate;
    // A rate within 0.01 of a whole number becomes an exact fraction: 25 gives 1/25 s. 29.97 is
    // 0.03 away from 30, so it is turned into ticks of 1/90000 s, about 3003 of them. Without a
    // known rate the default frame duration is used.
    const long whole = std::lround(rate);
    vc->frameDuration = rate > 0 && std::fabs(rate - float(whole)) < 0.01f ? MediaTime(1, std::int32_t(whole))
        : rate > 0                                                         ? MediaTime::fromSeconds(1.0 / rate, 90000)
                                                                           : frameDuration;
    auto instruction = std::make_shared<VideoCompositionInstruction>();
    // The single instruction runs from zero to the asset's end, whatever part is read, so the
    // reading range needs no matching here.
    instruction->timeRange = MediaTimeRange(MediaTime::zero(), asset.duration());
    instruction->requiredSourceTrackIDs = { track.trackID };
    instruction->passthroughTrackID = track.trackID;
    vc->instructions = { instruction };
    return vc;
}

// The end of a reading that runs on where its range has no end: the asset's end.
MediaTime readingEnd(const AssetReader& reader)
{
    // Unlike rangeEnd(), an open range gets the asset's own duration, since the length of the
    // mixed sound in frames is worked out from this time.
    const MediaTimeRange r = reader.timeRange();
    return r.duration.isNumeric() ? r.end() : reader.asset()->duration();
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
    // The reader counts these reports to know when it is complete, so one output must not be
    // counted twice.
    if (!done_) {
        done_ = true;
        reader_.outputFinished();
    }
}

bool AssetReaderOutput::active() const
{
    // The status is asked for on every call, which is how an output notices a cancel or another
    // output's failure: its next copyNext() returns nothing.
    return !done_ && reader_.status() == AssetReader::Status::reading;
}

// ---------------------------------------------------------------------------------------------
// Video.

struct AssetReaderVideoOutput::Impl {
    Track track;
    MediaTimeRange range;
    std::unique_ptr<detail::FramePipeline> pipeline; // a composition's track
    std::unique_ptr<StreamSource> source;
    ff::CodecContext decoder;
    ff::Frame frame = ff::makeFrame();
    ff::Packet packet = ff::makePacket();
    bool inputDone = false;
    MediaTime nominal;
    std::unique_ptr<image::PixelBufferPool> pool;
    ff::Scaler scaler;
    int scalerKey[4] = { -1, -1, -1, -1 };

    void start(const FileAsset& asset)
    {
        source = std::make_unique<StreamSource>(asset, track);
        decoder = openDecoder(track, source->stream(), 0);
        // Seeking is needed only when the range begins inside the track; otherwise the source is
        // read from its beginning.
        if (range.start > track.timeRange.start)
            source->seek(range.start);
        // A frame lasts the inverse of the rate, so numerator and denominator swap: 30000/1001
        // frames per second gives 1001/30000 s. copyNext() falls back on this for frames without a
        // usable duration.
        const AVRational rate = source->stream()->avg_frame_rate;
        nominal = rate.num > 0 && rate.den > 0 ? MediaTime(rate.den, rate.num) : frameDuration;
    }

    std::shared_ptr<image::PixelBuffer> convert(const AVFrame* f)
    {
        const int w = f->width, h = f->height;
        // Pool and scaler are kept from frame to frame and remade only when the stream changes its
        // size, pixel format or colour description midway.
        if (!pool || pool->width() != w || pool->height() != h)
            pool = std::make_unique<image::PixelBufferPool>(image::PixelFormat::BGRA, w, h);
        // The last entry packs two values into one: the colour space doubled, plus 1 for full
        // range. Colour space 1 gives 2 for limited range and 3 for full range. The initial key of
        // -1s matches no real frame.
        const int key[4] = { w, h, f->format, int(f->colorspace) * 2 + (f->color_range == AVCOL_RANGE_JPEG) };
        if (!scaler || !std::equal(key, key + 4, scalerKey)) {
            scaler.reset(sws_getContext(w, h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!scaler)
                throw MediaError(MediaError::Code::decodeFailed, QStringLiteral("The picture can't be converted."));
            const int cs = detail::swsColorspace(f->colorspace, h);
            // The source range follows the frame, while BGRA is written in full range. The
            // remaining arguments are neutral: brightness 0, and contrast and saturation of 1.0 in
            // 16.16 fixed point.
            sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(cs), f->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                sws_getCoefficients(cs), 1, 0, 1 << 16, 1 << 16);
            // Stored only after the scaler has been set up. When creating it fails, the scaler is
            // empty and the next frame tries again.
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

// Defined in this file because unique_ptr can destroy Impl only where its type is complete.
AssetReaderVideoOutput::~AssetReaderVideoOutput() = default;

void AssetReaderVideoOutput::start()
{
    impl_->range = reader_.timeRange();
    // A file is decoded directly. Any other asset goes through a pipeline showing just this track;
    // copyNext() tells the two apart by whether the pipeline exists.
    if (const FileAsset* file = fileOf(reader_)) {
        impl_->start(*file);
        return;
    }
    impl_->pipeline = std::make_unique<detail::FramePipeline>(reader_.asset(), trackComposition(*reader_.asset(), impl_->track),
        impl_->range.start, readingEnd(reader_), detail::FramePipeline::Options {});
}

std::optional<VideoFrame> AssetReaderVideoOutput::copyNext()
{
    std::optional<VideoFrame> out;
    if (!active())
        return out;
    const bool ok = guarded([&] {
        Impl& d = *impl_;
        if (d.pipeline) {
            out = d.pipeline->next();
            return;
        }
        const MediaTime end = rangeEnd(d.range);
        // Runs until one frame falls in the range. Leaving the loop with `out` empty, because the
        // decoder is exhausted or the end is reached, is what marks this output finished below.
        while (decodeNext(d.decoder.get(), *d.source, d.packet.get(), d.frame.get(), d.inputDone)) {
            const MediaTime t = frameTime(d.frame.get(), d.source->stream());
            MediaTime duration = detail::toMediaTime(d.frame->pkt_duration, d.source->stream()->time_base);
            if (!duration.isNumeric() || duration <= MediaTime::zero())
                duration = d.nominal;
            // Decoding may begin ahead of the range, so frames that are over by its start are
            // skipped. A frame that straddles the start is kept with its own time: for a start of
            // 1.00 s, one at 0.98 s lasting 0.04 s ends at 1.02 s and is handed out as 0.98 s.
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
    // After a failure the reader already has its error and status, so the output isn't counted as
    // finished. The same holds in the other copyNext() methods.
    if (ok && !out)
        finished();
    return out;
}

// ---------------------------------------------------------------------------------------------
// Audio.

struct AssetReaderAudioOutput::Impl {
    std::vector<Track> tracks;
    AudioFormat format;
    // Set when there are several tracks; it matters only while `mixed` is empty.
    bool mix = false;
    std::optional<AudioMix> audioMix;
    MediaTimeRange range;
    // Compositions and mixes with volumes: every track laid out by its segments.
    std::unique_ptr<detail::MixedAudio> mixed;
    // One per track when a file is read without an AudioMix; stays empty when `mixed` does the
    // work.
    std::vector<std::unique_ptr<AudioSource>> sources;
    std::int64_t cursor = 0; // the mix's next output position
    // In frames from the range's start, like `cursor`. A file read over an open range keeps this
    // limit and ends when its sources do.
    std::int64_t endPosition = std::numeric_limits<std::int64_t>::max();

    bool nextSingle(AudioBuffer& out)
    {
        AudioSource& s = *sources.front();
        // Before the first sound is decoded the source has no position, so this fill makes it find
        // one. Only then does begin() say where the sound starts, and the next fill can ask for a
        // whole chunk from there.
        s.fill(s.hasPosition() ? s.begin() + audioChunk : 0);
        s.fill(s.begin() + audioChunk);
        const std::int64_t n = std::min<std::int64_t>(audioChunk, s.end() - s.begin());
        if (n <= 0)
            return false;
        write(out, s.begin(), int(n), [&](float* dst) { std::copy(s.at(s.begin()), s.at(s.begin() + n), dst); });
        s.drop(s.begin() + n);
        return true;
    }

    bool nextMixed(AudioBuffer& out)
    {
        // With 2.5 s at 48 kHz, endPosition is 120000: 29 full chunks reach 118784 and the last
        // one has 1216 frames.
        const std::int64_t n = std::min<std::int64_t>(audioChunk, endPosition - cursor);
        if (n <= 0)
            return false;
        write(out, cursor, int(n), [&](float* dst) { mixed->read(dst, int(n)); });
        cursor += n;
        return true;
    }

    bool nextMix(AudioBuffer& out)
    {
        std::int64_t n = std::min<std::int64_t>(audioChunk, endPosition - cursor);
        if (n <= 0)
            return false;
        // `last` is the furthest end among the sources that have run out; it is used only when
        // none is still open.
        std::int64_t last = 0;
        bool open = false;
        for (auto& s : sources) {
            s->fill(cursor + n);
            if (!s->atEnd())
                open = true;
            else if (s->hasPosition())
                last = std::max(last, s->end());
        }
        // While one source goes on, the chunk keeps its full length and ended tracks are silent in
        // it. Once all have ended it stops at the furthest end: at cursor 8192, with ends at 9000
        // and 10000, 1808 frames remain. If no track had any sound, nothing remains.
        if (!open)
            n = std::min(n, last - cursor);
        if (n <= 0)
            return false;
        write(out, cursor, int(n), [&](float* dst) {
            // The tracks are added onto this silence, and a reused buffer may still hold earlier
            // samples.
            std::fill(dst, dst + n * format.channelCount, 0.0f);
            for (auto& s : sources) {
                if (!s->hasPosition())
                    continue;
                // Only the part of the chunk that the source covers is added. For a chunk from 0
                // and a source beginning at 1000, the first 1000 frames stay silent and `d` points
                // 1000 frames in. Sums aren't limited, so they may go beyond ±1, which float
                // samples can hold.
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
        // Every source lets go of sound before the new cursor, so sources move forward together
        // even when one has decoded further than another.
        for (auto& s : sources)
            s->drop(cursor);
        return true;
    }

    template <typename Fill>
    void write(AudioBuffer& out, std::int64_t position, int frames, Fill fill)
    {
        // Positions count frames from the range's start, so position 48000 at 48 kHz is stamped
        // one second after it. `fill` must write every sample, since resize() leaves old contents
        // in a reused buffer.
        out.format = format;
        out.time = range.start + MediaTime(position, format.sampleRate);
        out.bytes.resize(std::size_t(frames) * format.bytesPerFrame());
        fill(out.floats());
    }
};

AssetReaderAudioOutput::AssetReaderAudioOutput(AssetReader& reader, std::vector<Track> tracks, AudioFormat format, bool mix,
    std::optional<AudioMix> audioMix)
    : AssetReaderOutput(reader)
    , impl_(std::make_unique<Impl>())
{
    impl_->tracks = std::move(tracks);
    impl_->format = format;
    // Whatever sample format the caller asked for, the sound is summed and handed out as floats.
    impl_->format.sampleFormat = SampleFormat::float32;
    impl_->mix = mix;
    impl_->audioMix = std::move(audioMix);
}

AssetReaderAudioOutput::~AssetReaderAudioOutput() = default;

void AssetReaderAudioOutput::start()
{
    Impl& d = *impl_;
    d.range = reader_.timeRange();
    if (d.range.duration.isNumeric())
        d.endPosition = std::llround(d.range.duration.seconds() * d.format.sampleRate);
    const FileAsset* file = fileOf(reader_);
    // Volumes and compositions both need tracks laid out by their segments, so even a single file
    // track goes this way once it has an AudioMix. Tracks play at volume 1 without one.
    if (!file || d.audioMix) {
        const MediaTime end = readingEnd(reader_);
        // Replaces the limit set above, so that an open range also ends here, at the asset's end.
        d.endPosition = detail::TrackAudio::positionOf(end, d.format.sampleRate)
            - detail::TrackAudio::positionOf(d.range.start, d.format.sampleRate);
        std::vector<detail::MixedAudio::Input> inputs;
        for (const Track& t : d.tracks)
            inputs.push_back({ reader_.asset()->segments(t.trackID), d.audioMix ? d.audioMix->volume(t.trackID) : 1.0f });
        d.mixed = std::make_unique<detail::MixedAudio>(std::move(inputs), d.format, d.range.start);
        return;
    }
    for (const Track& t : d.tracks)
        d.sources.push_back(std::make_unique<AudioSource>(*file, t, d.format, d.range));
}

bool AssetReaderAudioOutput::copyNext(AudioBuffer& buffer)
{
    if (!active())
        return false;
    bool got = false;
    const bool ok = guarded([&] {
        // `mixed` is checked first because it also covers several tracks, whatever `mix` says.
        got = impl_->mixed ? impl_->nextMixed(buffer) : impl_->mix ? impl_->nextMix(buffer) : impl_->nextSingle(buffer);
    });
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
    // fileOf() can't be null here: addPassthroughOutput() refuses assets that aren't files.
    impl_->source = std::make_unique<StreamSource>(*fileOf(reader_), impl_->track);
    if (impl_->range.start > impl_->track.timeRange.start)
        impl_->source->seek(impl_->range.start);
}

std::optional<CompressedSample> AssetReaderPassthroughOutput::copyNext()
{
    std::optional<CompressedSample> out;
    if (!active())
        return out;
    const bool ok = guarded([&] {
        // Each sample gets a packet of its own, because the data is handed over to the
        // CompressedSample. The time base goes along, as the packet's time stamps mean nothing
        // without it.
        auto data = std::make_shared<CompressedSample::Data>();
        data->packet = ff::makePacket();
        data->timeBase = impl_->source->stream()->time_base;
        if (!impl_->source->next(data->packet.get()))
            return;
        const MediaTime t = detail::toMediaTime(data->packet->pts, data->timeBase);
        // A packet without a time stamp is passed on and doesn't end the reading. Samples ahead of
        // the range's start aren't filtered out either; the caller gets whatever follows the seek.
        if (t.isNumeric() && t >= rangeEnd(impl_->range))
            return;
        out = CompressedSample(std::move(data));
    });
    if (ok && !out)
        finished();
    return out;
}

// ---------------------------------------------------------------------------------------------
// Video composition.

struct AssetReaderVideoCompositionOutput::Impl {
    std::shared_ptr<const VideoComposition> composition;
    std::unique_ptr<detail::FramePipeline> pipeline;
};

AssetReaderVideoCompositionOutput::AssetReaderVideoCompositionOutput(AssetReader& reader,
    std::shared_ptr<const VideoComposition> composition)
    : AssetReaderOutput(reader)
    , impl_(std::make_unique<Impl>())
{
    impl_->composition = std::move(composition);
}

AssetReaderVideoCompositionOutput::~AssetReaderVideoCompositionOutput() = default;

void AssetReaderVideoCompositionOutput::start()
{
    impl_->pipeline = std::make_unique<detail::FramePipeline>(reader_.asset(), impl_->composition, reader_.timeRange().start,
        readingEnd(reader_), detail::FramePipeline::Options {});
}

std::optional<VideoFrame> AssetReaderVideoCompositionOutput::copyNext()
{
    std::optional<VideoFrame> out;
    if (!active())
        return out;
    const bool ok = guarded([&] { out = impl_->pipeline->next(); });
    if (ok && !out)
        finished();
    // Frees the pipeline as soon as it has nothing more to give, not when the reader goes. By now
    // the output is done or the reader no longer reading, so active() keeps later calls from
    // reaching the empty pointer.
    if (!ok || !out)
        impl_->pipeline.reset();
    return out;
}

// ---------------------------------------------------------------------------------------------
// The reader.

AssetReader::AssetReader(std::shared_ptr<const Asset> asset)
    : asset_(std::move(asset))
{
    // Uses the member because the parameter has been moved from. An asset that can't be read makes
    // the constructor throw here.
    range_ = MediaTimeRange(MediaTime::zero(), asset_->duration());
}

AssetReader::~AssetReader() = default;

// Outputs take the range over when they start, so a later change doesn't reach them.
void AssetReader::setTimeRange(const MediaTimeRange& range) { range_ = range; }

void AssetReader::checkNotStarted() const
{
    std::lock_guard lock(mutex_);
    if (status_ != Status::unknown)
        throw MediaError(MediaError::Code::invalidOperation, QStringLiteral("Reading has already started."));
}

void AssetReader::checkAddable(const Track& track, MediaType type) const
{
    checkNotStarted();
    // The caller's track may come from another asset, so it is looked up again by identifier and
    // must agree in kind and stream.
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

AssetReaderAudioOutput& AssetReader::addAudioMixOutput(const std::vector<Track>& tracks, AudioFormat format, const AudioMix& mix)
{
    addAudioMixOutput(tracks, format);
    // The call above has just put this output last in the list. The volumes can still be added
    // because nothing looks at them before start().
    auto& output = static_cast<AssetReaderAudioOutput&>(*outputs_.back());
    output.impl_->audioMix = mix;
    return output;
}

AssetReaderAudioOutput& AssetReader::addAudioMixOutput(const std::vector<Track>& tracks, AudioFormat format)
{
    if (tracks.empty())
        throw MediaError(MediaError::Code::noSuchTrack, QStringLiteral("No sound track was given."));
    if (format.sampleRate <= 0 || format.channelCount <= 0 || format.channelCount > 8)
        throw MediaError(MediaError::Code::invalidOperation, QStringLiteral("The sound format is not one that can be read."));
    // All tracks are checked before the output is made, so a bad one leaves the reader as it was.
    for (const Track& t : tracks)
        checkAddable(t, MediaType::audio);
    const bool mix = tracks.size() > 1;
    outputs_.push_back(std::unique_ptr<AssetReaderOutput>(new AssetReaderAudioOutput(*this, tracks, format, mix, std::nullopt)));
    return static_cast<AssetReaderAudioOutput&>(*outputs_.back());
}

AssetReaderPassthroughOutput& AssetReader::addPassthroughOutput(const Track& track)
{
    // Compared with its own kind, so tracks of any kind pass as long as the asset agrees.
    checkAddable(track, track.mediaType);
    if (!fileOf(*this))
        throw MediaError(MediaError::Code::invalidOperation, QStringLiteral("A composition's samples can't be read unchanged."));
    outputs_.push_back(std::unique_ptr<AssetReaderOutput>(new AssetReaderPassthroughOutput(*this, track)));
    return static_cast<AssetReaderPassthroughOutput&>(*outputs_.back());
}

AssetReaderVideoCompositionOutput& AssetReader::addVideoCompositionOutput(std::shared_ptr<const VideoComposition> composition)
{
    checkNotStarted();
    if (!composition || !composition->frameDuration.isNumeric() || composition->frameDuration <= MediaTime::zero()
        || composition->renderSize.isEmpty())
        throw MediaError(MediaError::Code::invalidOperation, QStringLiteral("The video composition is not valid."));
    outputs_.push_back(std::unique_ptr<AssetReaderOutput>(new AssetReaderVideoCompositionOutput(*this, std::move(composition))));
    return static_cast<AssetReaderVideoCompositionOutput&>(*outputs_.back());
}

bool AssetReader::startReading()
{
    {
        // The lock covers only the change of status. It must be released before the outputs start,
        // because a failing one calls fail(), which takes the same mutex. Setting the status first
        // also makes a second call return false.
        std::lock_guard lock(mutex_);
        if (status_ != Status::unknown)
            return false;
        status_ = Status::reading;
    }
    if (!range_.isValid()) {
        fail(MediaError(MediaError::Code::invalidOperation, QStringLiteral("The time range to read is not valid.")));
        return false;
    }
    // The first failure ends the opening. Outputs after it have no source or pipeline yet, but the
    // failed status keeps their copyNext() from using them.
    for (auto& output : outputs_)
        if (!output->guarded([&] { output->start(); }))
            return false;
    // With no outputs nobody would ever call outputFinished(), so the reading completes at once.
    if (outputs_.empty()) {
        std::lock_guard lock(mutex_);
        status_ = Status::completed;
    }
    return true;
}

void AssetReader::cancelReading()
{
    std::lock_guard lock(mutex_);
    // Only the status changes; a copyNext() under way finishes its step. Cancelling before the
    // start makes startReading() return false, and a completed or failed reading keeps its result.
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
    // The first error is the one kept: once failed, completed or cancelled, later errors are
    // ignored.
    if (status_ == Status::reading || status_ == Status::unknown) {
        status_ = Status::failed;
        error_ = e;
    }
}

void AssetReader::outputFinished()
{
    std::lock_guard lock(mutex_);
    // The number of outputs is fixed by now, as none can be added after the start. With three
    // outputs the third report completes the reading, unless it was cancelled or failed before.
    if (++outputsDone_ == int(outputs_.size()) && status_ == Status::reading)
        status_ = Status::completed;
}

} // namespace kestrine::platform::media
