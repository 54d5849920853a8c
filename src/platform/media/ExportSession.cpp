/*
 * Turns an asset, or the part of it in a time range, into a movie or sound file on a worker
 * thread. The worker checks the settings, then Job re-encodes pictures and mixed sound, encodes
 * the sound alone, or copies compressed samples through TrackCopy. Each way pulls timed pieces and
 * appends them to an AssetWriter in time order, waiting whenever an input is full. The writer
 * fills a temporary file that is renamed to the output path at the end, or removed after a cancel
 * or an error. Status and error are shared under the mutex, while progress and the cancel flag are
 * atomics.
 */
#include "platform/media/ExportSession.h"

#include "platform/foundation/Processors.h"
#include "platform/media/FileAsset.h"
#include "platform/media/MediaInternal.h"
#include "platform/media/StreamSource.h"
#include "platform/media/detail/FramePipeline.h"
#include "platform/media/detail/MixedAudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace kestrine::platform::media {

namespace {

// Sound frames mixed at a time: 4096 at 48000 Hz is about 85 ms, which is also how coarsely sound
// interleaves with pictures.
constexpr int audioChunk = 4096;
// Both the mixing rate and the encoder's rate; Sound counts its positions in frames of this rate.
constexpr int soundRate = 48000;
constexpr int soundBitRate = 192'000;

MediaError exportError(MediaError::Code code, const QString& text) { return MediaError(code, text); }

// Thrown to unwind a cancelled export. It derives from neither MediaError nor std::exception, so
// the handlers in run() can't take a cancel for a failure.
struct Cancelled {};

// Waits until the input takes more, or throws: Cancelled when the export was cancelled, the
// writer's error when it failed.
void waitForRoom(AssetWriterInput& input, AssetWriter& writer, const std::atomic<bool>& cancelled)
{
    // Waiting in slices of 100 ms lets a cancel or a writer failure be noticed even while the
    // input stays full.
    while (!input.waitUntilReady(std::chrono::milliseconds(100))) {
        if (cancelled.load())
            throw Cancelled {};
        // A writer that has left the writing state may never make room again, so without this
        // check the loop could go on forever.
        if (writer.status() != AssetWriter::Status::writing)
            throw writer.error().value_or(exportError(MediaError::Code::writeFailed, QStringLiteral("Writing stopped.")));
    }
}

// Takes the result of an append and turns a refusal into an exception, with the writer's own error
// when it has one.
void appendOrThrow(bool appended, AssetWriter& writer)
{
    if (!appended)
        throw writer.error().value_or(exportError(MediaError::Code::writeFailed, QStringLiteral("A sample could not be written.")));
}

// Disabled tracks are left out of the mix; copy() instead carries them over and hands their
// enabled flag to the writer.
std::vector<Track> enabledSound(const Asset& asset)
{
    std::vector<Track> out;
    for (const Track& t : asset.tracks(MediaType::audio))
        if (t.isEnabled)
            out.push_back(t);
    return out;
}

// The sound of the export: every enabled sound track at its volume, from the range's start.
struct Sound {
    std::unique_ptr<detail::MixedAudio> mixed;
    AudioFormat format { soundRate, 2, SampleFormat::float32 };
    // Counted in frames from the start of the range, not from the start of the asset.
    std::int64_t position = 0, end = 0;
    MediaTime start;
    AudioBuffer buffer;

