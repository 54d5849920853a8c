#pragma once
// Conversions between our types and FFmpeg's, shared by the media classes. Internal.
#include "platform/media/FFmpegHandles.h"
#include "platform/media/CompressedSample.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/Track.h"

#include <limits>
#include <optional>

namespace kestrine::platform::media {

struct FormatDescription::Data {
    ff::CodecParameters parameters;
    AVRational timeBase { 1, 1 };
};

namespace detail {

inline const AVCodecParameters* parameters(const FormatDescription& f) { return f.data().parameters.get(); }

// A time stamp in `base` as a media time: exact when the base is 1/n.
inline MediaTime toMediaTime(std::int64_t ts, AVRational base)
{
    if (ts == AV_NOPTS_VALUE || base.num <= 0 || base.den <= 0)
        return MediaTime::invalid();
    if (base.num == 1)
        return MediaTime(ts, base.den);
    return MediaTime(av_rescale_q(ts, base, AVRational { 1, base.den }), base.den);
}

// A media time as a time stamp in `base`, rounded to the nearest tick.
inline std::int64_t toTimestamp(const MediaTime& t, AVRational base)
{
    if (t.isPositiveInfinity())
        return std::numeric_limits<std::int64_t>::max() / 4;
    if (t.isNegativeInfinity())
        return -std::numeric_limits<std::int64_t>::max() / 4;
    if (!t.isNumeric())
        return AV_NOPTS_VALUE;
    return av_rescale_q_rnd(t.value, AVRational { 1, t.timescale }, base,
        AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// The error of a failed FFmpeg call, with FFmpeg's own text after `what`.
inline MediaError error(MediaError::Code code, const QString& what, int ffmpegCode)
{
    return MediaError(code, what + QStringLiteral(" (") + QString::fromStdString(ff::errorText(ffmpegCode)) + QStringLiteral(")"));
}

// Keeps FFmpeg's own logging down to fatal problems: failures reach callers as MediaError.
void quietLogging();

} // namespace detail
} // namespace kestrine::platform::media

namespace kestrine::platform::media::detail {

// Opens the file for demuxing, limited to the containers we read; with `length`, the demuxer
// sees only the file's first `length` bytes (what lies beyond is cut off mid-box). Throws
// MediaError (fileNotFound, unreadable).
ff::InputFormat openInput(const QString& path, std::optional<std::int64_t> length = std::nullopt);

} // namespace kestrine::platform::media::detail

namespace kestrine::platform::media {

struct CompressedSample::Data {
    ff::Packet packet;
    AVRational timeBase { 1, 1 };
};

} // namespace kestrine::platform::media

namespace kestrine::platform::media::detail {

// A resampler from one PCM form to another; stereo to mono averages the two channels so a
// tone keeps its level. Throws MediaError (decodeFailed) when FFmpeg refuses the forms.
ff::Resampler makeResampler(const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate,
    const AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate);

// An opened sound encoder: interleaved 32-bit float PCM, or AAC (planar float in) at `bitRate`;
// `flags` are the codec context's flags. Throws MediaError with `code` when FFmpeg refuses.
ff::CodecContext openSoundEncoder(bool pcm, int sampleRate, int channels, std::int64_t bitRate, int flags,
    MediaError::Code code);

// Makes `frame` a writable frame of `samples` samples in `encoder`'s form, keeping its buffer
// when the count is unchanged.
void prepareSoundFrame(AVFrame* frame, const AVCodecContext& encoder, int samples);

// How a sound buffer starting at `time` joins a track whose samples so far end at `expected`,
// in frames at `sampleRate`: the silence to put before it when it starts more than `slack`
// seconds late, or how many of its first frames to leave out when it starts more than `slack`
// early. Counted in 64 bits, as a gap of hours at 48 kHz holds more frames than an int counts.
struct SoundJoin {
    std::int64_t silence = 0;
    std::int64_t skip = 0;
};
SoundJoin joinSound(const MediaTime& expected, const MediaTime& time, int sampleRate, double slack);

// The Y'CbCr matrix of a picture: its tag, else BT.709 from 720 lines up and BT.601 below,
// as players take untagged video. Returns an SWS_CS_* value.
int swsColorspace(AVColorSpace tag, int height);

} // namespace kestrine::platform::media::detail

namespace kestrine::platform::media::detail {

// t × num / den for durations num and den (den > 0), rounded half away from zero at the finest
// of the three time scales. Invalid when an operand is not numeric or den is zero.
MediaTime scaleTime(const MediaTime& t, const MediaTime& num, const MediaTime& den);

} // namespace kestrine::platform::media::detail
