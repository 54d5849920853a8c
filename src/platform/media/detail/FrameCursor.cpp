#include "platform/media/detail/FrameCursor.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace kestrine::platform::media::detail {

namespace {

// Forward jumps shorter than this decode through rather than seek: a seek empties the
// decoder's pipeline of frame threads.
constexpr double seekAhead = 0.5;

// One converter per thread: scaler contexts are not to be shared between threads.
struct Converter {
    ff::Scaler scaler;
    int key[5] = { -1, -1, -1, -1, -1 };

    void convert(const AVFrame* f, image::PixelBuffer& out)
    {
        const int w = f->width, h = f->height;
        const int k[5] = { w, h, f->format, int(f->colorspace), int(f->color_range) };
        if (!scaler || !std::equal(k, k + 5, key)) {
            scaler.reset(sws_getContext(w, h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!scaler)
                throw MediaError(MediaError::Code::decodeFailed, QStringLiteral("The picture can't be converted."));
            const int cs = swsColorspace(f->colorspace, h);
            sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(cs), f->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                sws_getCoefficients(cs), 1, 0, 1 << 16, 1 << 16);
            std::copy(k, k + 5, key);
        }
        std::uint8_t* dst[4] = { out.mutableData(0), nullptr, nullptr, nullptr };
        const int stride[4] = { int(out.bytesPerRow(0)), 0, 0, 0 };
        sws_scale(scaler.get(), f->data, f->linesize, 0, h, dst, stride);
    }
};

thread_local Converter converter;

// The matrix of a frame the picture graph can read as NV12 without converting its colours:
// 4:2:0 at 8 bits in video range, BT.709 or BT.601 (as the scaler would read it).
std::optional<image::YCbCrMatrix> nv12Matrix(const AVFrame* f)
{
    if ((f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_NV12) || f->color_range == AVCOL_RANGE_JPEG)
        return std::nullopt;
    switch (swsColorspace(f->colorspace, f->height)) {
    case SWS_CS_ITU709:
        return image::YCbCrMatrix::Bt709;
    case SWS_CS_ITU601:
        return image::YCbCrMatrix::Bt601;
    default:
        return std::nullopt;
    }
}

// The planes as they are: luma row by row, the two chroma planes interleaved.
void copyToNV12(const AVFrame* f, image::PixelBuffer& out)
{
    const int w = f->width, h = f->height;
    for (int y = 0; y < h; ++y)
        std::memcpy(out.mutableData(0) + out.bytesPerRow(0) * std::size_t(y), f->data[0] + std::ptrdiff_t(f->linesize[0]) * y,
            std::size_t(w));
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    for (int y = 0; y < ch; ++y) {
        std::uint8_t* o = out.mutableData(1) + out.bytesPerRow(1) * std::size_t(y);
        if (f->format == AV_PIX_FMT_NV12) {
            std::memcpy(o, f->data[1] + std::ptrdiff_t(f->linesize[1]) * y, std::size_t(cw) * 2);
            continue;
        }
        const std::uint8_t* u = f->data[1] + std::ptrdiff_t(f->linesize[1]) * y;
        const std::uint8_t* v = f->data[2] + std::ptrdiff_t(f->linesize[2]) * y;
        for (int x = 0; x < cw; ++x) {
            o[2 * x] = u[x];
            o[2 * x + 1] = v[x];
        }
    }
}

} // namespace

SourceFrame::SourceFrame(ff::Frame frame, MediaTime time, std::shared_ptr<image::PixelBufferPool> pool,
    std::shared_ptr<image::PixelBufferPool> yuvPool)
    : frame_(std::move(frame))
    , time_(time)
    , pool_(std::move(pool))
    , yuvPool_(std::move(yuvPool))
{
}

