/*
 * Holds the arithmetic and FFmpeg set-up that the media classes share. Packet stamps become media
 * times through their stream's time base. Sound resamplers and encoders are returned already
 * initialised, and an FFmpeg refusal leaves as a MediaError, while failed allocations of encoders
 * and frames throw std::bad_alloc. The timing helpers signal odd input through their results
 * instead of throwing.
 */
#include "platform/media/MediaInternal.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/opt.h>
}

namespace kestrine::platform::media {

CompressedSample::CompressedSample(std::shared_ptr<const Data> data)
    : data_(std::move(data))
{
}

MediaTime CompressedSample::presentationTime() const { return detail::toMediaTime(data_->packet->pts, data_->timeBase); }
MediaTime CompressedSample::decodeTime() const { return detail::toMediaTime(data_->packet->dts, data_->timeBase); }
// FFmpeg uses 0 for an unknown packet duration, so that case gives a zero time, whereas a missing
// pts or dts gives an invalid one.
MediaTime CompressedSample::duration() const { return detail::toMediaTime(data_->packet->duration, data_->timeBase); }
bool CompressedSample::isKeyframe() const { return data_->packet->flags & AV_PKT_FLAG_KEY; }
std::size_t CompressedSample::size() const { return std::size_t(data_->packet->size); }

namespace detail {

ff::Resampler makeResampler(const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate,
    const AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate)
{
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, const_cast<AVChannelLayout*>(&outLayout), outFormat, outRate,
        const_cast<AVChannelLayout*>(&inLayout), inFormat, inRate, 0, nullptr);
    ff::Resampler swr(raw);
    if (rc < 0 || !swr)
        throw error(MediaError::Code::decodeFailed, QStringLiteral("The sound can't be converted"), rc);
    // The matrix has to be set before swr_init, which builds the mixing from it. A sample of 0.8
    // in both channels gives 0.5 × 0.8 + 0.5 × 0.8 = 0.8.
    if (outLayout.nb_channels == 1 && inLayout.nb_channels == 2) {
        const double matrix[2] = { 0.5, 0.5 };
        swr_set_matrix(swr.get(), matrix, 2);
    }
    rc = swr_init(swr.get());
    if (rc < 0)
        throw error(MediaError::Code::decodeFailed, QStringLiteral("The sound can't be converted"), rc);
    return swr;
}

ff::CodecContext openSoundEncoder(bool pcm, int sampleRate, int channels, std::int64_t bitRate, int flags,
    MediaError::Code code)
{
    const AVCodec* codec = avcodec_find_encoder(pcm ? AV_CODEC_ID_PCM_F32LE : AV_CODEC_ID_AAC);
    if (!codec)
        throw MediaError(code, QStringLiteral("No sound encoder is available."));
    ff::CodecContext encoder(avcodec_alloc_context3(codec));
    if (!encoder)
        throw std::bad_alloc();
    AVCodecContext* c = encoder.get();
    c->sample_rate = sampleRate;
    av_channel_layout_default(&c->ch_layout, channels);
    c->sample_fmt = pcm ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
    // One tick is one sample, so frame time stamps for this encoder are plain sample counts.
    c->time_base = AVRational { 1, sampleRate };
    if (!pcm)
        c->bit_rate = bitRate;
    // Flags take effect only if set before avcodec_open2; OR-ing keeps those the context already
    // has.
    c->flags |= flags;
    const int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0)
        throw error(code, QStringLiteral("The sound encoder can't be opened"), rc);
    return encoder;
}

void prepareSoundFrame(AVFrame* frame, const AVCodecContext& encoder, int samples)
{
    // Only the sample count is compared, so a reused frame has to stay with encoders of one form.
    // Unref clears the fields as well as the buffer, hence they are all filled in again before
    // av_frame_get_buffer, which sizes the buffer from them. With an unchanged count,
    // av_frame_make_writable copies the buffer only if someone else, such as the encoder, still
    // references it.
    if (frame->nb_samples != samples || !frame->data[0]) {
        av_frame_unref(frame);
        frame->nb_samples = samples;
        frame->format = encoder.sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &encoder.ch_layout);
        frame->sample_rate = encoder.sample_rate;
        if (av_frame_get_buffer(frame, 0) < 0)
            throw std::bad_alloc();
    } else if (av_frame_make_writable(frame) < 0) {
        throw std::bad_alloc();
    }
}

MediaTime scaleTime(const MediaTime& t, const MediaTime& num, const MediaTime& den)
{
    if (!t.isNumeric() || !num.isNumeric() || !den.isNumeric() || den.value == 0)
        return MediaTime::invalid();
    // For t = 100/30, num = 3/1 and den = 2/1 the scale is 30 and v = 100 × 3 × 1 × 30 / (30 × 1 ×
    // 2) = 150, that is 150/30 or 5 s.
    const std::int32_t scale = std::max({ t.timescale, num.timescale, den.timescale });
    // Long double keeps 64 bits of mantissa: exact for the magnitudes of media times.
    const long double v = (long double)t.value * num.value * den.timescale * scale
        / ((long double)t.timescale * num.timescale * den.value);
    const long double r = v < 0 ? -std::floor(-v + 0.5L) : std::floor(v + 0.5L);
    if (r > (long double)std::numeric_limits<std::int64_t>::max() || r < (long double)std::numeric_limits<std::int64_t>::min())
        return r > 0 ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    return MediaTime(std::int64_t(r), scale);
}

SoundJoin joinSound(const MediaTime& expected, const MediaTime& time, int sampleRate, double slack)
{
    SoundJoin join;
    if (sampleRate <= 0)
        return join;
    // Exact in the sample rate's scale; a time that is not numeric, or beyond any count, joins as it is.
    const MediaTime delta = (time - expected).convertScale(sampleRate);
    if (!delta.isNumeric())
        return join;
    // The slack only decides whether to correct; the correction is then the whole gap. With 0.01 s
    // at 48000 Hz the slack is 480 frames: a delta of 480 joins unchanged, 481 asks for 481 frames
    // of silence, and −500 skips 500 frames.
    const std::int64_t slackFrames = std::llround(slack * sampleRate);
    if (delta.value > slackFrames)
        join.silence = delta.value;
    else if (delta.value < -slackFrames)
        join.skip = -delta.value;
    return join;
}

int swsColorspace(AVColorSpace tag, int height)
{
    switch (tag) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        // Tags not listed above land here too, not just unspecified ones: 720 lines give BT.709,
        // 719 give BT.601.
        return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

} // namespace detail
} // namespace kestrine::platform::media
