/*
 * Runs whole exports on generated movies and judges the results by reading the output files back,
 * with ffprobe as a second opinion. Most tests follow one path: write a source, set up a session,
 * start it and wait, then compare frame numbers, click positions and tone pitch with what the edit
 * calls for. Encoding exports are checked for timing and mixing, passthrough exports for exact
 * trims and for kept titles and flags. GateCompositor holds or fails an export partway, so that
 * cancelling and failing can be tested at a known point, including what is left in the folder.
 */
#include "platform/media/AssetReader.h"
#include "platform/media/Composition.h"
#include "platform/media/ExportSession.h"

#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

using namespace kestrine::platform::media;
using namespace kestrine::test;

namespace {

MediaTime at(double seconds) { return MediaTime::fromSeconds(seconds, editTimescale); }
// Takes a start and an end, while the MediaTimeRange constructor takes a start and a length.
MediaTimeRange span(double from, double to) { return MediaTimeRange::fromStartEnd(at(from), at(to)); }

// ffprobe has nothing to say about the file.
void expectCleanProbe(const QString& path, QJsonObject* json = nullptr)
{
    QJsonObject probe;
    // Exit code and error output are both checked, because ffprobe can complain about a file and
    // still exit with 0.
    const ToolRun run = ffprobe(path, &probe);
    EXPECT_EQ(run.exitCode, 0) << path.toStdString();
    EXPECT_TRUE(run.err.trimmed().isEmpty()) << run.err.toStdString();
    if (json)
        *json = probe;
}

// Lists names that start with a dot, the form in which a leftover working file would sit beside
// the output. QDir leaves hidden files out unless asked, and with the flag it lists ordinary ones
// too, hence the check on the name.
std::vector<QString> hiddenFiles(const QString& folder)
{
    std::vector<QString> out;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (name.startsWith('.'))
            out.push_back(name);
    return out;
}

// Starts the export and blocks until it ends, returning the final status. The session must be
// fully configured before this call.
ExportSession::Status runExport(ExportSession& session)
{
    session.exportAsynchronously();
    return session.waitUntilFinished();
}

// Gives an empty string when there is no error, so it can be streamed into any assertion message.
std::string errorText(const ExportSession& s) { return s.error() ? s.error()->message().toStdString() : ""; }

// Frame numbers of a movie's first video track with their times.
std::vector<std::pair<double, int>> frameNumbers(const QString& path)
{
    auto asset = Asset::make(path);
    AssetReader reader(asset);
    auto& out = reader.addVideoOutput(asset->tracks(MediaType::video).at(0));
    EXPECT_TRUE(reader.startReading());
    std::vector<std::pair<double, int>> frames;
    while (auto f = out.copyNext())
        frames.emplace_back(f->time.seconds(), readFrameNumber(*f->buffer));
    // The loop also stops if reading breaks off, so the status is what tells a full list from a
    // cut one.
    EXPECT_EQ(reader.status(), AssetReader::Status::completed);
    return frames;
}

// Channel 0 of a file's first sound track at 48 kHz, from time zero.
std::vector<float> soundOf(const QString& path)
{
    auto asset = Asset::make(path);
    AssetReader reader(asset);
    auto& out = reader.addAudioMixOutput({ asset->tracks(MediaType::audio).at(0) }, AudioFormat { 48000, 1, SampleFormat::float32 });
    EXPECT_TRUE(reader.startReading());
    std::vector<float> samples;
    // Refilled by each copyNext, so its samples are copied out before the next call.
    AudioBuffer b;
    while (out.copyNext(b))
        samples.insert(samples.end(), b.floats(), b.floats() + b.sampleCount());
    return samples;
}

// Clamps both ends to the data, so sound shorter than expected gives a shorter or empty slice
// instead of a read past the end. from must not be greater than to.
std::vector<float> slice(const std::vector<float>& s, double from, double to)
{
    const auto a = std::min(s.size(), std::size_t(from * 48000));
    const auto b = std::min(s.size(), std::size_t(to * 48000));
    return std::vector<float>(s.begin() + std::ptrdiff_t(a), s.begin() + std::ptrdiff_t(b));
}

} // namespace

