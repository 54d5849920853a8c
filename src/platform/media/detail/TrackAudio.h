#pragma once
// The sound of one track of any asset as one continuous run of interleaved float PCM from a
// start time on: each segment's file sound in its place, played faster or slower at its rate
// with its pitch kept, and silence where a segment is empty or its file has no sound. Segment
// edges sit on whole sample positions counted from time zero, so pieces never drift apart.
// Internal to platform/media.
#include "platform/media/Asset.h"
#include "platform/media/AudioBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrine::platform::media::detail {

class AudioSource;
class Tempo;

class TrackAudio {
public:
    // `format` must be float32. Throws MediaError when a file cannot be opened later, on read().
    TrackAudio(std::vector<TrackSegment> segments, AudioFormat format, const MediaTime& start);
    ~TrackAudio();
    TrackAudio(const TrackAudio&) = delete;
    TrackAudio& operator=(const TrackAudio&) = delete;

    // The next `frames` frames into `out`. Throws MediaError when a file cannot be decoded.
    void read(float* out, int frames);
    // The sample position of time t at the format's rate.
    static std::int64_t positionOf(const MediaTime& t, int sampleRate);

private:
    struct Piece {
        TrackSegment segment;
        std::int64_t begin = 0, end = 0; // sample positions of the target range
    };
    void enter(std::size_t index);
    void readPiece(float* out, int frames);
    void pullSource(float* out, int frames);

    std::vector<Piece> pieces_;
    AudioFormat format_;
    std::int64_t position_ = 0;
    std::size_t index_ = 0;
    bool entered_ = false;
    // The piece being played.
    std::unique_ptr<AudioSource> source_;
    std::unique_ptr<Tempo> tempo_;
    std::int64_t local_ = 0;     // source frames taken so far
    std::int64_t localEnd_ = 0;  // source frames the piece plays (scaled pieces)
    bool tempoDone_ = false;
    std::vector<float> scratch_;
};

} // namespace kestrine::platform::media::detail
