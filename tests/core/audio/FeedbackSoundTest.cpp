#include "core/audio/FeedbackSound.h"

#include "support/ExportFixtures.h"
#include "support/PrivatePulse.h"

#include <QFileInfo>
#include <gtest/gtest.h>


namespace kestrine {
namespace {

QString theme(const char* name) { return feedbackSoundFolder + name + ".oga"; }

TEST(FeedbackSound, TheTableOfFilesAndVolumes)
{
    const struct {
        FeedbackSound sound;
        const char* raw;
        QStringList files;
        float volume;
    } table[] = {
        { FeedbackSound::recordStart, "recordStart", { theme("device-added"), theme("bell") }, 0.7f },
        { FeedbackSound::recordStop, "recordStop", { theme("device-removed"), theme("dialog-information") }, 0.7f },
        { FeedbackSound::screenshot, "screenshot", { theme("screen-capture"), theme("camera-shutter"), theme("complete") }, 0.35f },
        { FeedbackSound::pause, "pause", { theme("audio-volume-change"), theme("dialog-information") }, 0.5f },
        { FeedbackSound::resume, "resume", { theme("bell") }, 0.5f },
        { FeedbackSound::problem, "problem", { theme("dialog-error") }, 0.7f },
    };
    ASSERT_EQ(std::size(table), allFeedbackSounds.size());
    for (std::size_t k = 0; k < std::size(table); ++k) {
        const auto& row = table[k];
        EXPECT_EQ(allFeedbackSounds[k], row.sound) << row.raw;
        EXPECT_EQ(rawValue(row.sound), row.raw);
        EXPECT_EQ(fromRaw<FeedbackSound>(QString(row.raw)), row.sound);
        EXPECT_EQ(candidates(row.sound), row.files) << row.raw;
        EXPECT_EQ(volume(row.sound), row.volume) << row.raw;
    }
    EXPECT_EQ(theme("bell"), "/usr/share/sounds/freedesktop/stereo/bell.oga");
    for (const char* other : { "", "RecordStart", "record_start", "beep" })
        EXPECT_EQ(fromRaw<FeedbackSound>(QString(other)), std::nullopt) << other;
}

TEST(FeedbackSound, TheFileIsTheFirstCandidateThatPasses)
{
    QStringList asked;
    const auto only = [&asked](QStringList present) {
        return [&asked, present](const QString& path) {
            asked << path;
            return present.contains(path);
        };
    };
    // The first candidate missing, the second there: the second, and the third is not asked about.
    EXPECT_EQ(file(FeedbackSound::screenshot, only({ theme("camera-shutter"), theme("complete") })), theme("camera-shutter"));
    EXPECT_EQ(asked, QStringList({ theme("screen-capture"), theme("camera-shutter") }));
    EXPECT_EQ(file(FeedbackSound::screenshot, only({ theme("complete") })), theme("complete"));
    EXPECT_EQ(file(FeedbackSound::screenshot, only({})), std::nullopt);
    EXPECT_EQ(file(FeedbackSound::resume, only({ theme("device-added") })), std::nullopt);
    EXPECT_EQ(file(FeedbackSound::recordStart, only(candidates(FeedbackSound::recordStart))), theme("device-added"));
}

TEST(FeedbackSound, EveryFileOfTheTableIsThereAndDecodes)
{
    if (!QFileInfo(theme("bell")).isFile()) {
        if (test::missingComponentFails())
            FAIL() << "the freedesktop sound theme is not installed";
        GTEST_SKIP() << "the freedesktop sound theme is not installed";
    }
    for (const FeedbackSound sound : allFeedbackSounds) {
        EXPECT_EQ(file(sound), candidates(sound).first()) << rawValue(sound).toStdString();
        for (const QString& path : candidates(sound)) {
            // Our own reader, as the player reads them.
            const std::vector<float> samples = test::readSound(path);
            const double seconds = double(samples.size()) / 48000;
            EXPECT_GT(seconds, 0.05) << path.toStdString();
            EXPECT_LT(seconds, 2.0) << path.toStdString();
            EXPECT_GT(test::peak(samples, 0, samples.size()), 0.05f) << path.toStdString();
        }
    }
}

} // namespace
} // namespace kestrine
