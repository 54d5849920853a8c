#pragma once
// Owners for FFmpeg's handles: each frees its handle in its destructor, so no path through
// the media code (an early return, an exception) can leak one. Internal to platform/media.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace kestrine::platform::media::ff {

// Where an input reads through our own AVIOContext (AVFMT_FLAG_CUSTOM_IO) instead of FFmpeg's
// file protocol: the context's opaque, owned by the context.
struct InputSource {
    virtual ~InputSource() = default;
};

// A custom AVIOContext with its buffer and its InputSource.
struct IOContextDeleter {
    void operator()(AVIOContext* io) const
    {
        if (!io)
            return;
        delete static_cast<InputSource*>(io->opaque);
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
using IOContext = std::unique_ptr<AVIOContext, IOContextDeleter>;

// Closing an input leaves a custom AVIOContext alone: it is freed after the input.
struct InputFormatDeleter {
    void operator()(AVFormatContext* c) const
    {
        const IOContext custom(c && (c->flags & AVFMT_FLAG_CUSTOM_IO) ? c->pb : nullptr);
        avformat_close_input(&c);
    }
};
using InputFormat = std::unique_ptr<AVFormatContext, InputFormatDeleter>;

// An output context owns its AVIOContext too (closed before the context is freed).
struct OutputFormatDeleter {
    void operator()(AVFormatContext* c) const
    {
        if (c && c->pb && !(c->oformat->flags & AVFMT_NOFILE))
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using OutputFormat = std::unique_ptr<AVFormatContext, OutputFormatDeleter>;

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using Scaler = std::unique_ptr<SwsContext, SwsDeleter>;

struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using Resampler = std::unique_ptr<SwrContext, SwrDeleter>;

struct AudioFifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using AudioFifo = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;

struct CodecParametersDeleter {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
using CodecParameters = std::unique_ptr<AVCodecParameters, CodecParametersDeleter>;

struct FilterGraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
using FilterGraph = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;

// A dictionary of options, freed at the end of its scope whatever FFmpeg left in it.
class Dictionary {
public:
    Dictionary() = default;
    ~Dictionary() { av_dict_free(&dict_); }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;
    void set(const char* key, const char* value) { av_dict_set(&dict_, key, value, 0); }
    void set(const char* key, const std::string& value) { set(key, value.c_str()); }
    void set(const char* key, long long value) { av_dict_set_int(&dict_, key, value, 0); }
    AVDictionary** get() { return &dict_; }

private:
    AVDictionary* dict_ = nullptr;
};

inline Frame makeFrame()
{
    Frame f(av_frame_alloc());
    if (!f)
        throw std::bad_alloc();
    return f;
}

inline Packet makePacket()
{
    Packet p(av_packet_alloc());
    if (!p)
        throw std::bad_alloc();
    return p;
}

// FFmpeg's text for an error code.
inline std::string errorText(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

} // namespace kestrine::platform::media::ff
