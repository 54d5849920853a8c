#pragma once
// Anything with a time line of tracks that can be read, pictured, played and exported: a movie
// or sound file (FileAsset) or a composition of pieces of other assets (Composition). The
// reader, the image generator, the export session and the player take any Asset.
//
// Every track of an asset is a list of segments: stretches of its time line, each filled by a
// stretch of a file's track (possibly played faster or slower) or left empty. A file's own
// track is one segment that shows itself; a composition's tracks are what was inserted.
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/Track.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kestrine::platform::media {

class FileAsset;

struct TrackSegment {
    MediaTimeRange target;                  // where the segment lies on the asset's time line
    std::shared_ptr<const FileAsset> file;  // whose track fills it; none: an empty stretch
    Track track;                            // that file's track
    MediaTimeRange source;                  // the stretch of the file's time line shown over `target`

    bool isEmpty() const { return !file; }
    // Source seconds per target second: 2 plays twice as fast.
    double rate() const;
    // The source time shown at target time `t`, and back (linear over the segment).
    MediaTime sourceTime(const MediaTime& t) const;
    MediaTime targetTime(const MediaTime& s) const;

    friend bool operator==(const TrackSegment& a, const TrackSegment& b)
    {
        return a.target == b.target && a.file == b.file && a.track.trackID == b.track.trackID && a.source == b.source;
    }
};

class Asset {
public:
    virtual ~Asset();

    // The movie or sound file at `path`; nothing is read until the first question.
    static std::shared_ptr<FileAsset> make(const QString& path);

    // Throw MediaError when the asset cannot be read.
    virtual MediaTime duration() const = 0;
    virtual std::vector<Track> tracks() const = 0;
    std::vector<Track> tracks(MediaType type) const;
    std::optional<Track> track(std::int32_t trackID) const;

    // The segments of one track in time order, covering its time range without gaps or overlaps.
    // Throws MediaError (noSuchTrack) for an identifier the asset doesn't have.
    virtual std::vector<TrackSegment> segments(std::int32_t trackID) const = 0;

protected:
    Asset() = default;
};

} // namespace kestrine::platform::media

#include "platform/media/FileAsset.h"
