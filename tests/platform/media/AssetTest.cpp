// Reading files no one here wrote, and files that are not movies at all.
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "platform/media/ImageGenerator.h"
#include "support/MediaFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrine::platform::media;
using namespace kestrine::test;

namespace {

// Asks for the duration because making an asset does not fail on a bad file by itself; the error
// comes with the first question.
MediaError::Code loadError(const QString& path)
{
    try {
        Asset::make(path)->duration();
    } catch (const MediaError& e) {
        EXPECT_FALSE(e.message().isEmpty());
        return e.code();
    }
    ADD_FAILURE() << "no error for " << path.toStdString();
    // Reached only when nothing was thrown; no caller expects this code, so its comparison fails
    // as well.
    return MediaError::Code::invalidOperation;
}

} // namespace

TEST(Asset, BadFilesGiveAClearErrorValue)
{
    QTemporaryDir dir;
    // The file is closed when the lambda returns, so its bytes are on disk before the path is
    // used.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // A movie with its index at the end, cut before the index.
    const QString whole = dir.filePath("whole.mov");
    TestMovie m;
    m.frames = 20;
    writeTestMovie(whole, m);
    QFile wholeFile(whole);
    ASSERT_TRUE(wholeFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = wholeFile.readAll();

    EXPECT_EQ(loadError(dir.filePath("missing.mov")), MediaError::Code::fileNotFound);
    EXPECT_EQ(loadError(write("notes.mov", "These are my notes, not a movie.\n")), MediaError::Code::unreadable);
    EXPECT_EQ(loadError(write("empty.mov", {})), MediaError::Code::unreadable);
    // The first half has sample data but no index, and without the index the samples cannot be
    // found.
    EXPECT_EQ(loadError(write("cut.mov", bytes.left(bytes.size() / 2))), MediaError::Code::unreadable);
    // A folder exists, so it counts as unreadable and not as missing.
    EXPECT_EQ(loadError(dir.path()), MediaError::Code::unreadable);

    // Every question about an unreadable asset throws the same error again.
    auto asset = Asset::make(dir.filePath("notes.mov"));
    EXPECT_THROW(asset->tracks(), MediaError);
    // The reader asks about the asset in its constructor, whereas the generator below can be made
    // and throws only when asked for a picture.
    EXPECT_THROW(AssetReader reader(asset), MediaError);
    ImageGenerator generator(asset);
    EXPECT_THROW(generator.image(MediaTime::zero()), MediaError);
}

TEST(Asset, MovieWithoutVideoRefusesPicturesButReadsSound)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("voice.m4a");
    TestMovie m;
    m.type = FileType::m4a;
    m.video = false;
    m.frames = 15;
    // One sound track with default values for its settings.
    m.audioTracks = { {} };
    writeTestMovie(path, m);
    auto asset = Asset::make(path);
    ASSERT_TRUE(asset->tracks(MediaType::video).empty());

    ImageGenerator generator(asset);
    try {
        generator.image(MediaTime::zero());
        ADD_FAILURE() << "a picture from a file without video";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.code(), MediaError::Code::noSuchTrack);
    }
    AssetReader reader(asset);
    // A track of the wrong kind is refused without spoiling the reader, which goes on to take the
    // sound output and start.
    EXPECT_THROW(reader.addVideoOutput(asset->tracks(MediaType::audio)[0]), MediaError);
    auto& sound = reader.addAudioOutput(asset->tracks(MediaType::audio)[0], AudioFormat {});
    ASSERT_TRUE(reader.startReading());
    AudioBuffer b;
    EXPECT_TRUE(sound.copyNext(b));
}

// A movie whose samples were damaged on disk: reading goes on or fails, but ends.
TEST(Asset, DamagedSamplesNeitherCrashNorHang)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("damaged.mov");
    TestMovie m;
    m.frames = 60;
    m.audioTracks = { {} };
    writeTestMovie(path, m);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const qint64 size = f.size();
    // Garbage over the middle of the sample data (the index lies at the end).
    std::srand(7);
    // A quarter of the file's length, written from the first quarter mark: in a file of 1,000,000
    // bytes, 250,000 to 499,999 are overwritten. The fixed seed repeats the same damage on each
    // run with the same C library.
    QByteArray junk(int(size / 4), '\0');
    for (auto& c : junk)
        c = char(std::rand());
    f.seek(size / 4);
    f.write(junk);
    // Closing writes out what QFile still buffers, so the asset opened next sees the damage.
    f.close();

    auto asset = Asset::make(path);
    AssetReader reader(asset);
    auto& frames = reader.addVideoOutput(asset->tracks(MediaType::video)[0]);
    auto& sound = reader.addAudioOutput(asset->tracks(MediaType::audio)[0], AudioFormat {});
    // Starting must still work, as the index was not touched; the damage shows only when samples
    // are decoded.
    ASSERT_TRUE(reader.startReading());
    int n = 0;
    // The cap ends the loop if the reader keeps returning pictures for ever, and the check on n
    // below then fails.
    while (frames.copyNext() && n < 1000)
        ++n;
    AudioBuffer b;
    int buffers = 0;
    while (sound.copyNext(b) && buffers < 10000)
        ++buffers;
    // Damaged frames may be missing, but there can be no more than the 60 written.
    EXPECT_LE(n, 60);
    // Completed and failed are both accepted; what matters is that the reader has come to an end
    // after both outputs ran dry.
    EXPECT_NE(reader.status(), AssetReader::Status::reading);
}

