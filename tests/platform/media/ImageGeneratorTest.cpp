// Pictures of a movie at chosen times.
#include "platform/media/Asset.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/ImageGenerator.h"
#include "support/MediaFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrine::platform::media;
using namespace kestrine::test;

TEST(ImageGenerator, PictureAtATimeExactlyOrWithinTolerance)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("take.mov");
    TestMovie m;
    m.frames = 90; // key frames at 0 and 2 s
    writeTestMovie(path, m);
    ImageGenerator generator(Asset::make(path));
    generator.setRequestedTimeToleranceBefore(MediaTime::zero());
    generator.setRequestedTimeToleranceAfter(MediaTime::zero());
    // In rising order (decoding on), then back (a seek), then the last frame.
    for (int frame : { 0, 7, 8, 40, 65, 12, 89 }) {
        MediaTime actual;
        const auto picture = generator.image(MediaTime(frame * 20 + 5, 600), &actual);
        EXPECT_EQ(readFrameNumber(picture), frame);
        EXPECT_EQ(actual, MediaTime(frame, 30));
    }
    // With a wide tolerance the key frame before the time will do.
    generator.setRequestedTimeToleranceBefore(MediaTime(2, 1));
    MediaTime actual;
    const auto loose = generator.image(MediaTime(50, 30), &actual);
    EXPECT_LE(actual, MediaTime(50, 30));
    EXPECT_GE(actual, MediaTime::zero());
    EXPECT_EQ(readFrameNumber(loose), int(std::lround(actual.seconds() * 30)));
}

TEST(ImageGenerator, EachFailedRequestFailsAloneAndTransformAndSizeApply)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("portrait.mov");
    {
        AssetWriter writer(path, FileType::quickTimeMovie);
        VideoSettings vs;
        vs.width = 320;
        vs.height = 240;
        auto& video = writer.addVideoInput(vs);
        video.setTransform(QTransform(0, 1, -1, 0, 240, 0)); // a quarter turn clockwise
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(MediaTime::zero());
        for (int f = 0; f < 10; ++f) {
            ASSERT_TRUE(video.waitUntilReady(std::chrono::seconds(10)));
            ASSERT_TRUE(video.append(testPattern(320, 240, f), MediaTime(f, 30)));
        }
        ASSERT_TRUE(writer.finishWriting());
    }
    auto asset = Asset::make(path);
    EXPECT_EQ(asset->tracks(MediaType::video)[0].preferredTransform, QTransform(0, 1, -1, 0, 240, 0));

    ImageGenerator generator(asset);
    generator.setAppliesPreferredTrackTransform(true);
    generator.setMaximumSize(QSizeF(120, 120));
    generator.setRequestedTimeToleranceBefore(MediaTime::zero());
    generator.setRequestedTimeToleranceAfter(MediaTime::zero());
    EXPECT_THROW(generator.image(MediaTime(20, 1)), MediaError);
    EXPECT_THROW(generator.image(MediaTime::invalid()), MediaError);
    const auto picture = generator.image(MediaTime(3, 30));
    // Upright it is 240 × 320; fitted into 120 × 120 it is 90 × 120.
    EXPECT_EQ(picture.width(), 90);
    EXPECT_EQ(picture.height(), 120);
    // The top band of the pattern (black and white blocks) now runs down the right side.
    const std::uint8_t* right = picture.pixel(85, 60);
    const std::uint8_t* left = picture.pixel(10, 60);
    auto grey = [](const std::uint8_t* p) { return std::max({ p[0], p[1], p[2] }) - std::min({ p[0], p[1], p[2] }) < 16; };
    EXPECT_TRUE(grey(right)) << int(right[0]) << "," << int(right[1]) << "," << int(right[2]);
    EXPECT_FALSE(grey(left));
}
