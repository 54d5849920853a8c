/*
 * Cuts incoming sound into overlapping stretches, encodes each with its own AAC encoder on its own
 * thread, and hands the packets on in time order. add() gathers samples and, once a piece has its
 * tail, calls launch(), which copies the stretch out and starts encode() on it; collect() takes
 * results from the front of the queue. The pending samples and the queue belong to the calling
 * thread, since encode() works on copies alone. finish() comes once, after the last add().
 */
#include "platform/media/AacPieces.h"

#include "platform/media/MediaError.h"
#include "platform/media/MediaInternal.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <limits>

namespace kestrine::platform::media::detail {

// A packet with time p (the encoder's priming shifts every packet one frame early) is the
// transform of the sound from p − 1024 to p + 1024, and the encoder looks one frame further
// ahead to choose its window. A piece that keeps the packets from A to B is therefore fed from
// A − 1024 − lead frames to B + 1024 + tail frames; the lead frames bring its encoder into the
// state one encoder would be in by then.

AacPieces::AacPieces(const AVCodecContext& model, int pieceFrames, int parallel)
    : model_ { model.sample_rate, model.ch_layout.nb_channels, model.bit_rate, model.flags }
    , pieceSamples_(std::int64_t(std::max(pieceFrames, 2 * (leadFrames + tailFrames))) * frameSize)
    , parallel_(std::size_t(std::max(1, parallel)))
    , pending_(std::size_t(std::max(1, model.ch_layout.nb_channels)))
{
}

AacPieces::~AacPieces()
{
    // wait() rather than get(), so a failed piece cannot throw out of the destructor.
    for (auto& piece : running_)
        if (piece.valid())
            piece.wait();
}

void AacPieces::add(const float* const* planes, int count, const Deliver& deliver)
{
    if (count <= 0)
        return;
    for (std::size_t c = 0; c < pending_.size(); ++c)
        pending_[c].insert(pending_[c].end(), planes[c], planes[c] + count);
    // Stays true through the loop: launch() moves pendingStart_ forward by as many samples as it
    // erases.
    const std::int64_t pendingEnd = pendingStart_ + std::int64_t(pending_[0].size());
    // With pieces of 12 frames the first one keeps packets up to 12288 and starts once 12288 + 3 ·
    // 1024 = 15360 samples are in.
    while (pendingEnd >= nextKeep_ + pieceSamples_ + std::int64_t(frameSize) * (1 + tailFrames)) {
        // Makes room first, waiting for the oldest piece if need be, so that no more than
        // parallel_ run at once.
        collect(parallel_ - 1, deliver);
        launch(nextKeep_ + pieceSamples_, false);
    }
    // launch() never leaves more than parallel_ running, so this takes what is ready without
    // blocking.
    collect(parallel_, deliver);
}

void AacPieces::finish(const Deliver& deliver)
{
    collect(parallel_ - 1, deliver);
    launch(std::numeric_limits<std::int64_t>::max(), true);
    collect(0, deliver);
}

void AacPieces::launch(std::int64_t keepTo, bool last)
{
    const std::int64_t pendingEnd = pendingStart_ + std::int64_t(pending_[0].size());
    // The first piece has no lower bound because its priming packet has a time below 0.
    const std::int64_t keepFrom = pieceCount_ == 0 ? std::numeric_limits<std::int64_t>::min() : nextKeep_;
    // Stays a multiple of 1024, so each piece's frames fall on the same grid. For a piece keeping
    // from 12288 it is 12288 − 5 · 1024 = 7168.
    const std::int64_t first = std::max<std::int64_t>(0, nextKeep_ - std::int64_t(frameSize) * (1 + leadFrames));
    const std::int64_t end = last ? pendingEnd : keepTo + std::int64_t(frameSize) * (1 + tailFrames);

    std::vector<std::vector<float>> piece(pending_.size());
    for (std::size_t c = 0; c < pending_.size(); ++c)
        piece[c].assign(pending_[c].begin() + (first - pendingStart_), pending_[c].begin() + (end - pendingStart_));
    running_.push_back(std::async(std::launch::async, &AacPieces::encode, model_, std::move(piece), first, keepFrom, keepTo));
    ++pieceCount_;
    if (last)
        return;

    // Keep only what the next piece starts with.
    nextKeep_ = keepTo;
    const std::int64_t nextFirst = std::max<std::int64_t>(0, nextKeep_ - std::int64_t(frameSize) * (1 + leadFrames));
    if (nextFirst > pendingStart_) {
        for (auto& channel : pending_)
            channel.erase(channel.begin(), channel.begin() + (nextFirst - pendingStart_));
        pendingStart_ = nextFirst;
    }
}

void AacPieces::collect(std::size_t atMost, const Deliver& deliver)
{
    // Looks at the front alone: a later piece that is done early waits its turn, which keeps the
    // packets in order.
    while (!running_.empty()
           && (running_.size() > atMost
               || running_.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
        std::future<std::vector<ff::Packet>> piece = std::move(running_.front());
        running_.pop_front();
        for (ff::Packet& packet : piece.get()) // a failed piece throws here
            deliver(std::move(packet));
    }
}

std::vector<ff::Packet> AacPieces::encode(Model model, std::vector<std::vector<float>> planes, std::int64_t firstSample,
                                          std::int64_t keepFrom, std::int64_t keepTo)
{
    const ff::CodecContext encoder = openSoundEncoder(false, model.sampleRate, model.channels, model.bitRate, model.flags,
        MediaError::Code::writeFailed);
    AVCodecContext* c = encoder.get();
    int rc = 0;

    std::vector<ff::Packet> kept;
    auto receive = [&] {
        while (true) {
            ff::Packet packet = ff::makePacket();
            rc = avcodec_receive_packet(c, packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            if (rc < 0)
                throw error(MediaError::Code::writeFailed, QStringLiteral("Encoding failed"), rc);
            if (packet->pts == AV_NOPTS_VALUE)
                continue;
            // The encoder counts from 0 at its own first sample; this moves its times onto those
            // of the whole sound.
            packet->pts += firstSample;
            packet->dts = packet->dts == AV_NOPTS_VALUE ? packet->pts : packet->dts + firstSample;
            // The range is half open, so a packet at the border, say 12288, goes to the later
            // piece alone and appears once.
            if (packet->pts >= keepFrom && packet->pts < keepTo)
                kept.push_back(std::move(packet));
        }
    };

    const std::int64_t total = std::int64_t(planes[0].size());
    ff::Frame frame = ff::makeFrame();
    for (std::int64_t offset = 0; offset < total; offset += frameSize) {
        // Falls short of 1024 only at the end of the last piece; the others are whole frames long.
        const int n = int(std::min<std::int64_t>(frameSize, total - offset));
        AVFrame* f = frame.get();
        prepareSoundFrame(f, *c, n);
        for (std::size_t ch = 0; ch < planes.size(); ++ch)
            std::memcpy(f->data[ch], planes[ch].data() + offset, std::size_t(n) * sizeof(float));
        f->pts = offset;
        rc = avcodec_send_frame(c, f);
        if (rc < 0)
            throw error(MediaError::Code::writeFailed, QStringLiteral("Encoding failed"), rc);
        receive();
    }
    // A null frame tells the encoder that the input has ended, so the next receive() gets the
    // packets it still holds.
    rc = avcodec_send_frame(c, nullptr);
    if (rc < 0 && rc != AVERROR_EOF)
        throw error(MediaError::Code::writeFailed, QStringLiteral("Encoding failed"), rc);
    receive();
    return kept;
}

} // namespace kestrine::platform::media::detail