TEST(ExportSession, EditedCompositionKeepsPicturesSoundAndPitchInStep)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("take.mov");
    TestMovie movie;
    movie.frames = 180; // 6 s
    // Clicks at 1.0 (kept), 2.5 (cut), 3.5 (double speed), 5.5 (half speed); a quiet 1 kHz tone.
    movie.audioTracks = { TestTrack { QString("Clicks"), true, 440, 0.25, 0, { 1.0, 2.5, 3.5, 5.5 } },
        TestTrack { QString("Tone"), true, 1000, 0.1 } };
    writeTestMovie(source, movie);
    auto file = Asset::make(source);

    // Kept: 0…2 s at 1×, 3…5 s at 2×, 5…6 s at 0.5×; 2…3 s is cut. Output: 2 + 1 + 2 = 5 s.
    struct Piece {
        double from, to, rate, out;
    };
    // Each out is the previous out plus that piece's source length divided by its rate: 0 + 2 / 1
    // = 2, then 2 + 2 / 2 = 3, and the last piece ends at 3 + 1 / 0.5 = 5.
    const Piece plan[] = { { 0, 2, 1, 0 }, { 3, 5, 2, 2 }, { 5, 6, 0.5, 3 } };
    auto composition = Composition::make();
    // Pictures and both sound tracks get the same edits at the same positions, which is what keeps
    // them in step.
    for (const Track& t : file->tracks()) {
        CompositionTrack* c = composition->addMutableTrack(t.mediaType);
        ASSERT_NE(c, nullptr);
        for (const Piece& p : plan) {
            c->insertTimeRange(span(p.from, p.to), *file, t, at(p.out));
            // Right after insertion the piece still has its source length, so the range to scale
            // is that length from p.out. It must be scaled before the next insertion: the second
            // piece covers 2–4 s at first, and inserting at 3 s would split it.
            if (p.rate != 1)
                c->scaleTimeRange(MediaTimeRange(at(p.out), at(p.to - p.from)), at((p.to - p.from) / p.rate));
        }
    }
    ASSERT_EQ(composition->duration(), at(5));

    const QString output = dir.filePath("edited.mp4");
    ExportSession session(composition, ExportPreset::highestQuality);
    session.setOutputPath(output);
    // Written by the watcher thread alone until it is joined, and read after that, so it needs no
    // lock.
    std::vector<float> progress;
    std::atomic<bool> running { true };
    std::thread watcher([&] {
        while (running.load()) {
            progress.push_back(session.progress());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto status = runExport(session);
    // The watcher is stopped and joined before the next assertion that can leave the test, since
    // destroying a std::thread that is still joinable ends the program.
    running.store(false);
    watcher.join();
    ASSERT_EQ(status, ExportSession::Status::completed) << errorText(session);
    EXPECT_FLOAT_EQ(session.progress(), 1.0f);
    // Progress may stand still between samples but must not go back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(hiddenFiles(dir.path()).empty());

    QJsonObject probe;
    expectCleanProbe(output, &probe);
    // ffprobe's JSON gives the duration as a string, so it is converted from text. The margin is
    // one frame.
    EXPECT_NEAR(probe["format"].toObject()["duration"].toString().toDouble(), 5.0, 1.0 / 30);
    auto exported = Asset::make(output);
    EXPECT_NEAR(exported->duration().seconds(), 5.0, 1.0 / 30);
    ASSERT_EQ(exported->tracks(MediaType::audio).size(), 1u); // both sound tracks mixed into one

    // Output frame k shows the source frame the plan maps it to.
    const auto frames = frameNumbers(output);
    ASSERT_EQ(frames.size(), 150u);
    // The first and last frames, some from the middle of pieces, and those on both sides of the
    // joins at 60 and 90, where an off-by-one would show.
    const int chosen[] = { 0, 30, 59, 60, 61, 75, 89, 90, 91, 120, 149 };
    for (const int k : chosen) {
        // The middle piece skips every other source frame, so output 75 shows 90 + 30 = 120. In
        // the slowed piece integer division shows each source frame twice: outputs 90 and 91 both
        // show 150, and 149 shows 179.
        const int expected = k < 60 ? k : k < 90 ? 90 + 2 * (k - 60) : 150 + (k - 90) / 2;
        EXPECT_NEAR(frames[k].first, k / 30.0, 1e-6);
        EXPECT_EQ(frames[k].second, expected) << "output frame " << k;
    }

    // Each kept click lands where the plan puts it, within one AAC frame; the cut one is gone.
    const std::vector<float> sound = soundOf(output);
    // The threshold of 0.4 is well above the tone's level of 0.1, so the tone alone doesn't count
    // as a click.
    const auto clicks = clickOnsets(sound, 0.4f);
    // Source 3.5 s is 0.5 s into the double-speed piece: 2 + 0.5 / 2 = 2.25. Source 5.5 s is 0.5 s
    // into the half-speed piece: 3 + 0.5 / 0.5 = 4.
    const double expectedClicks[] = { 1.0, 2.25, 4.0 };
    ASSERT_EQ(clicks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(double(clicks[i]) / 48000, expectedClicks[i], 1024.0 / 48000) << "click " << i;

    // The tone keeps its pitch at double and half speed.
    EXPECT_NEAR(zeroCrossingFrequency(slice(sound, 0.1, 0.9), 48000), 1000, 5);
    // The windows stay clear of the joins at 2, 3 and 5 s and of the clicks at 1, 2.25 and 4 s,
    // which would disturb the count of zero crossings.
    EXPECT_NEAR(zeroCrossingFrequency(slice(sound, 2.35, 2.95), 48000), 1000, 5);
    EXPECT_NEAR(zeroCrossingFrequency(slice(sound, 3.1, 3.9), 48000), 1000, 5);
}

TEST(ExportSession, PassthroughTrimKeepsTheExactRangeFromBetweenKeyFrames)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("take.mov");
    TestMovie movie;
    movie.frames = 120; // key frames at 0 and 2 s
    movie.audioTracks = { TestTrack { QString("Microphone"), false, 440, 0.25, 0, { 1.5, 2.5 } } };
    writeTestMovie(source, movie);

    // Both containers must give the same trim, so the whole check runs once for each.
    for (const FileType type : { FileType::mpeg4, FileType::quickTimeMovie }) {
        SCOPED_TRACE(type == FileType::mpeg4 ? "mp4" : "mov");
        const QString output = dir.filePath(type == FileType::mpeg4 ? "trim.mp4" : "trim.mov");
        ExportSession session(Asset::make(source), ExportPreset::passthrough);
        session.setOutputPath(output);
        session.setOutputFileType(type);
        // The range covers frames 45 to 89. Decoding frame 45 depends on the frames back to the
        // key frame at 0, yet none of those may show in the result.
        session.setTimeRange(span(1.5, 3.0)); // frame 45 is not a key frame
        ASSERT_EQ(runExport(session), ExportSession::Status::completed) << errorText(session);

        QJsonObject probe;
        expectCleanProbe(output, &probe);
        EXPECT_NEAR(probe["format"].toObject()["duration"].toString().toDouble(), 1.5, 1.0 / 30);
        auto copy = Asset::make(output);
        EXPECT_NEAR(copy->duration().seconds(), 1.5, 1.0 / 30);
        const Track sound = copy->tracks(MediaType::audio).at(0);
        EXPECT_EQ(sound.title, QString("Microphone"));
        // The flag must survive as it was: a disabled track is copied and stays disabled.
        EXPECT_FALSE(sound.isEnabled);
        // Copied, not re-encoded: the same codec and size as the source.
        EXPECT_EQ(copy->tracks(MediaType::video).at(0).format->codecName(), QString("h264"));

        const auto frames = frameNumbers(output);
        ASSERT_EQ(frames.size(), 45u);
        EXPECT_NEAR(frames.front().first, 0.0, 1e-6);
        // The trimmed file's time zero shows source frame 45, not the key frame that its decoding
        // starts from.
        EXPECT_EQ(frames.front().second, 45);
        EXPECT_EQ(frames.back().second, 89);
        const auto clicks = clickOnsets(soundOf(output), 0.4f);
        ASSERT_EQ(clicks.size(), 2u);
        // The click at 1.5 s sits on the trim's start and moves to 0; the one at 2.5 s moves to 1
        // s. The margin is one AAC frame of 1024 samples.
        EXPECT_NEAR(double(clicks[0]) / 48000, 0.0, 1024.0 / 48000);
        EXPECT_NEAR(double(clicks[1]) / 48000, 1.0, 1024.0 / 48000);
    }
}

TEST(ExportSession, PassthroughCopiesAnUnfinishedTakeWholeWithItsTrackTitlesAndFlags)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("take.mov");
    TestMovie movie;
    movie.frames = 75;
    // Written in one-second fragments, and 75 frames are 2.5 s, so the length is not a whole
    // number of fragments.
    movie.fragmentSeconds = 1;
    movie.audioTracks = { TestTrack { QString("Microphone"), false }, TestTrack { QString("Computer audio"), false },
        TestTrack { QString("Mix"), true } };
    writeTestMovie(source, movie);

    const QString output = dir.filePath("repaired.mov");
    ExportSession session(Asset::make(source), ExportPreset::passthrough);
    session.setOutputPath(output);
    session.setOutputFileType(FileType::quickTimeMovie);
    ASSERT_EQ(runExport(session), ExportSession::Status::completed) << errorText(session);
    expectCleanProbe(output);
    auto copy = Asset::make(output);
    EXPECT_NEAR(copy->duration().seconds(), 2.5, 1.0 / 30);
    const auto sound = copy->tracks(MediaType::audio);
    // Passthrough keeps the sound tracks apart, where the encoding export above mixed two into
    // one.
    ASSERT_EQ(sound.size(), 3u);
    EXPECT_EQ(sound[0].title, QString("Microphone"));
    EXPECT_FALSE(sound[0].isEnabled);
    EXPECT_EQ(sound[1].title, QString("Computer audio"));
    EXPECT_FALSE(sound[1].isEnabled);
    EXPECT_EQ(sound[2].title, QString("Mix"));
    EXPECT_TRUE(sound[2].isEnabled);
    const auto frames = frameNumbers(output);
    ASSERT_EQ(frames.size(), 75u);
    EXPECT_EQ(frames.front().second, 0);
    EXPECT_EQ(frames.back().second, 74);
}

TEST(ExportSession, PassthroughJoinsThePicturesOfOneFileWithTheSoundOfAnother)
{
    QTemporaryDir dir;
    TestMovie pictures;
    pictures.frames = 60;
    writeTestMovie(dir.filePath("video.mp4"), pictures);
    TestMovie sound;
    sound.video = false;
    // The frame count sets the length even without pictures: 90 frames make 3 s of sound against 2
    // s of video.
    sound.frames = 90;
    sound.type = FileType::m4a;
    sound.audioTracks = { TestTrack { std::nullopt, true, 1000, 0.5 } };
    writeTestMovie(dir.filePath("audio.m4a"), sound);

    auto video = Asset::make(dir.filePath("video.mp4"));
    auto audio = Asset::make(dir.filePath("audio.m4a"));
    auto joined = Composition::make();
    // The shorter of the two lengths, 2 s here, so the sound doesn't run on past the last picture.
    const MediaTime length = std::min(video->duration(), audio->duration());
    joined->addMutableTrack(MediaType::video)
        ->insertTimeRange(MediaTimeRange(MediaTime::zero(), video->duration()), *video, video->tracks(MediaType::video).at(0), MediaTime::zero());
    joined->addMutableTrack(MediaType::audio)
        ->insertTimeRange(MediaTimeRange(MediaTime::zero(), length), *audio, audio->tracks(MediaType::audio).at(0), MediaTime::zero());

    const QString output = dir.filePath("joined.mp4");
    ExportSession session(joined, ExportPreset::passthrough);
    session.setOutputPath(output);
    ASSERT_EQ(runExport(session), ExportSession::Status::completed) << errorText(session);
    expectCleanProbe(output);
    auto result = Asset::make(output);
    ASSERT_EQ(result->tracks(MediaType::video).size(), 1u);
    ASSERT_EQ(result->tracks(MediaType::audio).size(), 1u);
    EXPECT_NEAR(result->duration().seconds(), 2.0, 1.0 / 30);
    EXPECT_NEAR(zeroCrossingFrequency(slice(soundOf(output), 0.2, 1.8), 48000), 1000, 5);

    // A stretch played at another speed can't be copied.
    joined->mutableTracks().front()->scaleTimeRange(span(0, 1), at(2));
    ExportSession scaled(joined, ExportPreset::passthrough);
    scaled.setOutputPath(dir.filePath("scaled.mp4"));
    EXPECT_EQ(runExport(scaled), ExportSession::Status::failed);
    // The refused export must not leave a file under the output name.
    EXPECT_FALSE(QFile::exists(dir.filePath("scaled.mp4")));
}

TEST(ExportSession, AudioOnlyExportIsAnM4AOfTheMixedSound)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("take.mov");
    TestMovie movie;
    movie.frames = 60;
    movie.audioTracks = { TestTrack { QString("Microphone"), true, 1000, 0.2 }, TestTrack { QString("Computer audio"), true, 440, 0.2 } };
    writeTestMovie(source, movie);
    auto file = Asset::make(source);

    const QString output = dir.filePath("sound.m4a");
    ExportSession session(file, ExportPreset::m4a);
    session.setOutputPath(output);
    session.setOutputFileType(FileType::m4a);
    // The computer audio is silenced: only the 1 kHz microphone remains.
    session.setAudioMix(AudioMix { { { file->tracks(MediaType::audio).at(1).trackID, 0.0f } } });
    ASSERT_EQ(runExport(session), ExportSession::Status::completed) << errorText(session);

    QJsonObject probe;
    expectCleanProbe(output, &probe);
    const QJsonArray streams = probe["streams"].toArray();
    // The source has pictures too, so a single stream shows that the video was left out and the
    // sound tracks became one.
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams[0].toObject()["codec_name"].toString(), QString("aac"));
    EXPECT_NEAR(probe["format"].toObject()["duration"].toString().toDouble(), 2.0, 0.03);
    const auto sound = soundOf(output);
    // Both tones have the same level, so any 440 Hz left in at that level would pull the count
    // away from 1000.
    EXPECT_NEAR(zeroCrossingFrequency(slice(sound, 0.2, 1.8), 48000), 1000, 5);

    // The wrong file type for the preset is refused before anything is written.
    ExportSession wrong(file, ExportPreset::m4a);
    wrong.setOutputPath(dir.filePath("sound.mp4"));
    wrong.setOutputFileType(FileType::mpeg4);
    EXPECT_EQ(runExport(wrong), ExportSession::Status::failed);
    EXPECT_FALSE(QFile::exists(dir.filePath("sound.mp4")));
}

