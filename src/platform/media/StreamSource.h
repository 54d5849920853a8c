#pragma once
// The packets of one stream, and the decoding loop over them, shared by the reader and the
// image generator. Internal to platform/media.
#include "platform/media/Asset.h"
#include "platform/media/MediaInternal.h"

#include <algorithm>

namespace kestrine::platform::media::detail {

inline MediaError decodeError(const QString& what, int code)
{
    return detail::error(MediaError::Code::decodeFailed, what, code);
}

// The packets of one stream of a file opened for one reader alone.
class StreamSource {
public:
    StreamSource(const FileAsset& asset, const Track& track)
        : input_(detail::openInput(asset.path(), asset.inputLength()))
        , index_(track.streamIndex)
        , readable_(asset.readableBytes())
    {
        if (index_ < 0 || unsigned(index_) >= input_->nb_streams)
            throw MediaError(MediaError::Code::noSuchTrack, QStringLiteral("The track is missing from the file."));
        for (unsigned i = 0; i < input_->nb_streams; ++i)
            input_->streams[i]->discard = int(i) == index_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }

    AVStream* stream() const { return input_->streams[index_]; }
    // How far the key frames read so far show after their decode time (frames reordered), in
    // the stream's time base: the file's index holds decode times.
    std::int64_t keyLead() const { return keyLead_; }

    // Moves to the last key frame at or before `t`.
    void seek(const MediaTime& t)
    {
        const std::int64_t ts = detail::toTimestamp(t, stream()->time_base);
        if (av_seek_frame(input_.get(), index_, ts, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(input_.get(), index_, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    }

    // The next packet of the stream; false at its end, which for an unfinished movie is the
    // end of its last complete fragment.
    bool next(AVPacket* packet)
    {
        while (true) {
            av_packet_unref(packet);
            const int rc = av_read_frame(input_.get(), packet);
            if (rc == AVERROR_EOF)
                return false;
            if (rc < 0) {
                if (avio_feof(input_->pb))
                    return false;
                throw decodeError(QStringLiteral("The file can't be read"), rc);
            }
            if (packet->stream_index != index_)
                continue;
            if (packet->pos >= 0 && packet->pos + packet->size > readable_)
                return false;
            if ((packet->flags & AV_PKT_FLAG_KEY) && packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE)
                keyLead_ = std::max(keyLead_, packet->pts - packet->dts);
            return true;
        }
    }

private:
    ff::InputFormat input_;
    int index_;
    std::int64_t readable_;
    std::int64_t keyLead_ = 0;
};

inline ff::CodecContext openDecoder(const Track& track, AVStream* stream, int threads)
{
    const AVCodecParameters* par = detail::parameters(*track.format);
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        throw MediaError(MediaError::Code::decodeFailed,
            QStringLiteral("The file's %1 samples can't be decoded here.").arg(track.format->codecName()));
    ff::CodecContext c(avcodec_alloc_context3(codec));
    if (!c)
        throw std::bad_alloc();
    int rc = avcodec_parameters_to_context(c.get(), par);
    if (rc < 0)
        throw decodeError(QStringLiteral("The decoder can't be set up"), rc);
    c->pkt_timebase = stream->time_base;
    c->thread_count = threads;
    rc = avcodec_open2(c.get(), codec, nullptr);
    if (rc < 0)
        throw decodeError(QStringLiteral("The decoder can't be opened"), rc);
    return c;
}

// Pulls decoded frames out of a decoder, feeding it packets from a source as needed.
// Returns false at the end of the stream. Damaged packets are skipped. Frames that are over by
// `neededFrom` (a time in the stream's time base) and that no other frame refers to are not
// decoded at all: a decoder on its way to a later frame needs only the frames it refers to.
inline bool decodeNext(AVCodecContext* decoder, StreamSource& source, AVPacket* packet, AVFrame* frame, bool& inputDone,
    std::int64_t neededFrom = AV_NOPTS_VALUE)
{
    while (true) {
        int rc = avcodec_receive_frame(decoder, frame);
        if (rc == 0)
            return true;
        if (rc == AVERROR_EOF)
            return false;
        if (rc != AVERROR(EAGAIN))
            throw decodeError(QStringLiteral("The samples can't be decoded"), rc);
        if (inputDone)
            return false;
        if (source.next(packet)) {
            const bool over = neededFrom != AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE && packet->duration > 0
                && packet->pts + packet->duration <= neededFrom;
            decoder->skip_frame = over ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            rc = avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            if (rc < 0 && rc != AVERROR_INVALIDDATA && rc != AVERROR(EAGAIN))
                throw decodeError(QStringLiteral("The samples can't be decoded"), rc);
        } else {
            inputDone = true;
            avcodec_send_packet(decoder, nullptr);
        }
    }
}

inline MediaTime frameTime(const AVFrame* frame, const AVStream* stream)
{
    std::int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE)
        ts = frame->pts;
    return detail::toMediaTime(ts, stream->time_base);
}

} // namespace kestrine::platform::media::detail
