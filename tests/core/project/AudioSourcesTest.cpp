/*
 * Writes small movies with different sets of audio tracks, opens each as an asset and checks which
 * track is taken for the microphone and which for the computer audio. Picks are compared by track
 * ID against the asset's own audio list, so a row's indexes rely on that list keeping the order in
 * which the tracks were written. A path with no movie behind it must end in a media error.
 */
#include "core/project/AudioSources.h"

#include "support/MediaFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrine;
namespace media = kestrine::platform::media;

namespace {

struct Row {
    const char* name;
    std::vector<test::TestTrack> tracks;
    int mic;    // index of the expected microphone track among the audio tracks, -1: none
    int system; // the same for the computer audio
};

} // namespace

TEST(AudioSources, PicksTracksByTitleThenTheFirstEnabledOne)
{
    using T = test::TestTrack;
    // A titled track is taken even when disabled, as in the first row. The first enabled track
    // stands in for the microphone only when neither title is present: beside "Computer audio" an
    // untitled track is left alone, while "microphone" in lower case matches no title and is
    // picked as index 0 by being enabled.
    const Row rows[] = {
        {"recorded and mixed", {T{"Microphone", false}, T{"Computer audio", false}, T{"Mix", true}}, 0, 1},
        {"one untitled", {T{std::nullopt, true}}, 0, -1},
        {"computer audio alone", {T{"Computer audio", true}}, -1, 0},
        {"untitled beside computer audio", {T{std::nullopt, true}, T{"Computer audio", true}}, -1, 1},
        {"disabled then enabled", {T{std::nullopt, false}, T{std::nullopt, true}}, 1, -1},
        {"only disabled", {T{std::nullopt, false}, T{"Mix", false}}, -1, -1},
        {"no sound", {}, -1, -1},
        {"exact titles only", {T{"microphone", true}, T{"Microphone ", true}}, 0, -1},
        {"first of each title wins", {T{"Computer audio", true}, T{"Microphone", true}, T{"Microphone", true},
                                       T{"Computer audio", true}}, 1, 0},
        {"mix counts as untitled", {T{"Mix", true}, T{std::nullopt, true}}, 0, -1},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TestMovie movie;
        movie.frames = 6;
        movie.width = 64;
        movie.height = 48;
        movie.audioTracks = row.tracks;
        const QString path = dir.filePath(QStringLiteral("m%1.mov").arg(n++));
        test::writeTestMovie(path, movie);

        const auto asset = media::Asset::make(path);
        const auto audio = asset->tracks(media::MediaType::audio);
        ASSERT_EQ(audio.size(), row.tracks.size());
        const AudioSources::Sources found = AudioSources::load(*asset);
        EXPECT_EQ(found.mic.has_value(), row.mic >= 0);
        // A wrong pick has already failed above; this guard keeps it from reading an empty
        // optional or indexing with -1.
        if (found.mic && row.mic >= 0) {
            EXPECT_EQ(found.mic->trackID, audio[std::size_t(row.mic)].trackID);
        }
        EXPECT_EQ(found.system.has_value(), row.system >= 0);
        if (found.system && row.system >= 0) {
            EXPECT_EQ(found.system->trackID, audio[std::size_t(row.system)].trackID);
        }
    }
}

TEST(AudioSources, UnreadableMovieThrowsThePlatformError)
{
    EXPECT_THROW(AudioSources::load(*media::Asset::make(QStringLiteral("/nonexistent/x.mov"))), media::MediaError);
}
