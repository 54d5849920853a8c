#pragma once
// A movie built from pieces of other assets: tracks made of stretches of source tracks placed on
// a new time line, played faster or slower, with empty stretches between. It is an Asset like a
// file: the reader, the image generator, the export session and the player take it, drawn
// through a VideoComposition and heard through an AudioMix when they are given one.
//
// Pieces taken from another composition are copied as the file stretches they are made of, so
// a composition never refers to another composition. Edits lock the composition; every reader
// takes a copy of the segments when it starts, so later edits don't reach a running export or
// player. Safe to edit from one thread while others read it.
#include "platform/media/Asset.h"

#include <QTransform>

#include <mutex>

namespace kestrine::platform::media {

class Composition;

// One track of a composition: its segments cover [0, end) without gaps (empty segments fill them).
class CompositionTrack {
public:
    std::int32_t trackID() const { return id_; }
    MediaType mediaType() const { return type_; }

    // Inserts the stretch `range` of the asset's track at `at`, moving whatever lies at or after
    // `at` later by the range's duration; at a time beyond the track's end an empty stretch
    // comes first. Parts of the range where the source track has no media become empty. Throws
    // MediaError: invalidOperation for an invalid range or time or a track of another media
    // type, noSuchTrack for a track the asset doesn't have, and the asset's own read errors.
    void insertTimeRange(const MediaTimeRange& range, const Asset& asset, const Track& track, const MediaTime& at);
    // The same with the source track's segments (what asset.segments() gives for it) read once
    // by the caller: one who inserts many stretches of one track doesn't copy them every time.
    void insertTimeRange(const MediaTimeRange& range, const std::vector<TrackSegment>& source, MediaType type,
                         const MediaTime& at);
    // Room for `count` segments, so that laying out many pieces doesn't move the ones already
    // placed again and again.
    void reserve(std::size_t count);
    // Inserts an empty stretch at range.start, moving what follows later by its duration.
    void insertEmptyTimeRange(const MediaTimeRange& range);
    // Plays the part of the track within `range` over `duration` instead (slower when longer),
    // moving what follows accordingly. Throws MediaError (invalidOperation) for an invalid range
    // or a duration that is not positive.
    void scaleTimeRange(const MediaTimeRange& range, const MediaTime& duration);

    void setPreferredTransform(const QTransform& transform);
    QTransform preferredTransform() const;

    // From zero to the end of the last segment.
    MediaTimeRange timeRange() const;
    std::vector<TrackSegment> segments() const;

    CompositionTrack(const CompositionTrack&) = delete;
    CompositionTrack& operator=(const CompositionTrack&) = delete;

private:
    friend class Composition;
    CompositionTrack(Composition& owner, std::int32_t id, MediaType type);
    // Unlocked helpers (the owner's mutex is held).
    MediaTime end() const;
    // The segments lie end to end in order, so each place is found by halving.
    std::size_t firstStartingAtOrAfter(const MediaTime& t) const;
    void splitAt(const MediaTime& t);
    void insertPieces(std::vector<TrackSegment> pieces, const MediaTime& at, const MediaTime& duration);
    // Drops segments of no length and joins neighbouring empty ones, from segment `from` on (and
    // the one before it); the segments before are so already.
    void mergeEmpty(std::size_t from = 0);
    Track describe() const;

    Composition& owner_;
    std::int32_t id_;
    MediaType type_;
    QTransform transform_;
    std::vector<TrackSegment> segments_;
};

class Composition : public Asset {
public:
    static std::shared_ptr<Composition> make();
    ~Composition() override;

    // A new empty track of video or audio. Its identifier is `preferredTrackID` when that is
    // positive and free, else the next free one when it is 0 (the invalid identifier: the
    // composition chooses). Nothing for another media type or a taken identifier.
    CompositionTrack* addMutableTrack(MediaType type, std::int32_t preferredTrackID = 0);
    CompositionTrack* mutableTrack(std::int32_t trackID);
    std::vector<CompositionTrack*> mutableTracks();

    // The end of the longest track.
    MediaTime duration() const override;
    // Each track as a reader sees it: its time range, and the natural size, frame rate and
    // sound format of the first media it holds.
    std::vector<Track> tracks() const override;
    using Asset::tracks;
    std::vector<TrackSegment> segments(std::int32_t trackID) const override;

private:
    friend class CompositionTrack;
    Composition() = default;

    mutable std::recursive_mutex mutex_;
    std::vector<std::unique_ptr<CompositionTrack>> tracks_;
};

} // namespace kestrine::platform::media
