// The writer's contract beyond the round trip: appends never block, cancel removes the file,
// the session cuts samples, and tracks copied unchanged keep their samples and titles.
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "platform/image/RenderContext.h"
#include "platform/media/AssetWriter.h"
#include "support/MediaFixtures.h"
#include "support/WriterFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include <gtest/gtest.h>

using namespace kestrine::platform::media;
using namespace kestrine::test;

namespace {

AssetWriterInput& addVideo(AssetWriter& writer, int width, int height, bool bt709 = false)
{
    VideoSettings vs;
    vs.width = width;
    vs.height = height;
    vs.bt709 = bt709;
    return writer.addVideoInput(vs);
}

} // namespace

TEST(AssetWriter, AFullQueueRefusesInsteadOfBlockingAndCancelDeletesTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("live.mov");
    AssetWriter writer(path, FileType::quickTimeMovie);
    writer.setMovieFragmentInterval(MediaTime(5, 1), MediaTime(1, 1));
    VideoSettings vs;
    vs.width = 1280;
    vs.height = 720;
    auto& video = writer.addVideoInput(vs);
    video.setExpectsMediaDataInRealTime(true);
    const auto frame = testPattern(1280, 720, 1);
    EXPECT_FALSE(video.append(frame, MediaTime::zero())) << "accepted before writing started";
    ASSERT_TRUE(writer.startWriting());
    EXPECT_THROW(writer.addAudioInput(AudioSettings {}), MediaError);
    EXPECT_FALSE(video.append(frame, MediaTime::zero())) << "accepted before the session started";
    writer.startSession(MediaTime::zero());

    // A burst far faster than any encoder: the bounded queue fills and refuses.
    int accepted = 0, refused = 0;
    for (int i = 0; i < 200 && refused == 0; ++i) {
        const bool ready = video.isReadyForMoreMediaData();
        const bool ok = video.append(frame, MediaTime(i, 30));
        if (!ready) {
            EXPECT_FALSE(ok);
        }
        ok ? ++accepted : ++refused;
    }
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(refused, 1);
    EXPECT_LE(accepted, 16);
    EXPECT_TRUE(video.waitUntilReady(std::chrono::seconds(10))) << "the queue never drained";

    writer.cancelWriting();
    EXPECT_EQ(writer.status(), AssetWriter::Status::cancelled);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(video.isReadyForMoreMediaData());
}

TEST(AssetWriter, AFileThatCannotBeCreatedFailsWithItsReason)
{
    AssetWriter writer("/nonexistent-folder/take.mov", FileType::quickTimeMovie);
    writer.addVideoInput(VideoSettings {});
    EXPECT_FALSE(writer.startWriting());
    EXPECT_EQ(writer.status(), AssetWriter::Status::failed);
    ASSERT_TRUE(writer.error().has_value());
    EXPECT_EQ(writer.error()->code(), MediaError::Code::cannotCreateFile);
    EXPECT_THROW(AssetWriter("x.caf", FileType::coreAudioFormat).addVideoInput(VideoSettings {}), MediaError);
}

// The session's start is the movie's time zero; samples before it and after its end are cut;
// frames of another size are scaled to the track's.
TEST(AssetWriter, SessionCutsSamplesAndMismatchedFramesAreScaled)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.mov");
    AssetWriter writer(path, FileType::quickTimeMovie);
    auto& video = addVideo(writer, 320, 240);
    auto& mic = writer.addAudioInput(AudioSettings {});
    ASSERT_TRUE(writer.startWriting());
    const MediaTime zero(50, 1);
    writer.startSession(zero);
    const AudioFormat format { 48000, 2, SampleFormat::int16 };
    for (int f = -5; f < 40; ++f) {
        ASSERT_TRUE(video.waitUntilReady(std::chrono::seconds(10)));
        // Every other frame at twice the size.
        const int scale = f % 2 ? 2 : 1;
        ASSERT_TRUE(video.append(testPattern(320 * scale, 240 * scale, f + 5), zero + MediaTime(f, 30)));
        ASSERT_TRUE(mic.waitUntilReady(std::chrono::seconds(10)));
        ASSERT_TRUE(mic.append(tone(format, zero + MediaTime(f * 1600, 48000), 1600, 440, 0.2, f * 1600)));
    }
    writer.endSession(zero + MediaTime(30, 30));
    ASSERT_TRUE(writer.finishWriting());

    auto asset = Asset::make(path);
    EXPECT_EQ(asset->duration(), MediaTime(1, 1));
    EXPECT_NEAR(asset->tracks(MediaType::audio)[0].timeRange.end().seconds(), 1.0, 0.0001);
    AssetReader reader(asset);
    auto& frames = reader.addVideoOutput(asset->tracks(MediaType::video)[0]);
    ASSERT_TRUE(reader.startReading());
    int n = 0;
    while (auto f = frames.copyNext()) {
        EXPECT_EQ(f->buffer->width(), 320);
        EXPECT_EQ(readFrameNumber(*f->buffer), n + 5);
        EXPECT_EQ(f->time, MediaTime(n, 30));
        ++n;
    }
    EXPECT_EQ(n, 30);
}