    Sound(const Asset& asset, const std::vector<Track>& tracks, const std::optional<AudioMix>& mix, const MediaTimeRange& range)
        : start(range.start)
    {
        std::vector<detail::MixedAudio::Input> inputs;
        // A track's volume is read once here; without an AudioMix each track plays at full volume.
        for (const Track& t : tracks)
            inputs.push_back({ asset.segments(t.trackID), mix ? mix->volume(t.trackID) : 1.0f });
        mixed = std::make_unique<detail::MixedAudio>(std::move(inputs), format, range.start);
        // The length is the difference of two positions on the asset's time line. A range from 1 s
        // to 3.5 s gives 168000 - 48000 = 120000 frames.
        end = detail::TrackAudio::positionOf(range.end(), soundRate) - detail::TrackAudio::positionOf(range.start, soundRate);
    }
    bool done() const { return position >= end; }
    // Computed from the frame count each time instead of adding up chunk lengths, so rounding
    // errors don't pile up over a long export.
    MediaTime time() const { return start + MediaTime(position, soundRate); }
    // Mixes the next chunk into the one buffer that is reused, so the result holds only until the
    // next call. Call it only while done() is false. The last chunk is shorter: 120000 frames make
    // 29 chunks of 4096 and one of 1216.
    const AudioBuffer& next()
    {
        const int n = int(std::min<std::int64_t>(audioChunk, end - position));
        buffer.format = format;
        // time() depends on position, so the buffer must be stamped before position moves on.
        buffer.time = time();
        buffer.bytes.resize(std::size_t(n) * std::size_t(format.bytesPerFrame()));
        mixed->read(buffer.floats(), n);
        position += n;
        return buffer;
    }
};

// The compressed samples of one track over the export's range, piece by piece, retimed onto
// the output's time line.
class TrackCopy {
public:
    // Clips the track's segments to the range and loads the first sample, so a stretch that can't
    // be copied may throw here already.
    TrackCopy(const Asset& asset, const Track& track, const MediaTimeRange& range)
        : track_(track)
        , range_(range)
    {
        for (const TrackSegment& s : asset.segments(track.trackID)) {
            const MediaTimeRange part = s.target.intersection(range);
            if (s.isEmpty() || !part.isValid() || part.duration <= MediaTime::zero())
                continue;
            // Copied packets have their times shifted, never stretched, so the source and target
            // of a piece must last equally long.
            if (s.target.duration != s.source.duration)
                throw exportError(MediaError::Code::invalidOperation,
                    QStringLiteral("A stretch played at another speed can't be copied without re-encoding."));
            TrackSegment piece = s;
            piece.target = part;
            // Moves the source along with the clipped target. A segment showing source 30-40 s at
            // 10-20 s, clipped to the range 12-18 s, becomes target 12-18 s and source 32-38 s.
            piece.source = MediaTimeRange(s.sourceTime(part.start), part.duration);
            // The output track is described by the first piece's format alone, so each later piece
            // must use the same codec.
            if (!pieces_.empty() && detail::parameters(*piece.track.format)->codec_id
                    != detail::parameters(*pieces_.front().track.format)->codec_id)
                throw exportError(MediaError::Code::invalidOperation,
                    QStringLiteral("Pieces of different formats can't be copied into one track."));
            pieces_.push_back(std::move(piece));
        }
        advance();
    }

    bool hasPieces() const { return !pieces_.empty(); }
    const Track& track() const { return track_; }
    // Needs at least one piece; check hasPieces() first.
    std::shared_ptr<const FormatDescription> format() const { return pieces_.front().track.format; }
    // The next sample, or none at the end; its decode time on the output's time line.
    const std::optional<CompressedSample>& peek() const { return next_; }
    // Infinity at the end sorts a finished track behind the others.
    MediaTime peekTime() const { return next_ ? (next_->decodeTime().isNumeric() ? next_->decodeTime() : next_->presentationTime()) : MediaTime::positiveInfinity(); }
    void pop() { advance(); }

private:
    // Opens the current piece's file at its source start. A piece that begins where the track
    // begins needs no seek.
    void open()
    {
        const TrackSegment& p = pieces_[index_];
        source_ = std::make_unique<detail::StreamSource>(*p.file, p.track);
        if (p.source.start > p.track.timeRange.start)
            source_->seek(p.source.start);
        // Makes advance() look for a key frame again, since each piece starts decoding afresh.
        first_ = true;
    }

