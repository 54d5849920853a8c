// Reading part of a movie, and the sum of its sound tracks.
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "support/MediaFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrine::platform::media;
using namespace kestrine::test;

namespace {

// Sixty frames at 30 per second make a 2 s movie. The file lies in the caller's temporary folder,
// which has to outlive the asset.
std::shared_ptr<Asset> twoToneMovie(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("two.mov");
    TestMovie m;
    m.frames = 60;
    m.fragmentSeconds = 1;
    // A quiet tone over the whole take and a second one from 1 s on, disabled.
    m.audioTracks = { { QString("Microphone"), true, 300, 0.2, 0 }, { QString("Computer audio"), false, 300, 0.1, 1.0 } };
    writeTestMovie(path, m);
    return Asset::make(path);
}

} // namespace

TEST(AssetReader, TimeRangeLimitsPicturesAndSound)
{
    QTemporaryDir dir;
    auto asset = twoToneMovie(dir);
    AssetReader reader(asset);
    // The second value is a duration, not an end: the range covers 0.5 s up to 1.0 s, so frames 15
    // to 29 belong to it and frame 30 does not.
    reader.setTimeRange(MediaTimeRange(MediaTime(1, 2), MediaTime(1, 2)));
    auto& frames = reader.addVideoOutput(asset->tracks(MediaType::video)[0]);
    auto& sound = reader.addAudioOutput(asset->tracks(MediaType::audio)[0], AudioFormat { 16000, 1, SampleFormat::float32 });
    ASSERT_TRUE(reader.startReading());
    std::vector<int> numbers;
    while (auto f = frames.copyNext()) {
        // Times stay those of the movie and are not shifted to the range's start: the first
        // picture is at 15/30 s.
        EXPECT_EQ(f->time, MediaTime(15 + int(numbers.size()), 30));
        numbers.push_back(readFrameNumber(*f->buffer));
    }
    ASSERT_EQ(numbers.size(), 15u);
    EXPECT_EQ(numbers.front(), 15);
    EXPECT_EQ(numbers.back(), 29);

    AudioBuffer b;
    // The first buffer is taken apart from the loop to check where the sound begins; its frames
    // still count towards the total.
    ASSERT_TRUE(sound.copyNext(b));
    EXPECT_EQ(b.time, MediaTime(1, 2));
    std::int64_t total = b.frameCount();
    while (sound.copyNext(b))
        total += b.frameCount();
    // Half a second at the requested 16000 Hz, whatever the rate of the track.
    EXPECT_EQ(total, 8000);
    EXPECT_EQ(reader.status(), AssetReader::Status::completed);
}

TEST(AssetReader, MixSumsTracksFromTheRangeStart)
{
    QTemporaryDir dir;
    auto asset = twoToneMovie(dir);
    const auto audio = asset->tracks(MediaType::audio);
    AssetReader reader(asset);
    // Both tracks are handed over, the disabled one included; the 0.3 peak below shows that the
    // flag does not keep a track out of the mix.
    auto& mix = reader.addAudioMixOutput(audio, AudioFormat {});
    ASSERT_TRUE(reader.startReading());
    std::vector<float> all;
    AudioBuffer b;
    bool first = true;
    while (mix.copyNext(b)) {
        if (first) {
            EXPECT_EQ(b.time, MediaTime::zero());
        }
        first = false;
        EXPECT_EQ(b.format, (AudioFormat { 48000, 2, SampleFormat::float32 }));
        all.insert(all.end(), b.floats(), b.floats() + b.sampleCount());
    }
    EXPECT_EQ(reader.status(), AssetReader::Status::completed);
    ASSERT_NEAR(double(all.size()) / 2 / 48000, 2.0, 0.001);
    // Samples are interleaved stereo, so a time becomes a frame number and then twice that as an
    // index: 0.2 s is frame 9600, index 19200. The length check above keeps the later window
    // inside the data.
    auto peak = [&](double from, double to) {
        float p = 0;
        for (std::size_t i = std::size_t(from * 48000) * 2; i < std::size_t(to * 48000) * 2; ++i)
            p = std::max(p, std::fabs(all[i]));
        return p;
    };
    // The two tones are in phase from 1 s on (both begin at phase 0 on whole seconds of a 300 Hz tone).
    EXPECT_NEAR(peak(0.2, 0.9), 0.2, 0.02);
    // 0.2 and 0.1 add up to 0.3, measured clear of the second tone's start.
    EXPECT_NEAR(peak(1.2, 1.9), 0.3, 0.03);
}
