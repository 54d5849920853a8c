/*
 * Finds tracks by kind or identifier and converts times between an asset's time line and the
 * stretch of file that fills it, by the same linear rule in both directions.
 */
#include "platform/media/Asset.h"

#include "platform/media/MediaInternal.h"

namespace kestrine::platform::media {

double TrackSegment::rate() const
{
    const double t = target.duration.seconds();
    return t > 0 ? source.duration.seconds() / t : 1.0;
}

MediaTime TrackSegment::sourceTime(const MediaTime& t) const
{
    // Equal durations need only a shift. Otherwise, with target 0 to 2 s and source 10 to 14 s, t
    // = 1 s gives 10 + 1 × 4 / 2 = 12 s.
    if (target.duration == source.duration)
        return source.start + (t - target.start);
    return source.start + detail::scaleTime(t - target.start, source.duration, target.duration);
}

MediaTime TrackSegment::targetTime(const MediaTime& s) const
{
    if (target.duration == source.duration)
        return target.start + (s - source.start);
    return target.start + detail::scaleTime(s - source.start, target.duration, source.duration);
}

Asset::~Asset() = default;

std::vector<Track> Asset::tracks(MediaType type) const
{
    std::vector<Track> out;
    for (Track& t : tracks())
        if (t.mediaType == type)
            out.push_back(std::move(t));
    return out;
}

std::optional<Track> Asset::track(std::int32_t trackID) const
{
    for (Track& t : tracks())
        if (t.trackID == trackID)
            return std::move(t);
    return std::nullopt;
}

} // namespace kestrine::platform::media
