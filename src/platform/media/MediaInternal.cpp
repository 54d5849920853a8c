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
    if (outLayout.nb_channels == 1 && inLayout.nb_channels == 2) {
        const double matrix[2] = { 0.5, 0.5 };
        swr_set_matrix(swr.get(), matrix, 2);
    }
    rc = swr_init(swr.get());
    if (rc < 0)
        throw error(MediaError::Code::decodeFailed, QStringLiteral("The sound can't be converted"), rc);
    return swr;
}

MediaTime scaleTime(const MediaTime& t, const MediaTime& num, const MediaTime& den)
{
    if (!t.isNumeric() || !num.isNumeric() || !den.isNumeric() || den.value == 0)
        return MediaTime::invalid();
    const std::int32_t scale = std::max({ t.timescale, num.timescale, den.timescale });
    // Long double keeps 64 bits of mantissa: exact for the magnitudes of media times.
    const long double v = (long double)t.value * num.value * den.timescale * scale
        / ((long double)t.timescale * num.timescale * den.value);
    const long double r = v < 0 ? -std::floor(-v + 0.5L) : std::floor(v + 0.5L);
    if (r > (long double)std::numeric_limits<std::int64_t>::max() || r < (long double)std::numeric_limits<std::int64_t>::min())
        return r > 0 ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    return MediaTime(std::int64_t(r), scale);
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
        return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

} // namespace detail
} // namespace kestrine::platform::media
