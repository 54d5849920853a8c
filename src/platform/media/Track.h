#pragma once
// One track of a movie or sound file as an Asset lists it: what it holds, where it lies on the
// movie's time line, how it is shown, and its title. A plain value, read once with the asset.
#include "platform/media/MediaTime.h"

#include <QSizeF>
#include <QString>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <optional>

namespace kestrine::platform::media {

enum class MediaType { video, audio, other };

// How a track's samples are encoded: what a pass-through writer input needs to take them
// unchanged. Opaque outside platform/media.
class FormatDescription {
public:
    struct Data;
    explicit FormatDescription(std::shared_ptr<const Data> data);
    QString codecName() const;
    const Data& data() const { return *data_; }

private:
    std::shared_ptr<const Data> data_;
};

struct Track {
    std::int32_t trackID = 0; // the file's own track identifier, unique within the file
    MediaType mediaType = MediaType::other;
    MediaTimeRange timeRange; // where the track's media lies on the movie's time line
    QSizeF naturalSize;       // video: the encoded picture size in pixels; empty otherwise
    // How the picture is turned to be shown, as the track header's matrix: a picture point p
    // is shown at p × transform.
    QTransform preferredTransform;
    float nominalFrameRate = 0; // video: frames per second; 0 when unknown
    bool isEnabled = true;
    // The user-data track name, else the common title; nothing when neither is there.
    std::optional<QString> title;
    int sampleRate = 0;   // audio
    int channelCount = 0; // audio
    std::shared_ptr<const FormatDescription> format;
    int streamIndex = -1; // the track's place among the file's streams (used by readers)
};

} // namespace kestrine::platform::media
