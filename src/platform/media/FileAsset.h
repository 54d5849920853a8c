#pragma once
// A movie or sound file opened for reading (QuickTime movie, MPEG-4, M4A, WAV, CAF, AIFF, MP3).
// Made without touching the file; the first question about it reads the file's header once,
// and every later question gets the same answers. A file that cannot be read makes every
// question throw the same MediaError. Shared between threads as a shared_ptr.
//
// An unfinished fragmented movie (its writer died) reads as far as its last complete fragment.
#include "platform/media/Asset.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrine::platform::media {

class FileAsset : public Asset, public std::enable_shared_from_this<FileAsset> {
public:
    const QString& path() const { return path_; }

    // The movie's duration. Throws MediaError when the file cannot be read.
    MediaTime duration() const override;
    // Every track, in file order. Throws MediaError when the file cannot be read.
    std::vector<Track> tracks() const override;
    using Asset::tracks;
    // One segment: the track's own time range showing itself. Throws MediaError.
    std::vector<TrackSegment> segments(std::int32_t trackID) const override;

    // The bytes of the file that hold complete samples: less than the file's size for an
    // unfinished fragmented movie. Throws MediaError.
    std::int64_t readableBytes() const;
    // How far the file may be read at all, when its tail cannot even be parsed (a movie
    // fragment cut off inside its header); none for a file read whole. Throws MediaError.
    std::optional<std::int64_t> inputLength() const;

    struct Loaded; // what the first question read; internal

private:
    friend class Asset;
    explicit FileAsset(QString path);
    const Loaded& load() const;

    QString path_;
    mutable std::once_flag once_;
    mutable std::shared_ptr<const Loaded> loaded_;
};

} // namespace kestrine::platform::media
