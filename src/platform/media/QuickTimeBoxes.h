#pragma once
// A small walker over the boxes of a QuickTime or MPEG-4 file, for what FFmpeg's demuxer
// does not tell: the user-data track name, the track header's enabled flag and matrix, and,
// for a fragmented movie, how far its complete fragments reach (a movie whose writer died
// ends in a fragment that was never finished). Internal to platform/media.
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrine::platform::media::qt {

struct TrackBoxes {
    std::uint32_t trackID = 0;
    std::uint32_t headerFlags = 0;                      // tkhd flags: 1 enabled, 2 in movie, 4 in preview
    std::array<double, 6> matrix { 1, 0, 0, 1, 0, 0 }; // a, b, c, d, tx, ty
    double width = 0, height = 0;                       // tkhd presentation size
    std::uint64_t headerDuration = 0;                   // tkhd, movie time scale
    std::uint64_t leadingEmptyEdit = 0;                 // elst empty edits at the start, movie time scale
    std::uint32_t mediaTimescale = 0;                   // mdhd
    std::uint64_t mediaDuration = 0;                    // mdhd
    std::optional<std::string> name;                    // udta/name
    std::uint32_t defaultSampleDuration = 0;            // mvex/trex
    // Fragmented movies: where the track's complete fragments end, in media time.
    bool hasFragments = false;
    std::uint64_t fragmentedEnd = 0;
    std::uint64_t fragmentedSamples = 0; // samples in the complete fragments
};

struct MovieBoxes {
    bool hasMovie = false;      // a moov box was found and read
    bool fragmented = false;    // the moov holds mvex: samples live in movie fragments
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0; // mvhd, movie time scale
    std::vector<TrackBoxes> tracks; // in file order
    // Byte offset where the readable part of the file ends: the end of the last complete
    // fragment for a fragmented movie, otherwise the file's size.
    std::int64_t completeEnd = 0;
    std::int64_t fileSize = 0;
};

// Reads the boxes of the file at `path`. Never throws: a file that is not of this family
// gives hasMovie false.
MovieBoxes readMovieBoxes(const QString& path);

// Sets the enabled bit of each track header, tracks taken in file order. Returns false with
// a reason when the file cannot be opened or its movie box is not where it should be.
bool setTrackEnabled(const QString& path, const std::vector<bool>& enabled, std::string* reason);

} // namespace kestrine::platform::media::qt
