#pragma once
// AAC of finished sound, encoded in pieces on several threads.
//
// One AAC encoder works through a file one frame after another, which makes the encoder the
// slowest step of every sound-only file. Frames are not independent (each frame's transform
// overlaps the one before), so the pieces are cut on frame boundaries and each piece's encoder
// starts a few frames early and runs a few frames past the piece: the frames a piece keeps are
// then the frames one encoder would have made from the same sound, and a decoder joins them
// seamlessly. Packet times are those of one encoder fed the whole sound (the encoder's usual
// priming before 0 included), in samples.
#include "platform/media/FFmpegHandles.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <vector>

namespace kestrine::platform::media::detail {

class AacPieces {
public:
    static constexpr int frameSize = 1024;

    // `model`: an opened AAC encoder whose sample rate, channel layout, bit rate and flags the
    // pieces' encoders copy. `pieceFrames`: frames per piece; `parallel`: pieces encoded at once.
    AacPieces(const AVCodecContext& model, int pieceFrames, int parallel);
    // Waits for pieces still being encoded; their packets are dropped.
    ~AacPieces();
    AacPieces(const AacPieces&) = delete;
    AacPieces& operator=(const AacPieces&) = delete;

    using Deliver = std::function<void(ff::Packet)>;
    // Planar float samples (`count` per channel). Packets of pieces that are done go to `deliver`
    // in time order, on the calling thread.
    void add(const float* const* planes, int count, const Deliver& deliver);
    // The rest of the sound as the last piece; every packet left goes to `deliver`.
    void finish(const Deliver& deliver);

private:
    // Frames encoded before a piece's first kept frame, and past its last.
    static constexpr int leadFrames = 4;
    static constexpr int tailFrames = 2;

    struct Model {
        int sampleRate = 48000;
        int channels = 2;
        std::int64_t bitRate = 0;
        int flags = 0;
    };
    static std::vector<ff::Packet> encode(Model model, std::vector<std::vector<float>> planes, std::int64_t firstSample,
                                          std::int64_t keepFrom, std::int64_t keepTo);
    void launch(std::int64_t end, bool last);
    void collect(std::size_t atMost, const Deliver& deliver);

    Model model_;
    std::int64_t pieceSamples_;
    std::size_t parallel_;
    std::vector<std::vector<float>> pending_; // per channel, from sample pendingStart_
    std::int64_t pendingStart_ = 0;
    std::int64_t nextKeep_ = 0; // first packet time the next piece keeps (0: the first piece keeps all)
    int pieceCount_ = 0;
    std::deque<std::future<std::vector<ff::Packet>>> running_;
};

} // namespace kestrine::platform::media::detail