    // Reads packets until one belongs to the output, going on to the next piece when the current
    // one is used up. When no piece is left, next_ stays empty, which is how callers see the end.
    void advance()
    {
        next_.reset();
        while (index_ < pieces_.size()) {
            if (!source_)
                open();
            const TrackSegment& p = pieces_[index_];
            // A fresh packet for each turn: the previous one may still be shared by a sample that
            // was handed out.
            auto data = std::make_shared<CompressedSample::Data>();
            data->packet = ff::makePacket();
            data->timeBase = source_->stream()->time_base;
            AVPacket* pkt = data->packet.get();
            if (!source_->next(pkt)) {
                source_.reset();
                ++index_;
                continue;
            }
            const AVRational tb = data->timeBase;
            const MediaTime pts = detail::toMediaTime(pkt->pts, tb);
            const MediaTime dts = detail::toMediaTime(pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts, tb);
            const MediaTime duration = detail::toMediaTime(pkt->duration, tb);
            // Packets arrive in decode order and none is shown before it is decoded, so from here
            // on nothing can fall within the piece.
            if (dts.isNumeric() && dts >= p.source.end()) {
                source_.reset();
                ++index_;
                continue;
            }
            // Skips this packet but keeps reading: with reordered frames, a packet that follows
            // may have an earlier presentation time.
            if (!pts.isNumeric() || pts >= p.source.end())
                continue;
            // At the very start of the output an edit list hides what lies before the range;
            // further in, nothing can.
            const bool atOutputStart = p.target.start == range_.start;
            // Sound before the piece is kept only at the output's start, and only when it reaches
            // into the piece. With a start at 1.000 s, a packet at 0.990 s lasting 0.021 s ends at
            // 1.011 s and is kept; one ending at 1.000 s is dropped.
            if (pts < p.source.start) {
                if (track_.mediaType == MediaType::audio) {
                    if (!atOutputStart || !duration.isNumeric() || pts + duration <= p.source.start)
                        continue;
                } else if (!atOutputStart) {
                    // The seek landed on an earlier frame that is needed for decoding. In the
                    // middle of the output it would show up as an extra picture, so the copy is
                    // refused.
                    throw exportError(MediaError::Code::invalidOperation,
                        QStringLiteral("A stretch that doesn't start on a key frame can't be copied without re-encoding."));
                }
            }
            // Catches a piece whose first packet within its bounds is not a key frame, which the
            // check on times above lets through.
            if (first_ && track_.mediaType == MediaType::video && !(pkt->flags & AV_PKT_FLAG_KEY)) {
                if (!atOutputStart)
                    throw exportError(MediaError::Code::invalidOperation,
                        QStringLiteral("A stretch that doesn't start on a key frame can't be copied without re-encoding."));
                continue; // frames before the first key frame can't be decoded
            }
            // Cleared only once a packet is accepted, so skipped packets leave the key frame check
            // in force.
            first_ = false;
            // Fragments may leave durations out; the writer takes each one from the next sample,
            // so only the last one's matters: it lasts to the piece's end.
            if (pkt->duration <= 0) {
                const AVCodecParameters* par = detail::parameters(*p.track.format);
                // A sound packet's length follows from its codec's frame size: 1024 samples at
                // 48000 Hz are 1024 ticks in a time base of 1/48000.
                if (track_.mediaType == MediaType::audio && par->frame_size > 0 && par->sample_rate > 0)
                    pkt->duration = av_rescale_q(par->frame_size, AVRational { 1, par->sample_rate }, tb);
                else
                    pkt->duration = std::max<std::int64_t>(1, detail::toTimestamp(p.source.end(), tb) - pkt->pts);
            }
            // One shift for both times keeps their distance. Source 32 s placed at 12 s gives -20
            // s, or -1800000 ticks at 1/90000. Times stay on the asset's time line; start() opens
            // the writer's session at range.start to match.
            const std::int64_t offset = detail::toTimestamp(p.target.start - p.source.start, tb);
            if (pkt->pts != AV_NOPTS_VALUE)
                pkt->pts += offset;
            // The presentation time has been shifted already, so when it stands in for a missing
            // decode time the shift is taken off first and not applied twice.
            pkt->dts = (pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts - offset) + offset;
            // Decode times only rise, across pieces too.
            if (lastDts_ != AV_NOPTS_VALUE && pkt->dts <= lastDts_)
                pkt->dts = lastDts_ + 1;
            // Raising the decode time can carry it past the presentation time. After a decode time
            // of 500, a packet with both times at 500 gets 501 for decoding, and its presentation
            // must follow to 501.
            if (pkt->pts != AV_NOPTS_VALUE && pkt->pts < pkt->dts)
                pkt->pts = pkt->dts;
            lastDts_ = pkt->dts;
            next_ = CompressedSample(std::move(data));
            return;
        }
    }

