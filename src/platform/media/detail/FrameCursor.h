#pragma once
// Decoded pictures of one file track at asked source times. A cursor keeps its decoder's
// place: times asked in rising order decode forward (seeking ahead only past a key frame more
// than half a second away), an earlier time seeks back. A SourceFrame keeps the decoded
// picture and turns it into BGRA once, on whichever thread first asks, so frames shown at
// several output times (slow motion) are converted once. Internal to platform/media.
#include "platform/image/PixelBuffer.h"
#include "platform/image/PixelBufferPool.h"
#include "platform/media/FileAsset.h"
#include "platform/media/StreamSource.h"

#include <memory>
#include <mutex>

namespace kestrine::platform::media::detail {

class SourceFrame {
public:
    SourceFrame(ff::Frame frame, MediaTime time, std::shared_ptr<image::PixelBufferPool> pool);
    const MediaTime& time() const { return time_; }
    const AVFrame* frame() const { return frame_.get(); }
    // The picture as BGRA at its decoded size. Throws MediaError when it can't be converted.
    std::shared_ptr<const image::PixelBuffer> picture() const;

private:
    ff::Frame frame_;
    MediaTime time_;
    std::shared_ptr<image::PixelBufferPool> pool_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const image::PixelBuffer> picture_;
};

class FrameCursor {
public:
    // `threads`: decoder threads, 0 for as many as there are cores. Throws MediaError.
    FrameCursor(std::shared_ptr<const FileAsset> file, const Track& track, int threads);
    FrameCursor(const FrameCursor&) = delete;
    FrameCursor& operator=(const FrameCursor&) = delete;

    // The frame shown at source time s: the last one starting at or before it, the first one
    // for an earlier time; none when the track has no decodable frame. Throws MediaError.
    std::shared_ptr<SourceFrame> frameAt(const MediaTime& s);
    // The time of the key frame at or before s; s itself when the file's index doesn't tell.
    MediaTime keyFrameAtOrBefore(const MediaTime& s) const;

private:
    void restart(const MediaTime& s);
    std::shared_ptr<SourceFrame> decode();

    std::shared_ptr<const FileAsset> file_;
    Track track_;
    StreamSource source_;
    ff::CodecContext decoder_;
    ff::Packet packet_ = ff::makePacket();
    bool inputDone_ = false;
    bool ended_ = false;
    std::shared_ptr<SourceFrame> current_;
    std::shared_ptr<SourceFrame> next_;
    std::shared_ptr<image::PixelBufferPool> pool_;
};

} // namespace kestrine::platform::media::detail
