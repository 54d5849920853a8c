#include "core/project/EditComposition.h"

#include "core/render/EditorError.h"

#include <optional>

namespace kestrine::EditComposition {

namespace media = platform::media;

namespace {

media::MediaTime editTime(double seconds)
{
    return media::MediaTime::fromSeconds(seconds, media::editTimescale);
}

media::CompositionTrack* addTrack(media::Composition& composition, media::MediaType type)
{
    media::CompositionTrack* track = composition.addMutableTrack(type, 0);
    if (!track)
        throw EditorError::cannotExport(QStringLiteral("can't build the edit"));
    return track;
}

enum class InsertionTime {
    oneValue, // (clipped start − source start) / rate + output start, converted once
    twoParts, // output start and the offset into the piece, each converted on its own
};

void insertPieces(const EditPlan& plan, const media::Asset& asset, const media::Track& track,
                  media::CompositionTrack& into, InsertionTime rule)
{
    // The source track's segments are read once, at the first piece that uses them. The pieces
    // lie apart in source time, so together they make about a segment each, one more per
    // source segment edge they cross and an empty stretch where the source has none: room
    // made for that at the start spares moving the laid-out ones as the track grows.
    std::optional<std::vector<media::TrackSegment>> source;
    for (const EditPlan::Piece& piece : plan.pieces()) {
        const media::MediaTimeRange wanted =
            media::MediaTimeRange::fromStartEnd(editTime(piece.sourceStart), editTime(piece.sourceEnd));
        const media::MediaTimeRange range = wanted.intersection(track.timeRange);
        if (!range.isValid() || !(range.duration.seconds() > 0))
            continue;
        const double offset = (range.start.seconds() - piece.sourceStart) / piece.rate;
        const media::MediaTime at = rule == InsertionTime::oneValue
            ? editTime(offset + piece.outputStart)
            : editTime(piece.outputStart) + editTime(offset);
        if (!source) {
            source = asset.segments(track.trackID);
            into.reserve(2 * (plan.pieces().size() + source->size()) + 2);
        }
        into.insertTimeRange(range, *source, track.mediaType, at);
        if (piece.rate != 1)
            into.scaleTimeRange(media::MediaTimeRange(at, range.duration),
                                editTime(range.duration.seconds() / piece.rate));
    }
}

} // namespace

media::CompositionTrack* lay(const EditPlan& plan, const media::Asset& asset, const media::Track& track,
                             media::Composition& composition, media::MediaType type)
{
    media::CompositionTrack* into = addTrack(composition, type);
    insertPieces(plan, asset, track, *into, InsertionTime::oneValue);
    return into;
}

Composed compose(const EditPlan& plan, const media::Asset& asset, const std::vector<media::Track>& video,
                 const std::vector<media::Track>& audio)
{
    return compose(plan, asset, video, asset, audio);
}

Composed compose(const EditPlan& plan, const media::Asset& videoAsset, const std::vector<media::Track>& video,
                 const media::Asset& audioAsset, const std::vector<media::Track>& audio)
{
    Composed result{media::Composition::make(), {}, {}};
    for (const media::Track& track : video) {
        media::CompositionTrack* into = addTrack(*result.composition, media::MediaType::video);
        insertPieces(plan, videoAsset, track, *into, InsertionTime::twoParts);
        into->setPreferredTransform(track.preferredTransform);
        result.ids[track.trackID] = into->trackID();
    }
    for (const media::Track& track : audio) {
        media::CompositionTrack* into = addTrack(*result.composition, media::MediaType::audio);
        insertPieces(plan, audioAsset, track, *into, InsertionTime::twoParts);
        result.audioTracks.push_back(into);
    }
    return result;
}

} // namespace kestrine::EditComposition
