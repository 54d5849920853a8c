#include "platform/media/ImageGenerator.h"

#include "platform/media/StreamSource.h"
#include "platform/media/detail/SourcePictures.h"

#include <QImage>

#include <cmath>

namespace kestrine::platform::media {

struct ImageGenerator::Impl {
    Track track;
    std::unique_ptr<detail::StreamSource> source;
    ff::CodecContext decoder;
    ff::Packet packet = ff::makePacket();
    ff::Frame current = ff::makeFrame(); // the last frame taken from the decoder
    bool haveCurrent = false;
    bool inputDone = false;
    MediaTime nominal = frameDuration;
    ff::Scaler scaler;

    MediaTime timeOf(const AVFrame* f) const { return detail::frameTime(f, source->stream()); }
    MediaTime durationOf(const AVFrame* f) const
    {
        const MediaTime d = detail::toMediaTime(f->pkt_duration, source->stream()->time_base);
        return d.isNumeric() && d > MediaTime::zero() ? d : nominal;
    }

    void restart(const MediaTime& t)
    {
        source->seek(t);
        avcodec_flush_buffers(decoder.get());
        inputDone = false;
        haveCurrent = false;
    }

    // Whether decoding on from the current frame reaches `t` without passing a key frame that
    // a seek would land on.
    bool canContinue(const MediaTime& t) const
    {
        if (!haveCurrent)
            return false;
        const MediaTime at = timeOf(current.get());
        if (!at.isNumeric() || t < at)
            return false;
        AVStream* st = source->stream();
        const std::int64_t ts = detail::toTimestamp(t, st->time_base);
        const int index = av_index_search_timestamp(st, ts, AVSEEK_FLAG_BACKWARD);
        if (index < 0)
            return false;
        const AVIndexEntry* key = avformat_index_get_entry(st, index);
        return key && detail::toMediaTime(key->timestamp, st->time_base) <= at;
    }

    // Takes the next frame from the decoder into `into`; false at the end.
    bool decodeInto(AVFrame* into)
    {
        av_frame_unref(into);
        return detail::decodeNext(decoder.get(), *source, packet.get(), into, inputDone);
    }
};

// A video composition's pictures: the source pictures, the compositor and its buffers.
struct ImageGenerator::Drawn {
    std::shared_ptr<const VideoComposition> composition;
    std::unique_ptr<detail::SourcePictures> pictures;
    std::shared_ptr<VideoCompositor> compositor;
    std::shared_ptr<VideoCompositionRenderContext> context;
    std::shared_ptr<const image::PixelBuffer> black;
    QTransform turn; // the shown track's transform, for a composition drawn without its own video composition
};

ImageGenerator::ImageGenerator(std::shared_ptr<const Asset> asset)
    : asset_(std::move(asset))
{
}

ImageGenerator::~ImageGenerator() = default;

namespace {

// The quarter turn and flip of a track's matrix that stand it upright: only the nearest signed
// permutation of its 2 × 2 part counts, never its scale, shear or offset, so a matrix from the
// file can't make a picture larger than the frame. A zero or degenerate matrix (one that folds
// the picture onto a line or a point) has no upright form and is an error.
QTransform uprightTurn(const QTransform& m)
{
    const double a = m.m11(), b = m.m12(), c = m.m21(), d = m.m22();
    const double straight = std::abs(a * d), crossed = std::abs(b * c);
    const double det = a * d - b * c;
    if (!std::isfinite(det) || std::abs(det) <= 1e-9 * std::max(straight, crossed))
        throw MediaError(MediaError::Code::unreadable, QStringLiteral("The movie's picture orientation is not valid."));
    const auto sign = [](double v) { return v < 0 ? -1.0 : 1.0; };
    return straight >= crossed ? QTransform(sign(a), 0, 0, sign(d), 0, 0) : QTransform(0, sign(b), sign(c), 0, 0, 0);
}

// The largest scale (at most 1) that fits `shown` into `maximum`; an empty side of `maximum`
// sets no limit.
double fittingScale(const QSizeF& shown, const QSizeF& maximum)
{
    double scale = 1;
    if (maximum.width() > 0 && shown.width() > maximum.width())
        scale = std::min(scale, maximum.width() / shown.width());
    if (maximum.height() > 0 && shown.height() > maximum.height())
        scale = std::min(scale, maximum.height() / shown.height());
    return scale;
}

// The picture of `frame`, scaled by `scale`, turned by `turn`, as a bitmap.
image::Bitmap toBitmap(const AVFrame* frame, double scale, const QTransform& turn, ff::Scaler& scaler)
{
    const int w = std::max(1, int(std::lround(frame->width * scale)));
    const int h = std::max(1, int(std::lround(frame->height * scale)));
    scaler.reset(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_RGBA,
        scale < 1 ? SWS_AREA : SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler)
        throw MediaError(MediaError::Code::decodeFailed, QStringLiteral("The picture can't be converted."));
    const int cs = detail::swsColorspace(frame->colorspace, frame->height);
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(cs), frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
        sws_getCoefficients(cs), 1, 0, 1 << 16, 1 << 16);
    QImage picture(w, h, QImage::Format_RGBA8888_Premultiplied);
    if (picture.isNull())
        throw std::bad_alloc();
    std::uint8_t* dst[4] = { picture.bits(), nullptr, nullptr, nullptr };
    const int stride[4] = { int(picture.bytesPerLine()), 0, 0, 0 };
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, dst, stride);
    if (!turn.isIdentity())
        picture = picture.transformed(turn);
    if (picture.isNull())
        throw std::bad_alloc();
    return image::Bitmap::fromQImage(picture);
}

} // namespace