namespace {

// Draws the source picture; from a chosen time on it either fails or waits to be let go.
class GateCompositor : public VideoCompositor {
public:
    // Composition time in seconds from which the gate acts. At the default, the 15 frames before
    // 0.5 s pass straight through at 30 frames a second.
    double from = 0.5;
    // Chooses between failing and waiting at the gate. It isn't guarded by the mutex, so set it
    // before the export starts.
    bool fail = false;
    std::mutex mutex;
    std::condition_variable open;
    bool released = false;

    // Opens the gate for good: released is not set back, so later requests pass without waiting.
    // Setting it under the lock means a request that has just checked it can't miss the
    // notification, and notify_all wakes all that wait.
    void release()
    {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        open.notify_all();
    }

    void startRequest(const std::shared_ptr<VideoCompositionRequest>& request) override
    {
        if (request->compositionTime().seconds() >= from) {
            if (fail) {
                // An error finishes the request just as a picture would; the return keeps it from
                // being finished a second time.
                request->finish(MediaError(MediaError::Code::decodeFailed, QStringLiteral("frame could not be drawn")));
                return;
            }
            std::unique_lock lock(mutex);
            // Blocks the calling thread until release(). The predicate copes with spurious
            // wake-ups and with a release that came before the wait.
            open.wait(lock, [&] { return released; });
        }
        request->finish(request->sourceFrame(request->sourceTrackIDs().front()));
    }
};

// Builds a video composition with one instruction over the whole asset. The instruction names no
// source tracks, while the compositor takes the first one the request lists, so the request has to
// supply the asset's track.
std::shared_ptr<VideoComposition> gated(const Asset& asset, std::shared_ptr<GateCompositor> compositor)
{
    auto vc = std::make_shared<VideoComposition>();
    vc->renderSize = QSize(320, 240);
    auto instruction = std::make_shared<VideoCompositionInstruction>();
    instruction->timeRange = MediaTimeRange(MediaTime::zero(), asset.duration());
    vc->instructions = { instruction };
    // Shares ownership and returns the very gate the test holds, so calling release() there
    // reaches the requests waiting here.
    vc->customVideoCompositor = [compositor] { return compositor; };
    return vc;
}

// Polls every 5 ms and gives up after 60 s, so a stuck export fails the test instead of hanging
// it. The condition is tried at least once.
bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

TEST(ExportSession, CancelLeavesNoFile)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("take.mov");
    TestMovie movie;
    movie.frames = 90;
    movie.audioTracks = { TestTrack {} };
    writeTestMovie(source, movie);
    auto file = Asset::make(source);

