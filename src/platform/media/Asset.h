#pragma once
// A movie or sound file opened for reading (QuickTime movie, MPEG-4, M4A, WAV, CAF, AIFF, MP3).
// Made without touching the file; the first question about it reads the file's header once,
// and every later question gets the same answers. A file that cannot be read makes every
// question throw the same MediaError. Shared between threads as a shared_ptr.
//
// An unfinished fragmented movie (its writer died) reads as far as its last complete fragment.
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/Track.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrine::platform::media {

class Asset {
public:
    static std::shared_ptr<Asset> make(const QString& path);

    const QString& path() const { return path_; }

    // The movie's duration. Throws MediaError when the file cannot be read.
    MediaTime duration() const;
    // Every track, in file order. Throws MediaError when the file cannot be read.
    const std::vector<Track>& tracks() const;
    // The tracks of one media type, in file order. Throws MediaError.
    std::vector<Track> tracks(MediaType type) const;
    // The track with this identifier, or nothing. Throws MediaError.
    std::optional<Track> track(std::int32_t trackID) const;

    // The bytes of the file that hold complete samples: less than the file's size for an
    // unfinished fragmented movie. Throws MediaError.
    std::int64_t readableBytes() const;

    struct Loaded; // what the first question read; internal

private:
    explicit Asset(QString path);
    const Loaded& load() const;

    QString path_;
    mutable std::once_flag once_;
    mutable std::shared_ptr<const Loaded> loaded_;
};

} // namespace kestrine::platform::media