    Track track_;
    MediaTimeRange range_;
    std::vector<TrackSegment> pieces_;
    // The piece being read. An empty source_ means that this piece has not been opened yet.
    std::size_t index_ = 0;
    std::unique_ptr<detail::StreamSource> source_;
    bool first_ = true;
    // Kept from piece to piece, unlike first_, because the order of decode times concerns the
    // whole output track.
    std::int64_t lastDts_ = AV_NOPTS_VALUE;
    std::optional<CompressedSample> next_;
};

QString displayName(const QString& path) { return QFileInfo(path).fileName(); }

} // namespace

// ---------------------------------------------------------------------------------------------

ExportSession::ExportSession(std::shared_ptr<const Asset> asset, ExportPreset preset)
    : asset_(std::move(asset))
    , preset_(preset)
    , fileType_(preset == ExportPreset::m4a ? FileType::m4a : FileType::mpeg4)
{
}

// The worker uses this object, so destruction cancels and then blocks until the thread has ended.
// The completion runs on that thread, so it must not destroy the session: a thread can't join
// itself.
ExportSession::~ExportSession()
{
    cancelExport();
    if (thread_.joinable())
        thread_.join();
}

// A session runs once. Later calls return without effect, and their completion is not called.
void ExportSession::exportAsynchronously(std::function<void()> completion)
{
    {
        std::lock_guard lock(mutex_);
        if (status_ != Status::unknown)
            return;
        // Set under the same lock as the check, so that of two simultaneous calls only one starts
        // a thread.
        status_ = Status::waiting;
        completion_ = std::move(completion);
    }
    thread_ = std::thread([this] { run(); });
}

// Returns at once for a session that was never started. Otherwise it waits for finished_, which is
// set after the completion has returned, so calling it from the completion would wait forever.
ExportSession::Status ExportSession::waitUntilFinished()
{
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return status_ == Status::unknown || finished_; });
    return status_;
}

// Only raises a flag; the worker sees it at its next check and the status changes later. The flag
// is never lowered, so a session cancelled before its start produces no file.
void ExportSession::cancelExport() { cancelled_.store(true); }

ExportSession::Status ExportSession::status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<MediaError> ExportSession::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

// Publishes the result, runs the completion, then wakes the waiters. The order lets the completion
// read the final status and makes waitUntilFinished() cover the completion too.
void ExportSession::end(Status status, std::optional<MediaError> error)
{
    std::function<void()> completion;
    {
        std::lock_guard lock(mutex_);
        status_ = status;
        error_ = std::move(error);
        if (status == Status::completed)
            progress_.store(1.0f);
        completion = std::move(completion_);
    }
    // Called without the lock, because a completion that asks for status() or error() would
    // otherwise block on it.
    if (completion)
        completion();
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    ended_.notify_all();
}

// ---------------------------------------------------------------------------------------------

struct ExportSession::Job {
    ExportSession& session;
    QString temporary;
    MediaTimeRange range;

    // Progress only rises, though the times reported may step back a little. In a range of 10-20
    // s, 12.5 s gives 0.25; times before the range, as copied samples can have, count as 0.
    void report(const MediaTime& t)
    {
        const double total = range.duration.seconds();
        const double done = total > 0 ? (t - range.start).seconds() / total : 1.0;
        const float p = float(std::clamp(done, 0.0, 1.0));
        if (p > session.progress_.load())
            session.progress_.store(p);
    }

    AssetWriter makeWriter(FileType type) { return AssetWriter(temporary, type); }

    // Call it after all inputs have been added and before the first append.
    void start(AssetWriter& writer)
    {
        if (!writer.startWriting()) {
            const QString reason = writer.error() ? writer.error()->message() : QString();
            throw exportError(MediaError::Code::cannotCreateFile,
                QStringLiteral("“%1” can't be written. %2").arg(displayName(session.outputPath_), reason).trimmed());
        }
        writer.startSession(range.start);
    }