    auto compositor = std::make_shared<GateCompositor>();
    const QString output = dir.filePath("cancelled.mp4");
    ExportSession session(file, ExportPreset::highestQuality);
    session.setOutputPath(output);
    session.setVideoComposition(gated(*file, compositor));
    bool completionRan = false;
    session.exportAsynchronously([&] { completionRan = true; });
    // The frames before the gate are written; then the export waits at the gate.
    ASSERT_TRUE(waitFor([&] { return session.progress() > 0.1f; }));
    // Cancel comes before release; the other way round the export could run to its end first. The
    // release is still needed, or the held request would wait forever.
    session.cancelExport();
    compositor->release();
    EXPECT_EQ(session.waitUntilFinished(), ExportSession::Status::cancelled);
    // The completion handler must run for a cancelled export too, and before waitUntilFinished
    // returns.
    EXPECT_TRUE(completionRan);
    EXPECT_FALSE(QFile::exists(output));
    EXPECT_TRUE(hiddenFiles(dir.path()).empty());
}

TEST(ExportSession, FailedExportLeavesTheEarlierFileUntouchedAndASuccessfulOneReplacesIt)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("take.mov");
    TestMovie movie;
    movie.frames = 60;
    writeTestMovie(source, movie);
    auto file = Asset::make(source);
    const QString output = dir.filePath("export.mp4");
    {
        // The inner scope closes the file, so its text is on disk before any export looks at the
        // path.
        QFile earlier(output);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier export");
    }

    auto compositor = std::make_shared<GateCompositor>();
    compositor->fail = true;
    ExportSession failing(file, ExportPreset::highestQuality);
    failing.setOutputPath(output);
    failing.setVideoComposition(gated(*file, compositor));
    EXPECT_EQ(runExport(failing), ExportSession::Status::failed);
    ASSERT_TRUE(failing.error().has_value());
    // The message is the one the compositor passed to finish, so the session must hand the cause
    // on unchanged.
    EXPECT_EQ(failing.error()->message(), QString("frame could not be drawn"));
    {
        QFile earlier(output);
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        // The same bytes as before show that the failed export neither truncated nor replaced the
        // earlier file.
        EXPECT_EQ(earlier.readAll(), QByteArray("the earlier export"));
    }
    EXPECT_TRUE(hiddenFiles(dir.path()).empty());

    // A folder that isn't there fails before anything is made.
    ExportSession nowhere(file, ExportPreset::highestQuality);
    nowhere.setOutputPath(dir.filePath("missing/export.mp4"));
    EXPECT_EQ(runExport(nowhere), ExportSession::Status::failed);

    ExportSession working(file, ExportPreset::highestQuality);
    // Same path as the failed export, but with no gate. The earlier text is still there, so a
    // clean probe and 60 readable frames prove that it was replaced.
    working.setOutputPath(output);
    ASSERT_EQ(runExport(working), ExportSession::Status::completed) << errorText(working);
    expectCleanProbe(output);
    EXPECT_EQ(frameNumbers(output).size(), 60u);
}