// NV12 of the track's size goes to the encoder as it is, without a copy: the movie shows each
// frame's picture, and once the writing is done the writer holds none of the buffers, so a
// pool that lent them has them all back.
TEST(AssetWriter, NV12FramesGoInAsTheyAreAndAreAllGivenBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("nv12.mov");
    AssetWriter writer(path, FileType::quickTimeMovie);
    auto& video = addVideo(writer, 320, 240, true);
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(MediaTime::zero());
    const kestrine::platform::image::RenderContext context;
    std::vector<std::shared_ptr<kestrine::platform::image::PixelBuffer>> sent;
    for (int f = 0; f < 20; ++f) {
        auto frame = kestrine::platform::image::PixelBuffer::create(kestrine::platform::image::PixelFormat::NV12, 320, 240);
        frame->setMatrix(kestrine::platform::image::YCbCrMatrix::Bt709);
        context.render(kestrine::platform::image::Image::fromPixelBuffer(testPattern(320, 240, f)), *frame);
        ASSERT_TRUE(video.waitUntilReady(std::chrono::seconds(10)));
        ASSERT_TRUE(video.append(frame, MediaTime(f, 30)));
        sent.push_back(std::move(frame));
    }
    ASSERT_TRUE(writer.finishWriting());
    for (const auto& frame : sent)
        EXPECT_EQ(frame.use_count(), 1);

    auto asset = Asset::make(path);
    AssetReader reader(asset);
    auto& frames = reader.addVideoOutput(asset->tracks(MediaType::video)[0]);
    ASSERT_TRUE(reader.startReading());
    int n = 0;
    while (auto f = frames.copyNext()) {
        EXPECT_EQ(readFrameNumber(*f->buffer), n);
        ++n;
    }
    EXPECT_EQ(n, 20);
}

// A movie copied track by track without decoding, as the mixdown does with its video and its
// kept sound tracks: same samples, titles given to the copies, flags as set.
TEST(AssetWriter, PassThroughCopyKeepsSamples)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("take.mov");
    TestMovie m;
    m.frames = 40;
    m.fragmentSeconds = 0.5;
    m.audioTracks = { { QString("Microphone"), true, 440, 0.3 } };
    writeTestMovie(source, m);
    auto asset = Asset::make(source);

    const QString copy = dir.filePath("copy.mov");
    AssetWriter writer(copy, FileType::quickTimeMovie);
    AssetReader reader(asset);
    std::vector<std::pair<AssetReaderPassthroughOutput*, AssetWriterInput*>> pairs;
    for (const Track& t : asset->tracks()) {
        auto& in = writer.addPassthroughInput(t.mediaType, t.format);
        in.setTitle(t.title);
        in.setMarksOutputTrackAsEnabled(t.mediaType == MediaType::video);
        pairs.push_back({ &reader.addPassthroughOutput(t), &in });
    }
    ASSERT_TRUE(reader.startReading());
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(MediaTime::zero());
    for (auto [out, in] : pairs) {
        while (auto s = out->copyNext()) {
            ASSERT_TRUE(in->waitUntilReady(std::chrono::seconds(10)));
            ASSERT_TRUE(in->append(*s));
        }
        in->markAsFinished();
    }
    EXPECT_EQ(reader.status(), AssetReader::Status::completed);
    ASSERT_TRUE(writer.finishWriting());

    auto copied = Asset::make(copy);
    ASSERT_EQ(copied->tracks().size(), 2u);
    const Track audio = copied->tracks(MediaType::audio)[0];
    EXPECT_EQ(audio.title, QString("Microphone"));
    EXPECT_FALSE(audio.isEnabled);
    // The sound may end up to one AAC packet (1024 samples) later: a copied packet keeps its
    // whole length.
    EXPECT_NEAR(copied->duration().seconds(), asset->duration().seconds(), 0.022);

    // Sample for sample the same compressed data.
    AssetReader a(asset), b(copied);
    auto& va = a.addPassthroughOutput(asset->tracks(MediaType::video)[0]);
    auto& vb = b.addPassthroughOutput(copied->tracks(MediaType::video)[0]);
    ASSERT_TRUE(a.startReading() && b.startReading());
    int n = 0;
    while (auto sa = va.copyNext()) {
        auto sb = vb.copyNext();
        ASSERT_TRUE(sb);
        EXPECT_EQ(sa->size(), sb->size());
        EXPECT_EQ(sa->presentationTime(), sb->presentationTime());
        EXPECT_EQ(sa->isKeyframe(), sb->isKeyframe());
        ++n;
    }
    EXPECT_EQ(n, 40);
    EXPECT_FALSE(vb.copyNext());
    const ToolRun run = ffprobe(copy, nullptr);
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

