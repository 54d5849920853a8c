// Movies whose writer never finished: killed mid-take, dropped, or cut short on disk. Each must
// open and read as far as its last complete fragment.
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"
#include "support/MediaFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kestrine::platform::media;
using namespace kestrine::test;

namespace {

// Starts a fragmented take (video and a microphone track) and appends `frames` frames.
std::unique_ptr<AssetWriter> startTake(const QString& path, int frames)
{
    auto writer = std::make_unique<AssetWriter>(path, FileType::quickTimeMovie);
    // With half a second per fragment, the 60 to 90 frames the tests append span 2 to 3 s, so
    // several fragments fall due before the take is interrupted.
    writer->setMovieFragmentInterval(MediaTime(1, 2), MediaTime(1, 4));
    VideoSettings vs;
    vs.width = 320;
    vs.height = 240;
    vs.bt709 = true;
    auto& video = writer->addVideoInput(vs);
    auto& mic = writer->addAudioInput(AudioSettings {});
    mic.setTitle(QString("Microphone"));
    if (!writer->startWriting())
        return nullptr;
    writer->startSession(MediaTime::zero());
    const AudioFormat format { 48000, 2, SampleFormat::int16 };
    for (int f = 0; f < frames; ++f) {
        // Picture and sound advance in step: at 30 frames a second each frame covers 48000 / 30 =
        // 1600 samples, so frame 3 and its sound both start at 0.1 s. A wait that runs out gives
        // the caller null.
        if (!video.waitUntilReady(std::chrono::seconds(10)) || !video.append(testPattern(320, 240, f), MediaTime(f, 30)))
            return nullptr;
        if (!mic.waitUntilReady(std::chrono::seconds(10)) || !mic.append(tone(format, MediaTime(f * 1600, 48000), 1600, 440, 0.2, f * 1600)))
            return nullptr;
    }
    // Let the encoders catch up, so some fragments are on disk.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Handed back unfinished, so each test decides how the take ends.
    return writer;
}

// Reads the movie's frames: they must be the written ones, in order, up to the duration.
void expectReadableUpToItsEnd(const QString& path, double atLeast, double atMost)
{
    auto asset = Asset::make(path);
    const double duration = asset->duration().seconds();
    // How much reached the disk depends on how far the encoders got, so callers pass a range. The
    // upper bound can be the whole take: 75 frames at 30 a second make 2.5 s.
    EXPECT_GE(duration, atLeast);
    EXPECT_LE(duration, atMost);
    const auto video = asset->tracks(MediaType::video);
    // A failed ASSERT leaves only this helper, which is enough to keep video[0] below from reading
    // an empty list.
    ASSERT_EQ(video.size(), 1u);
    const auto audio = asset->tracks(MediaType::audio);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].title, QString("Microphone"));

    AssetReader reader(asset);
    auto& frames = reader.addVideoOutput(video[0]);
    auto& sound = reader.addAudioOutput(audio[0], AudioFormat {});
    ASSERT_TRUE(reader.startReading());
    int n = 0;
    while (auto f = frames.copyNext()) {
        EXPECT_EQ(readFrameNumber(*f->buffer), n);
        EXPECT_EQ(f->time, MediaTime(n, 30));
        ++n;
    }
    // The track may not promise more than it holds: if 45 frames were read, it must end at exactly
    // 1.5 s.
    EXPECT_EQ(MediaTime(n, 30), video[0].timeRange.end());
    AudioBuffer b;
    std::int64_t samples = 0;
    while (sound.copyNext(b))
        samples += b.frameCount();
    EXPECT_NEAR(double(samples) / 48000, audio[0].timeRange.end().seconds(), 0.001);
    EXPECT_EQ(reader.status(), AssetReader::Status::completed);
}

} // namespace

TEST(UnfinishedMovie, TakeKilledMidWriteReadsUpToItsLastFragment)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("killed.mov");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Held in a variable so that the writer's destructor does not run before the kill.
        auto writer = startTake(path, 75);
        // Die mid-take, with no chance to finish or flush anything.
        kill(getpid(), SIGKILL);
        _exit(writer ? 0 : 1);
    }
    int status = 0;
    // Waiting reaps the child and ensures nothing still writes to the file when it is read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child failed before it was killed";
    expectReadableUpToItsEnd(path, 0.75, 2.5);

    QJsonObject probe;
    const ToolRun run = ffprobe(path, &probe);
    EXPECT_EQ(run.exitCode, 0);
}

TEST(UnfinishedMovie, WriterDroppedWithoutFinishingLeavesAReadableMovie)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("dropped.mov");
    {
        // The inner scope destroys the writer before the movie is read.
        auto writer = startTake(path, 60);
        ASSERT_TRUE(writer);
    }
    expectReadableUpToItsEnd(path, 0.75, 2.0);
}

TEST(UnfinishedMovie, FinishedMovieCutShortReadsUpToTheCut)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("whole.mov");
    {
        auto writer = startTake(path, 90);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->finishWriting());
    }
    EXPECT_EQ(Asset::make(path)->duration(), MediaTime(3, 1));
    QFile file(path);
    // Multiplying before dividing keeps the integer result near 60 %: 1001 bytes become 600.
    ASSERT_TRUE(file.resize(file.size() * 6 / 10));
    // The upper bound lies below the full 3 s, so a duration still claiming the lost tail fails.
    expectReadableUpToItsEnd(path, 0.75, 2.5);
}