image::Bitmap ImageGenerator::image(const MediaTime& time, MediaTime* actualTime)
{
    std::lock_guard lock(mutex_);
    // Whatever goes wrong underneath reaches the caller as the one error this class throws.
    try {
        return pictureAt(time, actualTime);
    } catch (const MediaError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw MediaError(MediaError::Code::decodeFailed, QStringLiteral("There isn't enough memory for the picture."));
    } catch (const std::exception& e) {
        throw MediaError(MediaError::Code::decodeFailed, QStringLiteral("The picture can't be made: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        throw MediaError(MediaError::Code::decodeFailed, QStringLiteral("The picture can't be made."));
    }
}

image::Bitmap ImageGenerator::pictureAt(const MediaTime& time, MediaTime* actualTime)
{
    if (!time.isNumeric())
        throw MediaError(MediaError::Code::noPicture, QStringLiteral("No picture was asked for: the time is not valid."));
    const auto* file = dynamic_cast<const FileAsset*>(asset_.get());
    if (videoComposition_ || !file)
        return drawnImage(time, actualTime);

    if (!impl_) {
        auto videos = asset_->tracks(MediaType::video);
        if (videos.empty())
            throw MediaError(MediaError::Code::noSuchTrack, QStringLiteral("The file has no video."));
        auto impl = std::make_unique<Impl>();
        impl->track = videos.front();
        for (const Track& t : videos)
            if (t.isEnabled) {
                impl->track = t;
                break;
            }
        impl->source = std::make_unique<detail::StreamSource>(*file, impl->track);
        impl->decoder = detail::openDecoder(impl->track, impl->source->stream(), decoderThreads_);
        const AVRational rate = impl->source->stream()->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            impl->nominal = MediaTime(rate.den, rate.num);
        impl_ = std::move(impl);
    }
    Impl& d = *impl_;

    const MediaTime earliest = time - toleranceBefore_;
    const MediaTime latest = time + toleranceAfter_;
    auto covers = [&](const AVFrame* f) {
        const MediaTime t = d.timeOf(f);
        return t.isNumeric() && t <= time && time < t + d.durationOf(f);
    };
    auto near = [&](const AVFrame* f) {
        const MediaTime t = d.timeOf(f);
        return t.isNumeric() && t >= earliest && t <= latest;
    };

    try {
        if (!d.canContinue(time))
            d.restart(time);
        ff::Frame next = ff::makeFrame();
        const AVFrame* chosen = nullptr;
        if (!d.haveCurrent)
            d.haveCurrent = d.decodeInto(d.current.get());
        // The first frame after a seek is a key frame: good enough when the tolerance allows.
        if (d.haveCurrent && (covers(d.current.get()) || (near(d.current.get()) && d.timeOf(d.current.get()) <= time)))
            chosen = d.current.get();
        while (!chosen && d.haveCurrent) {
            const bool more = d.decodeInto(next.get());
            if (!more) {
                // The last frame stands for times up to its end, and for later ones within the tolerance.
                if (covers(d.current.get()) || near(d.current.get()))
                    chosen = d.current.get();
                break;
            }
            if (d.timeOf(next.get()) > time) {
                if (covers(d.current.get()) || (near(d.current.get()) && !near(next.get())))
                    chosen = d.current.get();
                else if (near(next.get())) {
                    std::swap(d.current, next);
                    chosen = d.current.get();
                }
                else {
                    std::swap(d.current, next);
                }
                break;
            }
            std::swap(d.current, next);
            if (covers(d.current.get()))
                chosen = d.current.get();
        }
        if (!chosen)
            throw MediaError(MediaError::Code::noPicture,
                QStringLiteral("The movie has no picture at %1 s.").arg(time.seconds(), 0, 'f', 3));

        const QTransform turn = appliesTransform_ ? uprightTurn(d.track.preferredTransform) : QTransform();
        const QSizeF shown = turn.mapRect(QRectF(0, 0, chosen->width, chosen->height)).size();
        const double scale = fittingScale(shown, maximumSize_);
        if (actualTime)
            *actualTime = d.timeOf(chosen);
        return toBitmap(chosen, scale, turn, d.scaler);
    } catch (...) {
        // The decoder's position is unknown after a failure: the next request seeks afresh.
        d.haveCurrent = false;
        throw;
    }
}

namespace {

// A BGRA buffer as a bitmap, turned and scaled down to fit the maximum size.
image::Bitmap toBitmap(const image::PixelBuffer& b, const QTransform& turn, const QSizeF& maximum)
{
    QImage picture(b.data(), b.width(), b.height(), int(b.bytesPerRow()), QImage::Format_ARGB32_Premultiplied);
    QImage shown = turn.isIdentity() ? picture.copy() : picture.transformed(turn);
    const double scale = fittingScale(shown.size(), maximum);
    if (scale < 1)
        shown = shown.scaled(std::max(1, int(std::lround(shown.width() * scale))), std::max(1, int(std::lround(shown.height() * scale))),
            Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (shown.isNull())
        throw std::bad_alloc();
    return image::Bitmap::fromQImage(shown);
}

} // namespace

image::Bitmap ImageGenerator::drawnImage(const MediaTime& time, MediaTime* actualTime)
{
    if (!drawn_) {
        auto d = std::make_unique<Drawn>();
        d->composition = videoComposition_;
        if (!d->composition) {
            d->composition = VideoComposition::plain(*asset_);
            if (!d->composition)
                throw MediaError(MediaError::Code::noSuchTrack, QStringLiteral("The file has no video."));
            if (appliesTransform_)
                d->turn = uprightTurn(asset_->track(d->composition->instructions.front()->passthroughTrackID)->preferredTransform);
        }
        if (!d->composition->frameDuration.isNumeric() || d->composition->frameDuration <= MediaTime::zero()
            || d->composition->renderSize.isEmpty())
            throw MediaError(MediaError::Code::invalidOperation, QStringLiteral("The video composition is not valid."));
        d->pictures = std::make_unique<detail::SourcePictures>(*asset_, 0);
        d->context = std::make_shared<VideoCompositionRenderContext>(d->composition->renderSize, d->composition->frameDuration);
        d->black = detail::blackFrame(d->composition->renderSize);
        if (d->composition->customVideoCompositor) {
            d->compositor = d->composition->customVideoCompositor();
            if (d->compositor)
                d->compositor->renderContextChanged(*d->context);
        }
        drawn_ = std::move(d);
    }
    Drawn& d = *drawn_;
    const MediaTime fd = d.composition->frameDuration;
    const MediaTime end = asset_->duration();

    // The frame of the grid that shows at the time, when the tolerance lets it stand in; else
    // the picture drawn for the time itself. Times outside the asset take its first or last
    // frame when the tolerance reaches it.
    auto gridFrame = [&](const MediaTime& t) {
        const std::int64_t k = std::int64_t(std::floor(t.seconds() / fd.seconds() + 1e-9));
        return MediaTime(fd.value * std::max<std::int64_t>(k, 0), fd.timescale);
    };
    MediaTime at = time;
    if (time < MediaTime::zero()) {
        if (MediaTime::zero() - time > toleranceAfter_)
            throw MediaError(MediaError::Code::noPicture, QStringLiteral("The movie has no picture at %1 s.").arg(time.seconds(), 0, 'f', 3));
        at = MediaTime::zero();
    } else if (time >= end) {
        const MediaTime last = gridFrame(end - MediaTime(1, 1'000'000));
        if (!(end > MediaTime::zero()) || time - last > toleranceBefore_)
            throw MediaError(MediaError::Code::noPicture, QStringLiteral("The movie has no picture at %1 s.").arg(time.seconds(), 0, 'f', 3));
        at = last;
    } else {
        const MediaTime grid = gridFrame(time);
        if (time - grid <= toleranceBefore_)
            at = grid;
    }

    auto instruction = d.composition->instructionAt(at);
    std::vector<VideoCompositionRequest::Source> sources;
    if (instruction) {
        std::vector<std::int32_t> ids = instruction->sourceTrackIDsAt(at);
        if (ids.empty())
            ids = d.pictures->videoTrackIDs();
        if (instruction->passthroughTrackID != 0 && std::find(ids.begin(), ids.end(), instruction->passthroughTrackID) == ids.end())
            ids.push_back(instruction->passthroughTrackID);
        sources = d.pictures->gather(at, ids);
    }
    auto request = std::make_shared<VideoCompositionRequest>(at, std::move(instruction), std::move(sources), d.context);
    detail::startRequest(request, d.compositor.get(), d.black);
    auto frame = request->wait();
    if (actualTime)
        *actualTime = at;
    return toBitmap(*frame, d.turn, maximumSize_);
}

} // namespace kestrine::platform::media