    void finish(AssetWriter& writer)
    {
        writer.endSession(range.end());
        if (!writer.finishWriting())
            throw writer.error().value_or(exportError(MediaError::Code::writeFailed, QStringLiteral("The file could not be finished.")));
    }

    // highestQuality: pictures through the composition, sound through the mix.
    void encode()
    {
        const Asset& asset = *session.asset_;
        // Stays null when there are no pictures to draw, and the export then holds sound alone.
        auto composition = session.videoComposition_ ? session.videoComposition_ : VideoComposition::plain(asset);
        const std::vector<Track> sound = enabledSound(asset);
        if (!composition && sound.empty())
            throw exportError(MediaError::Code::noSuchTrack, QStringLiteral("The movie has neither pictures nor sound to export."));

        AssetWriter writer(temporary, session.fileType_);
        writer.setShouldOptimizeForNetworkUse(true);
        AssetWriterInput* video = nullptr;
        if (composition) {
            // The frame duration is divided by below, and a side under 2 would become 0 when made
            // even.
            if (!composition->frameDuration.isNumeric() || composition->frameDuration <= MediaTime::zero()
                || composition->renderSize.width() < 2 || composition->renderSize.height() < 2)
                throw exportError(MediaError::Code::invalidOperation, QStringLiteral("The video composition is not valid."));
            VideoSettings vs;
            // The encoder takes even sides only.
            vs.width = composition->renderSize.width() & ~1;
            vs.height = composition->renderSize.height() & ~1;
            vs.expectedFrameRate = 1.0 / composition->frameDuration.seconds();
            // Allows 0.2 bits per pixel: 1920 x 1080 at 30 frames a second gives about 12.4
            // million bits a second. The limits raise tiny movies to 2 million and hold 3840 x
            // 2160 at 60, about 99.5 million, to 80 million.
            const double bits = double(vs.width) * vs.height * vs.expectedFrameRate * 0.2;
            vs.averageBitRate = int(std::clamp(bits, 2.0e6, 80.0e6));
            // A key frame at least about every two seconds: 29.97 frames a second gives 60. The
            // lower limit matters for very slow rates, where the rounding gives 0.
            vs.maxKeyFrameInterval = std::max(1, int(std::lround(2 * vs.expectedFrameRate)));
            vs.bt709 = true;
            video = &writer.addVideoInput(vs);
            // With the plain composition the shown track's transform is passed on to the output
            // track; a composition given by the caller gets none.
            if (!session.videoComposition_) {
                const auto shown = asset.track(composition->instructions.front()->passthroughTrackID);
                if (shown)
                    video->setTransform(shown->preferredTransform);
            }
        }
        AssetWriterInput* audio = nullptr;
        if (!sound.empty()) {
            AudioSettings as;
            as.sampleRate = soundRate;
            as.bitRate = soundBitRate;
            audio = &writer.addAudioInput(as);
        }
        start(writer);

        std::unique_ptr<detail::FramePipeline> pictures;
        if (composition)
            pictures = std::make_unique<detail::FramePipeline>(session.asset_, composition, range.start, range.end(),
                detail::FramePipeline::Options::forEncoder(platform::usableProcessors()));
        std::optional<Sound> mix;
        if (audio)
            mix.emplace(asset, sound, session.audioMix_, range);

        try {
            std::optional<VideoFrame> frame = pictures ? pictures->next() : std::nullopt;
            while (true) {
                if (session.cancelled_.load())
                    throw Cancelled {};
                // Infinity stands for a stream that has ended or doesn't exist, so the comparisons
                // below need no special cases.
                const MediaTime vt = frame ? frame->time : MediaTime::positiveInfinity();
                const MediaTime at = mix && !mix->done() ? mix->time() : MediaTime::positiveInfinity();
                if (vt.isPositiveInfinity() && at.isPositiveInfinity())
                    break;
                // The earlier one goes first, and pictures win a tie. At 30 frames a second the
                // order begins with the picture at 0, the sound at 0, the pictures at 0.033 and
                // 0.067, then the sound at 0.085. A finite vt here means that frame is set.
                if (vt <= at) {
                    waitForRoom(*video, writer, session.cancelled_);
                    appendOrThrow(video->append(frame->buffer, frame->time), writer);
                    frame = pictures->next();
                } else {
                    // b refers to the mixer's own buffer, so it must be appended before next() is
                    // called again.
                    const AudioBuffer& b = mix->next();
                    waitForRoom(*audio, writer, session.cancelled_);
                    appendOrThrow(audio->append(b), writer);
                }
                report(std::min(vt, at));
            }
        } catch (const Cancelled&) {
            // Stops the frame pipeline before the writer is cancelled; the rethrow lets run()
            // remove the file and set the status.
            if (pictures)
                pictures->cancel();
            writer.cancelWriting();
            throw;
        }
        pictures.reset();
        finish(writer);
    }

