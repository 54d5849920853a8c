#pragma once
// One file track's sound, decoded and converted to interleaved float PCM, as samples at
// positions counted in output frames from the start of a range of the file's time line.
// Shared by the reader and the composition's sound. Internal to platform/media.
#include "platform/media/AudioBuffer.h"
#include "platform/media/StreamSource.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kestrine::platform::media::detail {

// Decoded sound whose time stamps stray from the running sample count by more than this is
// realigned (silence in a gap, the overlap dropped).
inline constexpr double audioSlack = 0.020;

// One track's sound, decoded and converted, as samples at positions counted in output frames
// from the range's start.
class AudioSource {
public:
    AudioSource(const FileAsset& asset, const Track& track, const AudioFormat& format, const MediaTimeRange& range)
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

    // Decodes until samples reach `position` or the sound ends. Silence for a gap in the time
    // stamps is laid down only as far as `position`: a damaged time stamp hours ahead must not
    // become one allocation of the whole gap.
    void fill(std::int64_t position)
    {
        while (!eof_ && (!started_ || end() < position)) {
            if (gap_ > 0)
                addSilence(std::min(gap_, position - end()));
            else if (frameWaits_)
                convertFrame();
            else
                decodeOne();
        }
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
                // The frame waits until fill() has laid down the silence before it.
                gap_ = p - next_;
                frameWaits_ = true;
                return;
            } else if (next_ - p > slack) {
                skip_ = next_ - p;
            }
        } else if (!started_) {
            started_ = true;
            bufferStart_ = next_ = 0;
        }
        convertFrame();
    }

    // Converts the decoded frame into samples.
    void convertFrame()
    {
        frameWaits_ = false;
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
        stopAtEnd();
    }

    // `n` frames of the pending gap's silence.
    void addSilence(std::int64_t n)
    {
        samples_.resize(samples_.size() + std::size_t(n) * channels(), 0.0f);
        next_ += n;
        gap_ -= n;
        if (bufferStart_ < 0)
            drop(0);
        stopAtEnd();
    }

    // Ends the sound at the range's end, cutting what lies beyond it.
    void stopAtEnd()
    {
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
    std::int64_t gap_ = 0;    // silence still to lay down before the waiting frame
    bool frameWaits_ = false; // frame_ holds a decoded frame not yet converted
    std::vector<float> samples_; // interleaved; samples_[read_] is at bufferStart_
    std::size_t read_ = 0;
    std::int64_t bufferStart_ = 0;
};


} // namespace kestrine::platform::media::detail
