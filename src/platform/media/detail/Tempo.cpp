/*
 * Runs sound through a libavfilter graph: a buffer source, one or more atempo stages and a buffer
 * sink. push() feeds a block and at once collects what the graph gives back into out_, from which
 * pull() copies. Output doesn't arrive block for block with the input, so a caller pushes until
 * available() is enough, and calls finish() after the last input to get the tail.
 */
#include "platform/media/detail/Tempo.h"

#include "platform/media/MediaInternal.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace kestrine::platform::media::detail {

namespace {

MediaError tempoError(int code)
{
    return error(MediaError::Code::decodeFailed, QStringLiteral("The sound's speed can't be changed"), code);
}

// atempo takes 0.5…100 at a time: slower tempos become a chain of halvings and a remainder.
std::vector<double> tempoChain(double tempo)
{
    // A tempo of 0.2 gives 0.5, 0.5, 0.8 and a tempo of 250 gives 100, 2.5; the product of the
    // steps is the tempo asked for.
    std::vector<double> chain;
    while (tempo < 0.5) {
        chain.push_back(0.5);
        tempo /= 0.5;
    }
    while (tempo > 100.0) {
        chain.push_back(100.0);
        tempo /= 100.0;
    }
    chain.push_back(tempo);
    return chain;
}

} // namespace

Tempo::Tempo(double tempo, int sampleRate, int channels)
    : channels_(channels)
    , sampleRate_(sampleRate)
{
    // Written as a negated comparison so that NaN is refused too.
    if (!(tempo > 0) || channels <= 0 || sampleRate <= 0)
        throw MediaError(MediaError::Code::invalidOperation, QStringLiteral("The sound's speed can't be changed to %1.").arg(tempo));
    graph_.reset(avfilter_graph_alloc());
    if (!graph_)
        throw std::bad_alloc();
    graph_->nb_threads = 1;

    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    char layoutName[64] = {};
    av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
    av_channel_layout_uninit(&layout);
    const std::string args = "sample_rate=" + std::to_string(sampleRate) + ":sample_fmt=flt:channel_layout=" + layoutName
        + ":time_base=1/" + std::to_string(sampleRate);
    int rc = avfilter_graph_create_filter(&source_, avfilter_get_by_name("abuffer"), "in", args.c_str(), nullptr, graph_.get());
    if (rc < 0)
        throw tempoError(rc);
    rc = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph_.get());
    if (rc < 0)
        throw tempoError(rc);
    // Holds the sink to interleaved float: drainSink() reads data[0] as one run of samples for all
    // channels, which a planar format would break.
    const AVSampleFormat formats[] = { AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_NONE };
    rc = av_opt_set_int_list(sink_, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    if (rc < 0)
        throw tempoError(rc);

    AVFilterContext* previous = source_;
    int index = 0;
    // Each stage needs its own name in the graph, and takes its input from the stage made before
    // it.
    for (const double step : tempoChain(tempo)) {
        AVFilterContext* f = nullptr;
        const std::string name = "tempo" + std::to_string(index++);
        const std::string value = "tempo=" + std::to_string(step);
        rc = avfilter_graph_create_filter(&f, avfilter_get_by_name("atempo"), name.c_str(), value.c_str(), nullptr, graph_.get());
        if (rc < 0)
            throw tempoError(rc);
        rc = avfilter_link(previous, 0, f, 0);
        if (rc < 0)
            throw tempoError(rc);
        previous = f;
    }
    rc = avfilter_link(previous, 0, sink_, 0);
    if (rc < 0)
        throw tempoError(rc);
    rc = avfilter_graph_config(graph_.get(), nullptr);
    if (rc < 0)
        throw tempoError(rc);

    // Each atempo stage puts input sample x at output (x − w/2) / tempo, w its window (the
    // power of two from rate/24 up): its output leads by half a window. A lead-in of silence
    // of that length, carried through the stages before, puts every sample back in its place;
    // what the lead-in itself becomes falls before the output's start and is never given out.
    int window = 1;
    while (window < sampleRate / 24)
        window *= 2;
    double lead = 0, scale = 1;
    for (const double step : tempoChain(tempo)) {
        // A later stage sees sound already stretched by the earlier ones, so its half window
        // counts in input frames times the tempo so far. At 48000 Hz the window is 2048; for the
        // steps 0.5, 0.5, 0.8 the lead is 1024 + 512 + 256 = 1792 frames.
        lead += window / 2.0 * scale;
        scale *= step;
    }
    const std::vector<float> silence(std::size_t(std::lround(lead)) * std::size_t(channels), 0.0f);
    // Goes through push() like any input, so pts_ has already moved on by the lead when the
    // caller's first samples arrive.
    push(silence.data(), int(std::lround(lead)));
}

void Tempo::push(const float* samples, int frames)
{
    if (frames <= 0 || finished_)
        return;
    AVFrame* f = frame_.get();
    av_frame_unref(f);
    f->format = AV_SAMPLE_FMT_FLT;
    f->sample_rate = sampleRate_;
    av_channel_layout_default(&f->ch_layout, channels_);
    f->nb_samples = frames;
    // Counted in frames since the first push, which fits the source's time base of 1/sampleRate.
    f->pts = pts_;
    if (av_frame_get_buffer(f, 0) < 0)
        throw std::bad_alloc();
    std::memcpy(f->data[0], samples, std::size_t(frames) * std::size_t(channels_) * sizeof(float));
    pts_ += frames;
    // With KEEP_REF the graph takes a reference of its own and frame_ stays ours, so it has to be
    // released here before drainSink() uses the same frame for output.
    const int rc = av_buffersrc_add_frame_flags(source_, f, AV_BUFFERSRC_FLAG_KEEP_REF);
    av_frame_unref(f);
    if (rc < 0)
        throw tempoError(rc);
    drainSink();
}

void Tempo::finish()
{
    if (finished_)
        return;
    // Set before the flush, so a push() or second finish() after this does nothing, even if the
    // flush throws.
    finished_ = true;
    // A null frame tells the source that the input has ended.
    const int rc = av_buffersrc_add_frame_flags(source_, nullptr, 0);
    if (rc < 0)
        throw tempoError(rc);
    drainSink();
}

void Tempo::drainSink()
{
    AVFrame* f = frame_.get();
    while (true) {
        const int rc = av_buffersink_get_frame(sink_, f);
        // EAGAIN means the graph needs more input first, EOF that it has been emptied after
        // finish(); neither is a failure.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return;
        if (rc < 0)
            throw tempoError(rc);
        // Removes the samples already taken once they fill at least half of the buffer. The move
        // is then never larger than what it frees, and out_ doesn't grow with the length of the
        // sound. read_ counts floats, not frames.
        if (read_ > 0 && read_ * 2 >= out_.size()) {
            out_.erase(out_.begin(), out_.begin() + std::ptrdiff_t(read_));
            read_ = 0;
        }
        const float* data = reinterpret_cast<const float*>(f->data[0]);
        out_.insert(out_.end(), data, data + std::size_t(f->nb_samples) * std::size_t(channels_));
        av_frame_unref(f);
    }
}

int Tempo::pull(float* into, int frames)
{
    // A negative count is taken as 0, and a request for more than is ready gives a short result,
    // so the caller must look at the number returned.
    const int n = int(std::min<std::size_t>(std::size_t(std::max(frames, 0)), available()));
    const std::size_t count = std::size_t(n) * std::size_t(channels_);
    std::copy(out_.begin() + std::ptrdiff_t(read_), out_.begin() + std::ptrdiff_t(read_ + count), into);
    read_ += count;
    return n;
}

} // namespace kestrine::platform::media::detail