TEST(AssetWriter, ANewFileOnlyWriterLeavesAFileThatIsThereUntouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("take.mov");
    auto write = [&](bool newOnly) {
        AssetWriter writer(path, FileType::quickTimeMovie);
        writer.setCreatesNewFileOnly(newOnly);
        VideoSettings vs;
        vs.width = 64;
        vs.height = 48;
        auto& video = writer.addVideoInput(vs);
        if (!writer.startWriting())
            return writer.error();
        writer.startSession(MediaTime::zero());
        EXPECT_TRUE(video.waitUntilReady(std::chrono::seconds(10)));
        EXPECT_TRUE(video.append(testPattern(64, 48, 1), MediaTime::zero()));
        EXPECT_TRUE(writer.finishWriting());
        return writer.error();
    };
    EXPECT_FALSE(write(true)) << "nothing was there";
    const QByteArray digest = fileDigest(path);
    const auto refused = write(true);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), MediaError::Code::cannotCreateFile);
    EXPECT_EQ(fileDigest(path), digest);
    // By default a file that is there is written over.
    EXPECT_FALSE(write(false));
    EXPECT_EQ(ffprobe(path, nullptr).exitCode, 0);
}

// x264 records the options it ran with in the stream; subme is what tells its presets apart.
// Options given over the preset replace its own, and only those.
TEST(AssetWriter, TheVideoTrackIsEncodedWithTheChosenPreset)
{
    struct Case {
        std::optional<EncoderPreset> preset;
        bool realTime;
        const char* option;
        const char* encoderOptions = "";
        std::vector<const char*> also = {};
    } cases[] = {
        {EncoderPreset::ultrafast, true, "subme=0 "},
        {EncoderPreset::superfast, true, "subme=1 "},
        {EncoderPreset::veryfast, false, "subme=2 "},
        {EncoderPreset::faster, true, "subme=4 "},
        {std::nullopt, true, "subme=2 "},  // veryfast, live
        {std::nullopt, false, "subme=4 "}, // faster, finished material
        {EncoderPreset::veryfast, true, "subme=2 ", "", {"me=hex ", "weightp=1 ", "rc_lookahead=3 ", "mbtree=1 "}},
        {EncoderPreset::veryfast, true, "subme=2 ", "me=dia:weightp=0", {"me=dia ", "weightp=0 ", "rc_lookahead=3 ", "mbtree=1 "}},
        {EncoderPreset::superfast, true, "subme=1 ", "mbtree=1:rc-lookahead=3", {"mbtree=1 ", "rc_lookahead=3 "}},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const QString path = dir.filePath(QString("preset%1.mov").arg(n++));
        AssetWriter writer(path, FileType::quickTimeMovie);
        VideoSettings vs;
        vs.width = 64;
        vs.height = 48;
        vs.preset = c.preset;
        vs.encoderOptions = c.encoderOptions;
        auto& video = writer.addVideoInput(vs);
        video.setExpectsMediaDataInRealTime(c.realTime);
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(MediaTime::zero());
        ASSERT_TRUE(video.waitUntilReady(std::chrono::seconds(10)));
        ASSERT_TRUE(video.append(testPattern(64, 48, 1), MediaTime::zero()));
        ASSERT_TRUE(writer.finishWriting());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ASSERT_TRUE(bytes.contains("x264 - core"));
        EXPECT_TRUE(bytes.contains(c.option));
        for (const char* option : c.also)
            EXPECT_TRUE(bytes.contains(option)) << option;
    }
}