    // m4a: the mixed sound alone.
    void sound()
    {
        const Asset& asset = *session.asset_;
        const std::vector<Track> tracks = enabledSound(asset);
        if (tracks.empty())
            throw exportError(MediaError::Code::noSuchTrack, QStringLiteral("The movie has no sound to export."));
        // The type can be fixed here because run() accepts nothing but m4a for this preset.
        AssetWriter writer(temporary, FileType::m4a);
        writer.setShouldOptimizeForNetworkUse(true);
        AudioSettings as;
        as.sampleRate = soundRate;
        as.bitRate = soundBitRate;
        AssetWriterInput& audio = writer.addAudioInput(as);
        start(writer);
        Sound mix(asset, tracks, session.audioMix_, range);
        try {
            while (!mix.done()) {
                if (session.cancelled_.load())
                    throw Cancelled {};
                const AudioBuffer& b = mix.next();
                waitForRoom(audio, writer, session.cancelled_);
                appendOrThrow(audio.append(b), writer);
                // The time has moved past the chunk just written, so progress counts that chunk as
                // done.
                report(mix.time());
            }
        } catch (const Cancelled&) {
            writer.cancelWriting();
            throw;
        }
        finish(writer);
    }

    // passthrough: every track's samples copied.
    void copy()
    {
        const Asset& asset = *session.asset_;
        std::vector<std::unique_ptr<TrackCopy>> copies;
        for (const Track& t : asset.tracks()) {
            if (t.mediaType == MediaType::other)
                continue;
            auto c = std::make_unique<TrackCopy>(asset, t, range);
            // A track with no media in the range gets no input and so doesn't appear in the
            // output.
            if (c->hasPieces())
                copies.push_back(std::move(c));
        }
        if (copies.empty())
            throw exportError(MediaError::Code::noSuchTrack, QStringLiteral("The movie has nothing to copy in the time range."));
        AssetWriter writer(temporary, session.fileType_);
        writer.setShouldOptimizeForNetworkUse(true);
        std::vector<AssetWriterInput*> inputs;
        // Adds the inputs in the order of copies, so that the same index finds both below.
        for (auto& c : copies) {
            AssetWriterInput& in = writer.addPassthroughInput(c->track().mediaType, c->format());
            in.setTitle(c->track().title);
            in.setMarksOutputTrackAsEnabled(c->track().isEnabled);
            if (c->track().mediaType == MediaType::video)
                in.setTransform(c->track().preferredTransform);
            inputs.push_back(&in);
        }
        start(writer);
        try {
            while (true) {
                if (session.cancelled_.load())
                    throw Cancelled {};
                // The track that is furthest behind goes next, so the file stays interleaved.
                std::size_t pick = copies.size();
                // With next times of 1.0 s and 0.8 s the second track is picked; on a tie the
                // earlier one in the list stays. If pick is still the count afterwards, no track
                // has a sample left.
                for (std::size_t i = 0; i < copies.size(); ++i)
                    if (copies[i]->peek() && (pick == copies.size() || copies[i]->peekTime() < copies[pick]->peekTime()))
                        pick = i;
                if (pick == copies.size())
                    break;
                // Taken before pop(), which replaces the sample this time belongs to.
                const MediaTime t = copies[pick]->peekTime();
                waitForRoom(*inputs[pick], writer, session.cancelled_);
                appendOrThrow(inputs[pick]->append(*copies[pick]->peek()), writer);
                copies[pick]->pop();
                report(t);
            }
        } catch (const Cancelled&) {
            writer.cancelWriting();
            throw;
        }
        finish(writer);
    }
};

