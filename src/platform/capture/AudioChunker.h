#pragma once
// Sound that arrives in pieces of any length, without times of its own (a sound server's
// fragments, a toolkit's reads), cut into buffers of one fixed length from a bounded pool and
// stamped by the AudioTimestamper rule. A piece's last frame is taken to have been recorded at
// its arrival, each earlier frame one sample period before the next. With every buffer of the
// pool still held, the sound of one buffer is lost; the stamps then show the gap.
#include "platform/capture/AudioTimestamper.h"
#include "platform/capture/CapturePools.h"
#include "platform/media/AudioBuffer.h"

#include <functional>
#include <memory>

namespace kestrine::platform::capture {

class AudioChunker {
public:
    using Deliver = std::function<void(const std::shared_ptr<media::AudioBuffer>&)>;

    AudioChunker(media::AudioFormat format, int framesPerBuffer, int poolLimit, Deliver deliver);

    // Interleaved frames in the chunker's format, `frames` of them, the last recorded at
    // `arrivalSeconds` on the host clock.
    void append(const void* data, int frames, double arrivalSeconds);
    // Frames that were lost (a hole in the stream): the buffer under way is dropped and the next
    // one anchored afresh.
    void skip();

private:
    media::AudioFormat format_;
    int framesPerBuffer_;
    AudioBufferPool pool_;
    AudioTimestamper stamper_;
    Deliver deliver_;
    std::shared_ptr<media::AudioBuffer> current_; // being filled; none between buffers
    int filled_ = 0;
    double currentStart_ = 0; // host seconds of the current buffer's first frame
    bool losing_ = false;     // the current buffer's sound is lost (no buffer was free)
};

} // namespace kestrine::platform::capture