std::shared_ptr<const image::PixelBuffer> SourceFrame::picture() const
{
    std::lock_guard lock(mutex_);
    if (!picture_) {
        const std::optional<image::YCbCrMatrix> matrix = yuvPool_ ? nv12Matrix(frame_.get()) : std::nullopt;
        if (matrix) {
            auto buffer = yuvPool_->take();
            copyToNV12(frame_.get(), *buffer);
            buffer->setMatrix(*matrix);
            picture_ = std::move(buffer);
        } else {
            auto buffer = pool_->take();
            converter.convert(frame_.get(), *buffer);
            picture_ = std::move(buffer);
        }
        frame_.reset();
    }
    return picture_;
}

FrameCursor::FrameCursor(std::shared_ptr<const FileAsset> file, const Track& track, int threads, bool yuv)
    : file_(std::move(file))
    , track_(track)
    , source_(*file_, track_)
    , yuv_(yuv)
{
    decoder_ = openDecoder(track_, source_.stream(), threads);
}

std::shared_ptr<SourceFrame> FrameCursor::decode(const MediaTime& neededFrom)
{
    // A tick early, so that rounding never leaves out the frame shown at neededFrom.
    const std::int64_t from = neededFrom.isNumeric() ? toTimestamp(neededFrom, source_.stream()->time_base) - 1 : AV_NOPTS_VALUE;
    while (true) {
        ff::Frame f = ff::makeFrame();
        if (!decodeNext(decoder_.get(), source_, packet_.get(), f.get(), inputDone_, from))
            return nullptr;
        const MediaTime t = frameTime(f.get(), source_.stream());
        if (!t.isNumeric())
            continue;
        if (!pool_ || pool_->width() != f->width || pool_->height() != f->height) {
            pool_ = std::make_shared<image::PixelBufferPool>(image::PixelFormat::BGRA, f->width, f->height);
            if (yuv_)
                yuvPool_ = std::make_shared<image::PixelBufferPool>(image::PixelFormat::NV12, f->width, f->height);
        }
        return std::make_shared<SourceFrame>(std::move(f), t, pool_, yuvPool_);
    }
}

void FrameCursor::restart(const MediaTime& s)
{
    source_.seek(s);
    avcodec_flush_buffers(decoder_.get());
    inputDone_ = false;
    ended_ = false;
    next_.reset();
    current_ = decode(s);
    if (!current_)
        ended_ = true;
}

MediaTime FrameCursor::keyFrameAtOrBefore(const MediaTime& s) const
{
    // The index holds decode times: a key frame's picture shows keyLead() later (as far as the
    // key frames read so far tell).
    AVStream* st = source_.stream();
    const std::int64_t lead = source_.keyLead();
    const int index = av_index_search_timestamp(st, toTimestamp(s, st->time_base) - lead, AVSEEK_FLAG_BACKWARD);
    if (index < 0)
        return s;
    const AVIndexEntry* key = avformat_index_get_entry(st, index);
    if (!key)
        return s;
    const MediaTime t = toMediaTime(key->timestamp + lead, st->time_base);
    return t.isNumeric() ? t : s;
}

MediaTime FrameCursor::seekKeyFrame(const MediaTime& s)
{
    restart(s);
    return current_ ? std::min(current_->time(), s) : s;
}

std::shared_ptr<SourceFrame> FrameCursor::frameAt(const MediaTime& s, const std::atomic<bool>* stop)
{
    bool seek = !current_ || s < current_->time();
    if (!seek && (s - current_->time()).seconds() > seekAhead)
        seek = keyFrameAtOrBefore(s) > current_->time();
    if (seek)
        restart(s);
    while (current_) {
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        // A frame at or past s is the one shown at s: the next one isn't needed yet.
        if (!next_ && !(current_->time() < s))
            break;
        if (!next_ && !ended_) {
            next_ = decode(s);
            if (!next_)
                ended_ = true;
        }
        if (next_ && next_->time() <= s) {
            current_ = std::move(next_);
            continue;
        }
        break;
    }
    return current_;
}

} // namespace kestrine::platform::media::detail
