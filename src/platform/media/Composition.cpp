/*
 * Builds tracks as lists of segments, where a segment maps a target stretch of the track's time to
 * a source stretch of some media, or is empty and stands for a gap. Edits rely on the segments
 * being sorted and lying end to end: they split the segments at the edit's boundaries, move or
 * rescale the targets from there on, then join neighbouring empty ones. The media itself is never
 * touched. All tracks of a composition share its one mutex; the public calls take it, while end,
 * splitAt, insertPieces, mergeEmpty and describe expect it to be held already.
 */
#include "platform/media/Composition.h"

#include "platform/media/MediaInternal.h"

#include <algorithm>

namespace kestrine::platform::media {

namespace {

MediaError invalid(const QString& why) { return MediaError(MediaError::Code::invalidOperation, why); }

TrackSegment emptySegment(const MediaTime& start, const MediaTime& duration)
{
    TrackSegment s;
    s.target = MediaTimeRange(start, duration);
    return s;
}

// The part of a segment that lies over [from, to) of its target, with the source cut to match.
TrackSegment cut(const TrackSegment& s, const MediaTime& from, const MediaTime& to)
{
    // An edge that stays where it was keeps its source time unchanged; a new edge is mapped
    // through sourceTime. Two cuts of one segment at the same time therefore meet at the same
    // source time, with no media lost or repeated between them.
    TrackSegment out = s;
    out.target = MediaTimeRange::fromStartEnd(from, to);
    if (!s.isEmpty()) {
        const MediaTime a = from == s.target.start ? s.source.start : s.sourceTime(from);
        const MediaTime b = to == s.target.end() ? s.source.end() : s.sourceTime(to);
        out.source = MediaTimeRange::fromStartEnd(a, b);
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------

CompositionTrack::CompositionTrack(Composition& owner, std::int32_t id, MediaType type)
    : owner_(owner)
    , id_(id)
    , type_(type)
{
}

// Takes no lock, so that the edits can call it while they hold the mutex. Trailing empty segments
// count towards the end.
MediaTime CompositionTrack::end() const
{
    return segments_.empty() ? MediaTime::zero() : segments_.back().target.end();
}

// A binary search, so the segments must be sorted by target start. Returns the number of segments
// when none starts that late.
std::size_t CompositionTrack::firstStartingAtOrAfter(const MediaTime& t) const
{
    const auto it = std::lower_bound(segments_.begin(), segments_.end(), t,
                                     [](const TrackSegment& s, const MediaTime& time) { return s.target.start < time; });
    return std::size_t(it - segments_.begin());
}

// Makes t a boundary between segments: [0, 10) split at 4 becomes [0, 4) and [4, 10). Does nothing
// when t already is a boundary or lies outside the track.
void CompositionTrack::splitAt(const MediaTime& t)
{
    // The segment holding t is the last one starting before it.
    const std::size_t after = firstStartingAtOrAfter(t);
    if (after == 0)
        return;
    const std::size_t i = after - 1;
    const TrackSegment& s = segments_[i];
    if (t > s.target.start && t < s.target.end()) {
        // Both halves are cut before either is stored, because s refers to the element that the
        // first half replaces.
        TrackSegment first = cut(s, s.target.start, t);
        TrackSegment second = cut(s, t, s.target.end());
        segments_[i] = std::move(first);
        segments_.insert(segments_.begin() + std::ptrdiff_t(i) + 1, std::move(second));
    }
}

// The pieces must already have their targets set, starting at `at` and adding up to `duration`;
// what followed `at` moves later by that much, so nothing is overwritten.
void CompositionTrack::insertPieces(std::vector<TrackSegment> pieces, const MediaTime& at, const MediaTime& duration)
{
    if (duration <= MediaTime::zero())
        return;
    const MediaTime trackEnd = end();
    // Taken before the filler is added, so that merging starts at the filler. With a track ending
    // at 5 and an empty stretch [8, 10) inserted, the filler [5, 8) and the new piece become one
    // empty segment [5, 10).
    std::size_t changed = segments_.size();
    if (at > trackEnd)
        segments_.push_back(emptySegment(trackEnd, at - trackEnd));
    splitAt(at);
    const std::size_t place = firstStartingAtOrAfter(at);
    for (std::size_t i = place; i < segments_.size(); ++i)
        segments_[i].target.start = segments_[i].target.start + duration;
    segments_.insert(segments_.begin() + std::ptrdiff_t(place), std::make_move_iterator(pieces.begin()),
                     std::make_move_iterator(pieces.end()));
    mergeEmpty(std::min(changed, place));
}

// Compacts the list in place from index `from` on, dropping segments without duration and joining
// runs of empty ones. Segments before `from` are taken as merged already, though the last of them
// can still grow. Media, empty, empty, media with `from` 1 ends up as media, empty, media.
void CompositionTrack::mergeEmpty(std::size_t from)
{
    // The first `kept` segments are final; the last of them may still take in empty ones that
    // follow.
    std::size_t kept = std::min(from, segments_.size());
    for (std::size_t i = kept; i < segments_.size(); ++i) {
        TrackSegment& s = segments_[i];
        if (s.target.duration <= MediaTime::zero())
            continue;
        if (kept > 0 && segments_[kept - 1].isEmpty() && s.isEmpty()) {
            TrackSegment& last = segments_[kept - 1];
            last.target.duration = s.target.end() - last.target.start;
        } else {
            // Skips moving a segment onto itself, which happens as long as nothing has been
            // dropped or joined.
            if (i != kept)
                segments_[kept] = std::move(s);
            ++kept;
        }
    }
    segments_.erase(segments_.begin() + std::ptrdiff_t(kept), segments_.end());
}

void CompositionTrack::insertTimeRange(const MediaTimeRange& range, const Asset& asset, const Track& track, const MediaTime& at)
{
    // Checked here as well as in the overload below, so that a bad request throws before the asset
    // is asked for its segments.
    if (!range.isValid() || !range.duration.isNumeric() || !at.isNumeric() || at < MediaTime::zero())
        throw invalid(QStringLiteral("The stretch to insert is not valid."));
    if (track.mediaType != type_)
        throw invalid(QStringLiteral("A track can only take pieces of its own media type."));
    // The source's own pieces, read before this composition is locked (it may be the source).
    insertTimeRange(range, asset.segments(track.trackID), track.mediaType, at);
}

void CompositionTrack::reserve(std::size_t count)
{
    std::lock_guard lock(owner_.mutex_);
    segments_.reserve(count);
}

// `source` must be sorted by target start, since the cursor moves only forwards through it. The
// pieces are made before the mutex is taken, and a failed check throws with the track unchanged.
void CompositionTrack::insertTimeRange(const MediaTimeRange& range, const std::vector<TrackSegment>& source,
                                       MediaType type, const MediaTime& at)
{
    if (!range.isValid() || !range.duration.isNumeric() || !at.isNumeric() || at < MediaTime::zero())
        throw invalid(QStringLiteral("The stretch to insert is not valid."));
    if (type != type_)
        throw invalid(QStringLiteral("A track can only take pieces of its own media type."));
    const MediaTime r0 = range.start, r1 = range.end();

    std::vector<TrackSegment> pieces;
    MediaTime cursor = r0; // how far along the range pieces were made
    auto place = [&](const MediaTime& from, const MediaTime& to, const TrackSegment* s) {
        if (to <= from)
            return;
        TrackSegment piece = s ? cut(*s, from, to) : emptySegment(from, to - from);
        // Shifts the piece from the source's time to this track's: with a range starting at 2
        // inserted at 10, a piece from 3 lands at 11.
        piece.target.start = at + (from - r0);
        pieces.push_back(std::move(piece));
    };
    for (const TrackSegment& s : source) {
        const MediaTime a = std::max(s.target.start, r0);
        const MediaTime b = std::min(s.target.end(), r1);
        if (b <= a)
            continue;
        // Time that no source segment covers becomes an empty piece, as does the rest of the range
        // after the loop. The pieces thus fill the whole range, which insertPieces needs because
        // it moves later segments by the full duration.
        place(cursor, a, nullptr);
        place(a, b, s.isEmpty() ? nullptr : &s);
        cursor = b;
    }
    place(cursor, r1, nullptr);

    std::lock_guard lock(owner_.mutex_);
    insertPieces(std::move(pieces), at, range.duration);
}

void CompositionTrack::insertEmptyTimeRange(const MediaTimeRange& range)
{
    if (!range.isValid() || !range.duration.isNumeric())
        throw invalid(QStringLiteral("The empty stretch to insert is not valid."));
    std::lock_guard lock(owner_.mutex_);
    insertPieces({ emptySegment(range.start, range.duration) }, range.start, range.duration);
}

// Changes how long the stretch lasts on the track while its source ranges stay the same, so the
// media in it runs faster or slower. Later segments move to stay adjacent.
void CompositionTrack::scaleTimeRange(const MediaTimeRange& range, const MediaTime& duration)
{
    if (!range.isValid() || !range.duration.isNumeric() || range.duration <= MediaTime::zero() || !duration.isNumeric()
        || duration <= MediaTime::zero())
        throw invalid(QStringLiteral("The stretch to scale is not valid."));
    std::lock_guard lock(owner_.mutex_);
    const MediaTime start = range.start;
    // With a track ending at 10, scaling [8, 12) to a length of 8 affects just [8, 10), which
    // becomes 4 long.
    const MediaTime stop = std::min(range.end(), end());
    if (stop <= start)
        return;
    // The part beyond the track's end is not there: the part within scales by the same factor.
    const MediaTime newLength = stop == range.end() ? duration : detail::scaleTime(stop - start, duration, range.duration);
    // After both splits a segment lies wholly inside or wholly outside the stretch, so the loop
    // can treat it as a unit.
    splitAt(start);
    splitAt(stop);
    // Each boundary inside moves to start + (boundary − start) × factor; the last one lands
    // exactly on start + newLength, so the pieces add up to it.
    const MediaTime shift = newLength - (stop - start);
    const std::size_t first = firstStartingAtOrAfter(start);
    for (std::size_t i = first; i < segments_.size(); ++i) {
        TrackSegment& s = segments_[i];
        if (s.target.start >= stop) {
            s.target.start = s.target.start + shift;
            continue;
        }
        if (s.target.start < start)
            continue;
        const MediaTime oldEnd = s.target.end();
        // Scaling [2, 6) to a length of 2 takes a segment [4, 6) to [3, 4), and one starting at 6
        // to 4. Boundaries are computed from `start` rather than by adding up scaled lengths, so
        // neighbours get the same value for a shared boundary and rounding opens no gap.
        const MediaTime newStart = start + detail::scaleTime(s.target.start - start, newLength, stop - start);
        const MediaTime newEnd = oldEnd == stop ? start + newLength : start + detail::scaleTime(oldEnd - start, newLength, stop - start);
        s.target = MediaTimeRange::fromStartEnd(newStart, newEnd);
    }
    // The splits may have cut an empty segment apart; starting at `first` lets its parts rejoin
    // the piece before the stretch.
    mergeEmpty(first);
}

void CompositionTrack::setPreferredTransform(const QTransform& transform)
{
    std::lock_guard lock(owner_.mutex_);
    transform_ = transform;
}

QTransform CompositionTrack::preferredTransform() const
{
    std::lock_guard lock(owner_.mutex_);
    return transform_;
}

MediaTimeRange CompositionTrack::timeRange() const
{
    std::lock_guard lock(owner_.mutex_);
    return MediaTimeRange(MediaTime::zero(), end());
}

// Returns a copy, so later edits of the track don't show in it.
std::vector<TrackSegment> CompositionTrack::segments() const
{
    std::lock_guard lock(owner_.mutex_);
    return segments_;
}

// Size, rates, channels and format come from the first segment with media, even if later ones
// differ; a track with none keeps the defaults of Track. Call with the mutex held.
Track CompositionTrack::describe() const
{
    Track t;
    t.trackID = id_;
    t.mediaType = type_;
    t.timeRange = MediaTimeRange(MediaTime::zero(), end());
    t.preferredTransform = transform_;
    t.isEnabled = true;
    for (const TrackSegment& s : segments_) {
        if (s.isEmpty())
            continue;
        t.naturalSize = s.track.naturalSize;
        t.nominalFrameRate = s.track.nominalFrameRate;
        t.sampleRate = s.track.sampleRate;
        t.channelCount = s.track.channelCount;
        t.format = s.track.format;
        break;
    }
    return t;
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<Composition> Composition::make() { return std::shared_ptr<Composition>(new Composition()); }

Composition::~Composition() = default;

// An ID of 0 asks for a free one, one above the highest in use: with tracks 1 and 5 it gives 6.
// Returns null for a negative or taken ID and for the media type `other`.
CompositionTrack* Composition::addMutableTrack(MediaType type, std::int32_t preferredTrackID)
{
    if (type == MediaType::other || preferredTrackID < 0)
        return nullptr;
    std::lock_guard lock(mutex_);
    auto taken = [&](std::int32_t id) {
        return std::any_of(tracks_.begin(), tracks_.end(), [&](const auto& t) { return t->id_ == id; });
    };
    std::int32_t id = preferredTrackID;
    if (id == 0) {
        id = 1;
        for (const auto& t : tracks_)
            id = std::max(id, t->id_ + 1);
    } else if (taken(id)) {
        return nullptr;
    }
    // The composition owns the track. Being held by pointer, it stays at its address when the list
    // grows, so pointers handed out earlier remain valid.
    tracks_.push_back(std::unique_ptr<CompositionTrack>(new CompositionTrack(*this, id, type)));
    return tracks_.back().get();
}

CompositionTrack* Composition::mutableTrack(std::int32_t trackID)
{
    std::lock_guard lock(mutex_);
    for (auto& t : tracks_)
        if (t->id_ == trackID)
            return t.get();
    return nullptr;
}

std::vector<CompositionTrack*> Composition::mutableTracks()
{
    std::lock_guard lock(mutex_);
    std::vector<CompositionTrack*> out;
    for (auto& t : tracks_)
        out.push_back(t.get());
    return out;
}

// The end of the longest track, counting empty time at its end; zero without tracks.
MediaTime Composition::duration() const
{
    std::lock_guard lock(mutex_);
    MediaTime longest = MediaTime::zero();
    for (const auto& t : tracks_)
        longest = std::max(longest, t->end());
    return longest;
}

std::vector<Track> Composition::tracks() const
{
    std::lock_guard lock(mutex_);
    std::vector<Track> out;
    for (const auto& t : tracks_)
        out.push_back(t->describe());
    return out;
}

// Copies the list under the lock, so the caller can work on it while the track is edited. Unlike
// mutableTrack, which returns null, an unknown ID throws.
std::vector<TrackSegment> Composition::segments(std::int32_t trackID) const
{
    std::lock_guard lock(mutex_);
    for (const auto& t : tracks_)
        if (t->id_ == trackID)
            return t->segments_;
    throw MediaError(MediaError::Code::noSuchTrack, QStringLiteral("The composition has no track %1.").arg(trackID));
}

} // namespace kestrine::platform::media