// A fragmented movie's header is written before any sample: each track's first fragment must
// say where the track begins, or every track would be moved to the movie's start.
TEST(AssetWriter, FragmentedTracksBeginWhereTheirFirstSampleLies)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("late.mov");
    AssetWriter writer(path, FileType::quickTimeMovie);
    writer.setMovieFragmentInterval(MediaTime(1, 1));
    VideoSettings vs;
    vs.width = 64;
    vs.height = 48;
    auto& first = writer.addVideoInput(vs);
    auto& second = writer.addVideoInput(vs);
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(MediaTime::zero());
    const std::pair<AssetWriterInput*, MediaTime> samples[] = {
        {&first, MediaTime(1, 1)}, {&second, MediaTime(5, 2)}, {&first, MediaTime(3, 1)}, {&second, MediaTime(7, 2)}};
    int n = 0;
    for (const auto& [input, time] : samples) {
        ASSERT_TRUE(input->waitUntilReady(std::chrono::seconds(10)));
        ASSERT_TRUE(input->append(testPattern(64, 48, n++), time));
    }
    writer.endSession(MediaTime(4, 1));
    ASSERT_TRUE(writer.finishWriting());

    EXPECT_EQ(ffprobePacketTimes(path, 0), (std::vector<double>{1.0, 3.0}));
    EXPECT_EQ(ffprobePacketTimes(path, 1), (std::vector<double>{2.5, 3.5}));
    const auto frames = readFrames(path, 1);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_DOUBLE_EQ(frames[0].time, 2.5);
    EXPECT_EQ(readFrameNumber(*frames[0].buffer), 1);
    EXPECT_EQ(Asset::make(path)->duration(), MediaTime(4, 1));
}

// Live sound beside pictures is written as far as the pictures reach. With two picture tracks,
// one of which stops early (a camera unplugged mid-take), the sound follows the one that goes
// on and reaches the disk fragment by fragment, rather than waiting in memory for the finish.
TEST(AssetWriter, LiveSoundFollowsThePictureTrackThatGoesOn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("two.mov");
    AssetWriter writer(path, FileType::quickTimeMovie);
    writer.setMovieFragmentInterval(MediaTime(1, 2), MediaTime(1, 4));
    auto& screen = addVideo(writer, 64, 48);
    auto& camera = addVideo(writer, 64, 48);
    auto& mic = writer.addAudioInput(AudioSettings {});
    for (AssetWriterInput* input : {&screen, &camera, &mic})
        input->setExpectsMediaDataInRealTime(true);
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(MediaTime::zero());
    int f = 0;
    const auto picture = [&](AssetWriterInput& input) {
        ASSERT_TRUE(input.waitUntilReady(std::chrono::seconds(10)));
        ASSERT_TRUE(input.append(testPattern(64, 48, f), MediaTime(f, 30)));
    };
    // The screen's frames come a second ahead of 3 s of sound; the camera stops at half a second.
    const AudioFormat format { 48000, 2, SampleFormat::int16 };
    for (; f < 120; ++f) {
        ASSERT_NO_FATAL_FAILURE(picture(screen));
        if (f < 15)
            ASSERT_NO_FATAL_FAILURE(picture(camera));
        if (const int b = f - 30; b >= 0 && b < 90) {
            ASSERT_TRUE(mic.waitUntilReady(std::chrono::seconds(10)));
            ASSERT_TRUE(mic.append(tone(format, MediaTime(b * 1600, 48000), 1600, 440, 0.2, b * 1600)));
        }
    }
    // The screen goes on, cutting fragments, until the file as it stands (before the finish)
    // holds the sound well past the camera's end.
    const auto soundOnDisk = [&] {
        const QString copy = dir.filePath("copy.mov");
        QFile::remove(copy);
        if (!QFile::copy(path, copy))
            return 0.0;
        const auto times = ffprobePacketTimes(copy, 2);
        return times.empty() ? 0.0 : times.back();
    };
    double sound = 0;
    while ((sound = soundOnDisk()) < 2.0 && f < 30 * 60) {
        for (const int next = f + 15; f < next; ++f)
            ASSERT_NO_FATAL_FAILURE(picture(screen));
    }
    EXPECT_GE(sound, 2.0) << "the sound stayed off the disk through " << f / 30.0 << " s of pictures";
    writer.endSession(MediaTime(f, 30));
    ASSERT_TRUE(writer.finishWriting());
    EXPECT_NEAR(ffprobePacketTimes(path, 1).back(), 14 / 30.0, 1e-3);
    EXPECT_NEAR(ffprobePacketTimes(path, 2).back() + 1024 / 48000.0, 3.0, 1 / 30.0);
}
