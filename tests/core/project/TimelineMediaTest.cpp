// The timeline's picture strip and sound outline.
#include "core/project/TimelineMedia.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaError.h"
#include "support/ExportFixtures.h"
#include "support/MediaFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::platform::media;
using namespace kestrine::test;

namespace {

std::vector<int> numbersOf(const std::vector<platform::image::Bitmap>& pictures)
{
    std::vector<int> n;
    for (const auto& p : pictures)
        n.push_back(readFrameNumber(p));
    return n;
}

} // namespace

TEST(TimelineThumbnails, MiddlesOfEqualSlices)
{
    QTemporaryDir dir;
    // Every frame a key frame: each request gets exactly the frame at its time.
    PatternMovie m;
    m.width = 160;
    m.height = 120;
    m.endFrame = 300; // 10 s
    m.keyFrameInterval = 1;
    writePatternMovie(dir.filePath("intra.mov"), m);
    const auto intra = TimelineMedia::thumbnails(Asset::make(dir.filePath("intra.mov")), 4, 120);
    // 1.25 s, 3.75 s, 6.25 s and 8.75 s at 30 frames a second.
    EXPECT_EQ(numbersOf(intra), (std::vector<int>{37, 112, 187, 262}));

    // Key frames every 2 s: any frame within half a slice (1.25 s) will do, but no further.
    m.keyFrameInterval = 60;
    writePatternMovie(dir.filePath("gop.mov"), m);
    const auto loose = numbersOf(TimelineMedia::thumbnails(Asset::make(dir.filePath("gop.mov")), 4, 120));
    ASSERT_EQ(loose.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const double asked = (i + 0.5) * 2.5 * 30;
        EXPECT_LE(std::abs(loose[std::size_t(i)] - asked), 37.5 + 1) << "picture " << i;
    }
}

TEST(TimelineThumbnails, SizeIsAtMostThreeHeightsWideAndUpright)
{
    QTemporaryDir dir;
    PatternMovie m;
    m.endFrame = 30;
    writePatternMovie(dir.filePath("wide.mov"), m);
    const auto wide = TimelineMedia::thumbnails(Asset::make(dir.filePath("wide.mov")), 3, 60);
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[0].width(), 80);
    EXPECT_EQ(wide[0].height(), 60);

    // A picture turned a quarter for showing comes out upright: taller than wide.
    m.transform = QTransform(0, 1, -1, 0, 240, 0);
    writePatternMovie(dir.filePath("turned.mov"), m);
    const auto turned = TimelineMedia::thumbnails(Asset::make(dir.filePath("turned.mov")), 2, 60);
    ASSERT_EQ(turned.size(), 2u);
    EXPECT_EQ(turned[0].width(), 45);
    EXPECT_EQ(turned[0].height(), 60);

    // A very wide picture is held to three heights of width.
    m = PatternMovie();
    m.width = 960;
    m.height = 120;
    m.endFrame = 10;
    writePatternMovie(dir.filePath("banner.mov"), m);
    const auto banner = TimelineMedia::thumbnails(Asset::make(dir.filePath("banner.mov")), 1, 40);
    ASSERT_EQ(banner.size(), 1u);
    EXPECT_EQ(banner[0].width(), 120);
    EXPECT_EQ(banner[0].height(), 15);
}

TEST(TimelineThumbnails, FailedPicturesRepeatThePreviousOrAreLeftOut)
{
    QTemporaryDir dir;
    // 10 s of sound, pictures only from 3 s to 5 s.
    PatternMovie m;
    m.width = 160;
    m.height = 120;
    m.firstFrame = 90;
    m.endFrame = 150;
    m.keyFrameInterval = 1;
    m.audio = { SoundTrack{ std::nullopt, true, { SoundStretch{ 10, 440, 0.2 } } } };
    writePatternMovie(dir.filePath("late.mov"), m);
    const auto pictures = TimelineMedia::thumbnails(Asset::make(dir.filePath("late.mov")), 4, 120);
    // 1.25 s fails (no picture yet), 3.75 s succeeds, 6.25 s and 8.75 s fail and repeat it.
    EXPECT_EQ(numbersOf(pictures), (std::vector<int>{112, 112, 112}));
}

