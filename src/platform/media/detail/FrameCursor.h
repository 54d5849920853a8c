#pragma once
// Decoded pictures of one file track at asked source times. A cursor keeps its decoder's
// place: times asked in rising order decode forward (seeking ahead only past a key frame more
// than half a second away), an earlier time seeks back. A SourceFrame keeps the decoded
// picture and turns it into a pixel buffer once, on whichever thread first asks (the worker
// that draws the frame), so frames shown at several output times (slow motion) are converted
// once. Internal to platform/media.
#include "platform/image/PixelBuffer.h"
#include "platform/image/PixelBufferPool.h"
#include "platform/media/FileAsset.h"
#include "platform/media/StreamSource.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace kestrine::platform::media::detail {

class SourceFrame {
public:
    // `pool` makes BGRA pictures; `yuvPool`, when given, NV12 pictures for frames that are
    // 4:2:0 video-range BT.709 or BT.601, which then need no colour conversion at all.
    SourceFrame(ff::Frame frame, MediaTime time, std::shared_ptr<image::PixelBufferPool> pool,
        std::shared_ptr<image::PixelBufferPool> yuvPool = nullptr);
    const MediaTime& time() const { return time_; }
    // The picture at its decoded size: NV12 where the cursor reads YUV and the frame allows it,
    // else BGRA. The decoded frame is let go once converted, so its memory goes back to the
    // decoder. Throws MediaError when it can't be converted.
    std::shared_ptr<const image::PixelBuffer> picture() const;

private:
    mutable ff::Frame frame_;
    MediaTime time_;
    std::shared_ptr<image::PixelBufferPool> pool_;
    std::shared_ptr<image::PixelBufferPool> yuvPool_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const image::PixelBuffer> picture_;
};

class FrameCursor {
public:
    // `threads`: decoder threads, 0 for as many as there are cores. `yuv`: pictures in NV12
    // where the decoded frames allow it (for a consumer that takes NV12 in the end); BGRA
    // otherwise. Throws MediaError.
    FrameCursor(std::shared_ptr<const FileAsset> file, const Track& track, int threads, bool yuv = false);
    FrameCursor(const FrameCursor&) = delete;
    FrameCursor& operator=(const FrameCursor&) = delete;

    // The frame shown at source time s: the last one starting at or before it, the first one
    // for an earlier time; none when the track has no decodable frame. Once `stop` is set the
    // decoding towards s gives up and an earlier frame comes back (its asker has gone; the cursor
    // keeps its place). Throws MediaError.
    std::shared_ptr<SourceFrame> frameAt(const MediaTime& s, const std::atomic<bool>* stop = nullptr);
    // The time of the key frame at or before s as the file's index tells it; s itself when it
    // doesn't. The index holds decode times, which run ahead of picture times where frames are
    // reordered; they are corrected by what the key frames decoded so far showed, which is good
    // for choosing between seeking and decoding on, not for landing on (seekKeyFrame).
    MediaTime keyFrameAtOrBefore(const MediaTime& s) const;
    // Moves to the key frame the file's demuxer finds for s (by presentation time) and returns
    // the time of its picture, now the cursor's frame; s when no frame decodes there, and never
    // a time after s. Throws MediaError.
    MediaTime seekKeyFrame(const MediaTime& s);

private:
    void restart(const MediaTime& s);
    // The next decoded frame, leaving out frames over before `neededFrom` that nothing refers to.
    std::shared_ptr<SourceFrame> decode(const MediaTime& neededFrom);

    std::shared_ptr<const FileAsset> file_;
    Track track_;
    StreamSource source_;
    ff::CodecContext decoder_;
    ff::Packet packet_ = ff::makePacket();
    bool inputDone_ = false;
    bool ended_ = false;
    std::shared_ptr<SourceFrame> current_;
    std::shared_ptr<SourceFrame> next_;
    bool yuv_ = false;
    std::shared_ptr<image::PixelBufferPool> pool_;
    std::shared_ptr<image::PixelBufferPool> yuvPool_;
};

} // namespace kestrine::platform::media::detail