// The worker's body, which reports its outcome through end(). It reads the settings without the
// lock, so they must be in place before the export starts and stay unchanged while it runs.
void ExportSession::run()
{
    {
        std::lock_guard lock(mutex_);
        status_ = Status::exporting;
    }
    // Declared outside the try block so that the handlers can remove the file; it is empty as long
    // as no name was chosen.
    QString temporary;
    try {
        if (outputPath_.isEmpty())
            throw exportError(MediaError::Code::cannotCreateFile, QStringLiteral("No file to export to was given."));
        const bool typeFits = preset_ == ExportPreset::m4a
            ? fileType_ == FileType::m4a
            : fileType_ == FileType::mpeg4 || fileType_ == FileType::quickTimeMovie;
        if (!typeFits)
            throw exportError(MediaError::Code::invalidOperation, QStringLiteral("This kind of export can't write that type of file."));
        const QFileInfo output(outputPath_);
        const QFileInfo folder(output.absolutePath());
        // The temporary file is created in this folder, so it must be writable even when the
        // output file already exists.
        if (!folder.isDir() || !folder.isWritable())
            throw exportError(MediaError::Code::cannotCreateFile,
                QStringLiteral("“%1” can't be written: its folder doesn't exist or can't be written to.").arg(output.fileName()));
        // A file can't be renamed onto a folder; asking now avoids finding out after the whole
        // export.
        if (output.isDir())
            throw exportError(MediaError::Code::cannotCreateFile, QStringLiteral("“%1” is a folder.").arg(output.fileName()));

        const MediaTimeRange whole(MediaTime::zero(), asset_->duration());
        // An invalid time range means the whole asset, and a valid one is clipped to it: 50-80 s
        // of a 60 s movie exports 50-60 s.
        MediaTimeRange range = timeRange_.isValid() ? timeRange_.intersection(whole) : whole;
        if (!range.isValid() || range.duration <= MediaTime::zero())
            throw exportError(MediaError::Code::invalidOperation, QStringLiteral("There is nothing to export in the time range."));

        // In the output's own folder, so the rename stays within one file system. The unique part
        // keeps two exports to the same path from writing into one file.
        temporary = QDir(output.absolutePath())
                        .filePath(QStringLiteral(".%1.export-%2").arg(output.fileName(), QUuid::createUuid().toString(QUuid::WithoutBraces)));
        Job job { *this, temporary, range };
        switch (preset_) {
        case ExportPreset::highestQuality:
            job.encode();
            break;
        case ExportPreset::passthrough:
            job.copy();
            break;
        case ExportPreset::m4a:
            job.sound();
            break;
        }
        // The last look at the flag: a cancel that comes after this no longer stops the file from
        // being put in place.
        if (cancelled_.load())
            throw Cancelled {};
        // Only a complete file takes the output's name; rename replaces what was there at once.
        std::error_code ec;
        std::filesystem::rename(QFile::encodeName(temporary).toStdString(), QFile::encodeName(output.absoluteFilePath()).toStdString(), ec);
        if (ec)
            throw exportError(MediaError::Code::writeFailed,
                QStringLiteral("“%1” can't be written (%2).").arg(output.fileName(), QString::fromStdString(ec.message())));
        end(Status::completed, std::nullopt);
    } catch (const Cancelled&) {
        if (!temporary.isEmpty())
            QFile::remove(temporary);
        end(Status::cancelled, std::nullopt);
    } catch (const MediaError& e) {
        if (!temporary.isEmpty())
            QFile::remove(temporary);
        end(Status::failed, e);
    } catch (const std::exception& e) {
        if (!temporary.isEmpty())
            QFile::remove(temporary);
        end(Status::failed, MediaError(MediaError::Code::writeFailed, QString::fromUtf8(e.what())));
    }
}

} // namespace kestrine::platform::media
