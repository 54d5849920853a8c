#pragma once
// The pictures an asset's video tracks show at asset times: each track's segments (copied when
// made, so later edits of a composition don't reach it) mapped to the file frames that fill
// them, one decoder cursor per file track. Used from one thread at a time. Internal.
#include "platform/media/VideoComposition.h"
#include "platform/media/detail/FrameCursor.h"

#include <map>
#include <tuple>
#include <memory>
#include <vector>

namespace kestrine::platform::media::detail {

class SourcePictures {
public:
    // `threads`: decoder threads per file track, 0 for every core. `yuv`: pictures in NV12
    // where the files allow it (FrameCursor). Throws MediaError.
    SourcePictures(const Asset& asset, int threads, bool yuv = false);

    // The picture of each named track at asset time t (a missing one where a track is empty
    // there, ends before t or is not a video track of the asset). `stop`, once set, cuts the
    // decoding short (FrameCursor::frameAt). Throws MediaError.
    std::vector<VideoCompositionRequest::Source> gather(const MediaTime& t, const std::vector<std::int32_t>& trackIDs,
        const std::atomic<bool>* stop = nullptr);
    // Every video track's identifier, in the asset's order.
    const std::vector<std::int32_t>& videoTrackIDs() const { return ids_; }
    // Moves a track's decoder to the key frame at or before asset time t and returns the time
    // its picture shows (the segment's start where the key frame lies before it); t where the
    // track shows nothing then. Throws MediaError.
    MediaTime seekKeyFrame(std::int32_t trackID, const MediaTime& t);

private:
    struct TrackState {
        std::vector<TrackSegment> segments;
        std::size_t hint = 0;
    };
    const TrackSegment* segmentAt(TrackState& state, const MediaTime& t);
    FrameCursor& cursorFor(std::int32_t trackID, const TrackSegment& segment);

    int threads_;
    bool yuv_;
    std::vector<std::int32_t> ids_;
    std::map<std::int32_t, TrackState> tracks_;
    std::map<std::tuple<std::int32_t, const FileAsset*, std::int32_t>, std::unique_ptr<FrameCursor>> cursors_;
};

// Runs one request: a black frame without an instruction, the named track's own picture for
// a pass-through instruction, else the compositor (which may finish later).
void startRequest(const std::shared_ptr<VideoCompositionRequest>& request, VideoCompositor* compositor,
    const std::shared_ptr<const image::PixelBuffer>& black);

// A black opaque BGRA frame of a size.
std::shared_ptr<const image::PixelBuffer> blackFrame(QSize size);

} // namespace kestrine::platform::media::detail
