/*
 * Turns an asset time into pictures in three steps: find the segment of the track that covers the
 * time, map the time into the segment's file, and ask the decoder cursor of that file track for
 * the frame. The cursors and each track's search hint change with every lookup, which is why calls
 * must not overlap. The free functions serve the next stage: startRequest() turns a request's
 * gathered pictures into a finished frame or an error.
 */
#include "platform/media/detail/SourcePictures.h"

namespace kestrine::platform::media::detail {

SourcePictures::SourcePictures(const Asset& asset, int threads, bool yuv)
    : threads_(threads)
    , yuv_(yuv)
{
    for (const Track& t : asset.tracks(MediaType::video)) {
        ids_.push_back(t.trackID);
        tracks_[t.trackID].segments = asset.segments(t.trackID);
    }
}

const TrackSegment* SourcePictures::segmentAt(TrackState& state, const MediaTime& t)
{
    auto& segs = state.segments;
    if (segs.empty())
        return nullptr;
    // Times mostly move forward: start from where the last one was found.
    if (state.hint >= segs.size() || t < segs[state.hint].target.start)
        state.hint = 0;
    // A time in a gap or past the end finds nothing and leaves the hint as it was, so the next
    // search still starts at the last segment that matched.
    for (std::size_t i = state.hint; i < segs.size(); ++i)
        if (segs[i].target.containsTime(t)) {
            state.hint = i;
            return &segs[i];
        }
    return nullptr;
}

FrameCursor& SourcePictures::cursorFor(std::int32_t trackID, const TrackSegment& segment)
{
    // The asset's track is part of the key, so two tracks showing the same file at different times
    // don't pull one decoder back and forth. Segments of one track cut from the same file track
    // share a cursor.
    auto key = std::make_tuple(trackID, segment.file.get(), segment.track.trackID);
    auto& cursor = cursors_[key];
    if (!cursor)
        cursor = std::make_unique<FrameCursor>(segment.file, segment.track, threads_, yuv_);
    return *cursor;
}

std::vector<VideoCompositionRequest::Source> SourcePictures::gather(const MediaTime& t, const std::vector<std::int32_t>& trackIDs,
    const std::atomic<bool>* stop)
{
    std::vector<VideoCompositionRequest::Source> out;
    out.reserve(trackIDs.size());
    for (const std::int32_t id : trackIDs) {
        VideoCompositionRequest::Source source;
        source.trackID = id;
        auto it = tracks_.find(id);
        if (it != tracks_.end())
            if (const TrackSegment* s = segmentAt(it->second, t); s && !s->isEmpty())
                source.frame = cursorFor(id, *s).frameAt(s->sourceTime(t), stop);
        // Added even without a picture, so the result matches trackIDs entry for entry.
        out.push_back(std::move(source));
    }
    return out;
}

MediaTime SourcePictures::seekKeyFrame(std::int32_t trackID, const MediaTime& t)
{
    auto it = tracks_.find(trackID);
    if (it == tracks_.end())
        return t;
    const TrackSegment* s = segmentAt(it->second, t);
    if (!s || s->isEmpty())
        return t;
    const MediaTime key = cursorFor(trackID, *s).seekKeyFrame(s->sourceTime(t));
    // With source 5–10 s shown from 20 s on at normal speed, t = 22 s maps to 7 s in the file. A
    // key frame at 6 s gives 21 s; one at 4 s lies before the cut and gives 20 s.
    if (key < s->source.start)
        return s->target.start;
    return s->targetTime(key);
}

std::shared_ptr<const image::PixelBuffer> blackFrame(QSize size)
{
    auto b = image::PixelBuffer::create(image::PixelFormat::BGRA, std::max(1, size.width()), std::max(1, size.height()));
    b->fill(0, 0, 0, 255);
    return b;
}

void startRequest(const std::shared_ptr<VideoCompositionRequest>& request, VideoCompositor* compositor,
    const std::shared_ptr<const image::PixelBuffer>& black)
{
    // What is thrown in here ends up in the request as its error, so the caller's thread goes on
    // and whoever waits for the frame is told.
    try {
        const auto& instruction = request->instructionPointer();
        if (!instruction) {
            request->finish(black);
            return;
        }
        if (instruction->passthroughTrackID != 0) {
            auto frame = request->sourceFrame(instruction->passthroughTrackID);
            request->finish(frame ? frame : black);
            return;
        }
        if (!compositor) {
            request->finish(MediaError(MediaError::Code::invalidOperation, QStringLiteral("The video composition has no compositor.")));
            return;
        }
        compositor->startRequest(request);
    } catch (const MediaError& e) {
        request->finish(e);
    } catch (const std::exception& e) {
        request->finish(MediaError(MediaError::Code::decodeFailed, QString::fromUtf8(e.what())));
    }
}

} // namespace kestrine::platform::media::detail
