/*
 * Plays a track's segments as one unbroken run of samples, with silence in gaps, in empty segments
 * and after the last one. read() walks the pieces along position_, the output position in samples,
 * and enter() opens the source for a piece, with a Tempo when its rate is not 1. Inside a piece,
 * local_ counts source frames since it was entered, so with a tempo it runs at another pace than
 * position_. Both only move forward, so the segments must come in time order.
 */
#include "platform/media/detail/TrackAudio.h"

#include "platform/media/detail/AudioSource.h"
#include "platform/media/detail/Tempo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrine::platform::media::detail {

namespace {
constexpr int sourceChunk = 4096;
}

std::int64_t TrackAudio::positionOf(const MediaTime& t, int sampleRate)
{
    // A quarter of the range is still beyond any real position, and leaves room for adding and
    // subtracting without overflow.
    if (t.isPositiveInfinity())
        return std::numeric_limits<std::int64_t>::max() / 4;
    if (!t.isNumeric())
        return 0;
    const MediaTime at = t.convertScale(sampleRate);
    return at.isNumeric() ? at.value : std::llround(t.seconds() * sampleRate);
}

TrackAudio::TrackAudio(std::vector<TrackSegment> segments, AudioFormat format, const MediaTime& start)
    : format_(format)
{
    format_.sampleFormat = SampleFormat::float32;
    for (TrackSegment& s : segments) {
        Piece p;
        p.begin = positionOf(s.target.start, format_.sampleRate);
        p.end = positionOf(s.target.end(), format_.sampleRate);
        // Both ends are rounded to samples, so a segment shorter than one sample can come out
        // empty; it is left out.
        if (p.end <= p.begin)
            continue;
        p.segment = std::move(s);
        pieces_.push_back(std::move(p));
    }
    position_ = positionOf(start, format_.sampleRate);
    while (index_ < pieces_.size() && pieces_[index_].end <= position_)
        ++index_;
}

TrackAudio::~TrackAudio() = default;

void TrackAudio::enter(std::size_t index)
{
    index_ = index;
    entered_ = true;
    source_.reset();
    tempo_.reset();
    local_ = 0;
    localEnd_ = 0;
    tempoDone_ = false;
    const Piece& p = pieces_[index];
    const TrackSegment& s = p.segment;
    // Without a source_, readPiece() gives silence for the whole piece.
    if (s.isEmpty())
        return;
    // Where the piece is entered: its start, or the middle after a seek.
    const MediaTime at = std::max(MediaTime(position_, format_.sampleRate), s.target.start);
    // position_ is in whole samples and can fall slightly before the segment's exact start, so the
    // time was held to that start before being mapped into the file.
    const MediaTime from = s.sourceTime(at);
    const MediaTimeRange range = MediaTimeRange::fromStartEnd(from, s.source.end());
    if (!range.isValid() || range.duration <= MediaTime::zero())
        return;
    source_ = std::make_unique<AudioSource>(*s.file, s.track, format_, range);
    const double rate = s.rate();
    if (std::fabs(rate - 1.0) > 1e-9) {
        tempo_ = std::make_unique<Tempo>(rate, format_.sampleRate, format_.channelCount);
        // The number of source frames to feed before the tempo is told to finish. Without a tempo
        // it isn't needed: the piece's own end limits the reading.
        localEnd_ = positionOf(range.duration, format_.sampleRate);
    }
}

void TrackAudio::read(float* out, int frames)
{
    const int channels = format_.channelCount;
    while (frames > 0) {
        while (index_ < pieces_.size() && pieces_[index_].end <= position_) {
            ++index_;
            entered_ = false;
        }
        if (index_ >= pieces_.size()) {
            std::fill(out, out + std::size_t(frames) * channels, 0.0f);
            position_ += frames;
            return;
        }
        const Piece& p = pieces_[index_];
        if (position_ < p.begin) {
            const int n = int(std::min<std::int64_t>(frames, p.begin - position_));
            std::fill(out, out + std::size_t(n) * channels, 0.0f);
            out += std::size_t(n) * channels;
            frames -= n;
            position_ += n;
            continue;
        }
        if (!entered_)
            enter(index_);
        // Stops at the piece's end, so one call may cross several pieces, each opened on its own
        // turn of the loop.
        const int n = int(std::min<std::int64_t>(frames, p.end - position_));
        readPiece(out, n);
        out += std::size_t(n) * channels;
        frames -= n;
        position_ += n;
    }
}

void TrackAudio::readPiece(float* out, int frames)
{
    const int channels = format_.channelCount;
    if (!source_) {
        std::fill(out, out + std::size_t(frames) * channels, 0.0f);
        return;
    }
    if (!tempo_) {
        pullSource(out, frames);
        return;
    }
    // Input goes in by chunks until enough output is ready. At rate 2, 1024 frames out take about
    // 2048 in; what a chunk yields beyond the request stays in the Tempo for the next call.
    while (tempo_->available() < std::size_t(frames) && !tempoDone_) {
        if (local_ < localEnd_) {
            const int m = int(std::min<std::int64_t>(sourceChunk, localEnd_ - local_));
            scratch_.resize(std::size_t(m) * channels);
            pullSource(scratch_.data(), m);
            tempo_->push(scratch_.data(), m);
        } else {
            tempo_->finish();
            tempoDone_ = true;
        }
    }
    const int got = tempo_->pull(out, frames);
    // The tempo's output can end a little short of the piece's length in samples; silence fills
    // the rest.
    std::fill(out + std::size_t(got) * channels, out + std::size_t(frames) * channels, 0.0f);
}

// The source's next `frames` frames, silence where it has none.
void TrackAudio::pullSource(float* out, int frames)
{
    const int channels = format_.channelCount;
    AudioSource& s = *source_;
    const std::int64_t from = local_, to = local_ + frames;
    s.fill(to);
    std::fill(out, out + std::size_t(frames) * channels, 0.0f);
    // Only the overlap of the wanted range and what the source holds is copied. For frames 1000 to
    // 1512 with a source that begins at 1100, a is 1100 and the first 100 frames stay silent.
    if (s.hasPosition()) {
        const std::int64_t a = std::max(from, s.begin());
        const std::int64_t b = std::min(to, s.end());
        if (b > a)
            std::memcpy(out + std::size_t(a - from) * channels, s.at(a), std::size_t(b - a) * channels * sizeof(float));
    }
    // Reading only goes forward, so nothing before `to` is asked for again.
    s.drop(to);
    local_ = to;
}

} // namespace kestrine::platform::media::detail