TEST(TimelineThumbnails, NothingToAskOrNothingToRead)
{
    QTemporaryDir dir;
    PatternMovie m;
    m.endFrame = 10;
    writePatternMovie(dir.filePath("short.mov"), m);
    const auto asset = Asset::make(dir.filePath("short.mov"));
    EXPECT_TRUE(TimelineMedia::thumbnails(asset, 0, 60).empty());
    EXPECT_TRUE(TimelineMedia::thumbnails(asset, -3, 60).empty());
    EXPECT_TRUE(TimelineMedia::thumbnails(Asset::make(dir.filePath("missing.mov")), 4, 60).empty());
    // A sound file has a duration but no pictures at all.
    writeSoundFile(dir.filePath("tone.caf"), { SoundStretch{ 1, 440, 0.2 } });
    EXPECT_TRUE(TimelineMedia::thumbnails(Asset::make(dir.filePath("tone.caf")), 4, 60).empty());
}

TEST(TimelineWaveform, BucketPeaksOfToneSilenceTone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("gap.caf");
    writeSoundFile(path, { SoundStretch{ 1, 440, 0.5 }, SoundStretch{ 1, 440, 0 }, SoundStretch{ 1, 440, 0.25 } });
    const auto levels = TimelineMedia::waveform(Asset::make(path), 30);
    ASSERT_EQ(levels.size(), 30u);
    // Buckets of 0.1 s: the loud tone is 1, the silence 0, the quiet tone half; the buckets at
    // the edges of the gap are left out (the resampler's filter smears them).
    for (int b = 0; b < 9; ++b)
        EXPECT_NEAR(levels[std::size_t(b)], 1.0, 0.01) << b;
    for (int b = 11; b < 19; ++b)
        EXPECT_LT(levels[std::size_t(b)], 0.002) << b;
    for (int b = 21; b < 30; ++b)
        EXPECT_NEAR(levels[std::size_t(b)], 0.5, 0.01) << b;
    EXPECT_EQ(*std::max_element(levels.begin(), levels.end()), 1.0f);
}

TEST(TimelineWaveform, ShortClipsAndNearSilence)
{
    QTemporaryDir dir;
    // 0.1 s with 3,000 buckets: one sample of 8 kHz per bucket, so only the first 800 sound.
    writeSoundFile(dir.filePath("blip.caf"), { SoundStretch{ 0.1, 440, 0.5 } });
    const auto blip = TimelineMedia::waveform(Asset::make(dir.filePath("blip.caf")), 3000);
    ASSERT_EQ(blip.size(), 3000u);
    int sounding = 0;
    for (std::size_t b = 0; b < 3000; ++b) {
        if (b >= 800)
            EXPECT_EQ(blip[b], 0.0f) << b;
        else if (blip[b] > 0)
            ++sounding;
    }
    EXPECT_GT(sounding, 700);

    // A track that never exceeds 0.00004 is scaled by 0.0001, not by its own maximum.
    writeSoundFile(dir.filePath("hush.caf"), { SoundStretch{ 1, 440, 0.00004 } });
    const auto hush = TimelineMedia::waveform(Asset::make(dir.filePath("hush.caf")), 10);
    ASSERT_EQ(hush.size(), 10u);
    for (float level : hush)
        EXPECT_NEAR(level, 0.4, 0.01);
}

TEST(TimelineWaveform, NoSoundToOutline)
{
    QTemporaryDir dir;
    // No buckets: the movie is not even opened.
    EXPECT_TRUE(TimelineMedia::waveform(Asset::make(dir.filePath("missing.mov")), 0).empty());
    // Unreadable: the movie layer's error.
    EXPECT_THROW(TimelineMedia::waveform(Asset::make(dir.filePath("missing.mov")), 10), MediaError);

    PatternMovie m;
    m.endFrame = 30;
    writePatternMovie(dir.filePath("mute.mov"), m);
    EXPECT_TRUE(TimelineMedia::waveform(Asset::make(dir.filePath("mute.mov")), 100).empty());

    // Only a disabled audio track: none to outline.
    m.audio = { SoundTrack{ QString("Microphone"), false, { SoundStretch{ 1, 440, 0.3 } } } };
    writePatternMovie(dir.filePath("disabled.mov"), m);
    EXPECT_TRUE(TimelineMedia::waveform(Asset::make(dir.filePath("disabled.mov")), 100).empty());

    // A disabled track before an enabled one: the enabled one is outlined.
    m.audio = { SoundTrack{ QString("Microphone"), false, { SoundStretch{ 1, 440, 0.3 } } },
        SoundTrack{ QString("Mix"), true, { SoundStretch{ 0.5, 440, 0 }, SoundStretch{ 0.5, 440, 0.3 } } } };
    writePatternMovie(dir.filePath("mixed.mov"), m);
    const auto mixed = TimelineMedia::waveform(Asset::make(dir.filePath("mixed.mov")), 10);
    ASSERT_EQ(mixed.size(), 10u);
    EXPECT_LT(mixed[2], 0.02);
    EXPECT_GT(mixed[7], 0.9);
}