// Files made by the ffmpeg command line: B-frames and an edit list, WAV and CAF sound.
TEST(Asset, ReadsFilesOfOtherWriters)
{
    QTemporaryDir dir;
    const QString mp4 = dir.filePath("bframes.mp4");
    // With B-frames the file stores pictures in decoding order, which differs from the order in
    // which they are shown.
    ASSERT_TRUE(ffmpeg({ "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i", "sine=f=500:sample_rate=44100",
        "-t", "2", "-c:v", "libx264", "-bf", "3", "-c:a", "aac", "-metadata:s:a:0", "title=Narration", mp4 }));
    auto asset = Asset::make(mp4);
    const auto video = asset->tracks(MediaType::video);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_NEAR(video[0].nominalFrameRate, 25, 0.01);
    // The tolerance is wider than one AAC packet, 1024 / 44100 or about 0.023 s, by which the
    // sound may overrun the pictures.
    EXPECT_NEAR(asset->duration().seconds(), 2.0, 0.03);
    EXPECT_EQ(asset->tracks(MediaType::audio)[0].title, QString("Narration"));
    {
        AssetReader reader(asset);
        auto& frames = reader.addVideoOutput(video[0]);
        ASSERT_TRUE(reader.startReading());
        int n = 0;
        while (auto f = frames.copyNext()) {
            // Pictures must come out in display order, the first at zero and each 1/25 s after the
            // one before.
            EXPECT_EQ(f->time, MediaTime(n, 25)) << n;
            ++n;
        }
        EXPECT_EQ(n, 50);
    }

    for (const char* name : { "tone.wav", "tone.caf" }) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        QStringList args { "-f", "lavfi", "-i", "sine=f=1000:sample_rate=44100", "-t", "1.5", "-ac", "2" };
        // The CAF file holds 32-bit float samples, while the WAV file gets ffmpeg's default of
        // 16-bit integers, so two sample formats are read.
        if (QString(name).endsWith("caf"))
            args += { "-c:a", "pcm_f32le" };
        args += path;
        ASSERT_TRUE(ffmpeg(args));
        auto sound = Asset::make(path);
        const auto audio = sound->tracks(MediaType::audio);
        ASSERT_EQ(audio.size(), 1u);
        // Uncompressed sound has no packet padding, so the length is exactly 1.5 s.
        EXPECT_EQ(sound->duration(), MediaTime(3, 2));
        EXPECT_EQ(audio[0].sampleRate, 44100);
        AssetReader reader(sound);
        // The reader has to convert both rate and channels here, from 44100 Hz stereo to 8000 Hz
        // mono.
        auto& out = reader.addAudioOutput(audio[0], AudioFormat { 8000, 1, SampleFormat::float32 });
        ASSERT_TRUE(reader.startReading());
        AudioBuffer b;
        std::int64_t frames = 0;
        float peak = 0;
        while (out.copyNext(b)) {
            EXPECT_EQ(b.format.sampleRate, 8000);
            EXPECT_EQ(b.format.channelCount, 1);
            frames += b.frameCount();
            for (std::size_t i = 0; i < b.sampleCount(); ++i)
                peak = std::max(peak, std::fabs(b.floats()[i]));
        }
        // 1.5 s at 8000 Hz is 12000 frames; the 16 frames of tolerance, 2 ms, leave room for
        // rounding at the resampler's ends.
        EXPECT_NEAR(double(frames), 12000, 16);
        // ffmpeg's sine source plays at 1/8 of full scale, and its mono-to-stereo step takes
        // 3 dB off; averaging the two equal channels back to mono keeps that level.
        EXPECT_NEAR(peak, 0.125 / std::sqrt(2.0), 0.005);
    }
}
