/*
 * Runs AudioMixdown::flatten on generated movies and checks that it puts a mix of the enabled
 * sound tracks in front of them, disables the sources and replaces the movie in place. Each test
 * writes a movie into its own scratch folder, takes packet sizes, levels or a digest from it,
 * flattens it and compares. The result is read twice, by ffprobe and by the platform's own reader,
 * so a mistake shared by our writer and reader would still show. The other tests cover movies that
 * must stay untouched, and failures, after which no temporary movie may remain.
 */
#include "core/audio/AudioMixdown.h"

#include "core/capture/RecorderError.h"
#include "platform/foundation/FileNames.h"
#include "platform/foundation/FileOps.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "support/MediaFixtures.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>

namespace kestrine {
namespace {

using namespace platform::media;

// Tracks that are to be mixed get different frequencies, so that their powers add up in the mix
// and its level can be predicted.
test::TestTrack soundTrack(const char* title, double frequency, bool enabled = true)
{
    test::TestTrack track;
    track.title = QString::fromUtf8(title);
    track.frequency = frequency;
    track.amplitude = 0.2;
    track.enabled = enabled;
    return track;
}

// A recording as the movie writer leaves it: a fragmented movie with a video track and the
// given sound tracks, 3 s long.
test::TestMovie recording(std::vector<test::TestTrack> sound, bool withVideo = true)
{
    test::TestMovie movie;
    movie.width = 160;
    movie.height = 90;
    // 90 frames are the 3 s that rms() and the duration check count on.
    movie.frames = 90;
    movie.video = withVideo;
    movie.audioTracks = std::move(sound);
    movie.fragmentSeconds = 1;
    return movie;
}

// ffprobe's streams of `path`: kind, codec, whether enabled (the default disposition).
struct Stream {
    QString type;
    QString codec;
    bool enabled;
    friend bool operator==(const Stream&, const Stream&) = default;
    // GoogleTest finds this by argument lookup and prints streams readably when a comparison
    // fails.
    friend void PrintTo(const Stream& s, std::ostream* os)
    {
        *os << s.type.toStdString() << "/" << s.codec.toStdString() << (s.enabled ? " enabled" : " disabled");
    }
};
// Streams come back in file order, which the tests compare as well. If `mix` is given, it receives
// the whole JSON object of the enabled sound stream; with several enabled ones the last would win,
// and with none it stays as it was.
std::vector<Stream> streams(const QString& path, QJsonObject* mix = nullptr)
{
    QJsonObject json;
    const test::ToolRun run = test::ffprobe(path, &json);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    std::vector<Stream> out;
    for (const QJsonValue& value : json.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject s = value.toObject();
        // ffprobe reports the disposition as the number 0 or 1, and a missing entry reads as 0, so
        // it counts as disabled.
        out.push_back({s.value(QStringLiteral("codec_type")).toString(), s.value(QStringLiteral("codec_name")).toString(),
            s.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("default")).toInt() == 1});
        if (mix && out.back().type == QStringLiteral("audio") && out.back().enabled)
            *mix = s;
    }
    return out;
}

// The sizes of the packets of stream `index`, in order, as ffprobe lists them.
std::vector<int> packetSizes(const QString& path, int index)
{
    // The index counts all streams of the file, not just those of one kind: in a recording with
    // video, 0 is the picture and 1 the first sound track. The csv option p=0 leaves out the
    // section name, so a line starts with the bare number.
    const test::ToolRun run = test::runTool(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QString::number(index),
            QStringLiteral("-show_entries"), QStringLiteral("packet=size"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    EXPECT_EQ(run.exitCode, 0);
    std::vector<int> sizes;
    for (const QByteArray& line : run.out.split('\n')) {
        // The output ends in a newline, so split() yields an empty last piece, which would
        // otherwise count as a packet of size 0.
        if (!line.trimmed().isEmpty())
            sizes.push_back(line.trimmed().toInt());
    }
    return sizes;
}

// The RMS level of a track's sound from 0.5 s to 2.5 s, decoded by our reader.
double rms(const std::shared_ptr<const Asset>& asset, const Track& track)
{
    AssetReader reader(asset);
    // The range is a start of 0.5 s and a length of 2 s, not a start and an end. It has to be set
    // before reading starts.
    reader.setTimeRange(MediaTimeRange(MediaTime(1, 2), MediaTime(2, 1)));
    auto& output = reader.addAudioOutput(track, AudioFormat{});
    EXPECT_TRUE(reader.startReading());
    double sum = 0;
    std::size_t count = 0;
    AudioBuffer buffer;
    while (output.copyNext(buffer)) {
        // The samples of both channels go into one sum, so the result is the level over all
        // channels together.
        for (std::size_t i = 0; i < buffer.sampleCount(); ++i)
            sum += double(buffer.floats()[i]) * buffer.floats()[i];
        count += buffer.sampleCount();
    }
    // A track that yields no sound gives 0 instead of a division by zero.
    return count ? std::sqrt(sum / double(count)) : 0;
}

class AudioMixdownTest : public testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    // Files whose names start with a dot are listed only with QDir::Hidden; without it this would
    // be empty whatever was left behind.
    QStringList hiddenFiles() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".mixing.")); }
    test::ScratchDir dir;
};

TEST(AudioMixdownNames, TitlesAndTemporaryFile)
{
    EXPECT_EQ(AudioMixdown::micTitle, QStringLiteral("Microphone"));
    EXPECT_EQ(AudioMixdown::systemTitle, QStringLiteral("Computer audio"));
    EXPECT_EQ(AudioMixdown::mixTitle, QStringLiteral("Mix"));
    EXPECT_EQ(AudioMixdown::temporaryPath(QStringLiteral("/videos/take.mov")), QStringLiteral("/videos/.take.mixing.mov"));
    // Only the last suffix is split off: ".v1" stays part of the name, and ".mixing" goes between
    // it and ".mov".
    EXPECT_EQ(AudioMixdown::temporaryPath(QStringLiteral("/videos/take 2.v1.mov")), QStringLiteral("/videos/.take 2.v1.mixing.mov"));
}

TEST_F(AudioMixdownTest, MixesMicrophoneAndComputerAudioIntoOneEnabledTrack)
{
    const QString movie = path("take.mov");
    test::writeTestMovie(movie, recording({soundTrack("Microphone", 440), soundTrack("Computer audio", 1000)}));
    // These have to be read before the mixdown, which puts another file under the same name.
    const std::vector<int> videoBefore = packetSizes(movie, 0);
    const std::vector<int> micBefore = packetSizes(movie, 1);
    const std::vector<int> systemBefore = packetSizes(movie, 2);
    const double micLevel = rms(Asset::make(movie), Asset::make(movie)->tracks(MediaType::audio).at(0));
    const double systemLevel = rms(Asset::make(movie), Asset::make(movie)->tracks(MediaType::audio).at(1));
    // A leftover of an earlier attempt is no obstacle.
    {
        QFile stale(AudioMixdown::temporaryPath(movie));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("left over");
    }

    // True means that the movie was rewritten; false, in the tests below, that it was left alone.
    ASSERT_TRUE(AudioMixdown::flatten(movie));
    EXPECT_TRUE(hiddenFiles().isEmpty());

    // ffprobe: the video, the enabled mix (AAC, 48 kHz, stereo, 192 kbit/s), the two sources disabled.
    QJsonObject mix;
    EXPECT_EQ(streams(movie, &mix), (std::vector<Stream>{{QStringLiteral("video"), QStringLiteral("h264"), true},
                                        {QStringLiteral("audio"), QStringLiteral("aac"), true},
                                        {QStringLiteral("audio"), QStringLiteral("aac"), false},
                                        {QStringLiteral("audio"), QStringLiteral("aac"), false}}));
    EXPECT_EQ(mix.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
    EXPECT_EQ(mix.value(QStringLiteral("channels")).toInt(), 2);
    EXPECT_NEAR(mix.value(QStringLiteral("bit_rate")).toString().toDouble(), 192000, 192000 * 0.15);
    // The lengths of the track names in file order: none for the video, then "Mix" (3),
    // "Microphone" (10) and "Computer audio" (14).
    EXPECT_EQ(test::ffprobeTrackNameSizes(movie), (std::vector<int>{0, 3, 10, 14}));

    // The video and the sources are copied sample for sample.
    EXPECT_EQ(packetSizes(movie, 0), videoBefore);
    // The mix takes index 1, so the sources move up by one: the microphone from 1 to 2, the
    // computer audio from 2 to 3.
    EXPECT_EQ(packetSizes(movie, 2), micBefore);
    EXPECT_EQ(packetSizes(movie, 3), systemBefore);

    // Our own reading: titles, enabled flags, and a mix that holds both sources at their levels.
    const auto asset = Asset::make(movie);
    const auto sound = asset->tracks(MediaType::audio);
    ASSERT_EQ(sound.size(), 3u);
    EXPECT_EQ(AudioMixdown::title(sound[0]), QStringLiteral("Mix"));
    EXPECT_EQ(AudioMixdown::title(sound[1]), QStringLiteral("Microphone"));
    EXPECT_EQ(AudioMixdown::title(sound[2]), QStringLiteral("Computer audio"));
    EXPECT_TRUE(sound[0].isEnabled);
    EXPECT_FALSE(sound[1].isEnabled);
    EXPECT_FALSE(sound[2].isEnabled);
    EXPECT_NEAR(asset->duration().seconds(), 3.0, 0.1);
    const double mixLevel = rms(asset, sound[0]);
    // Tones of different frequency add by power, not by amplitude: two equal levels give a mix 3
    // dB above either. A mix that halved its sources would come out 6 dB too low and fail.
    EXPECT_NEAR(20 * std::log10(mixLevel), 10 * std::log10(micLevel * micLevel + systemLevel * systemLevel), 0.5);

    // A second run finds one enabled sound track, the mix, and leaves the movie as it is.
    const QByteArray mixed = test::fileDigest(movie);
    EXPECT_FALSE(AudioMixdown::flatten(movie));
    EXPECT_EQ(test::fileDigest(movie), mixed);
    EXPECT_TRUE(hiddenFiles().isEmpty());
}

TEST_F(AudioMixdownTest, MixesAMovieWithoutVideo)
{
    const QString movie = path("sound only.mov");
    // Without a video track the mix becomes the very first stream.
    test::writeTestMovie(movie, recording({soundTrack("Microphone", 440), soundTrack("Computer audio", 1000)}, false));
    ASSERT_TRUE(AudioMixdown::flatten(movie));
    EXPECT_EQ(streams(movie), (std::vector<Stream>{{QStringLiteral("audio"), QStringLiteral("aac"), true},
                                  {QStringLiteral("audio"), QStringLiteral("aac"), false},
                                  {QStringLiteral("audio"), QStringLiteral("aac"), false}}));
    const auto sound = Asset::make(movie)->tracks(MediaType::audio);
    ASSERT_EQ(sound.size(), 3u);
    EXPECT_EQ(AudioMixdown::title(sound[0]), QStringLiteral("Mix"));
    EXPECT_EQ(AudioMixdown::title(sound[1]), QStringLiteral("Microphone"));
    EXPECT_EQ(AudioMixdown::title(sound[2]), QStringLiteral("Computer audio"));
}

// The mix takes the recording's place with the recording's permissions, whatever the name.
TEST_F(AudioMixdownTest, TheMixKeepsTheRecordingsPermissions)
{
    const struct {
        QByteArray name;
        // The byte 0xff does not occur in valid UTF-8, so the second name survives only if each
        // step of the mixdown converts it without loss. The two modes differ, so one fixed mode
        // for all results could not pass.
        mode_t mode;
    } cases[] = {{"take.mov", 0600}, {"take-\xff.mov", 0640}};
    for (const auto& c : cases) {
        // The trace shows the name in hex because its bytes need not be printable text.
        SCOPED_TRACE(c.name.toHex().toStdString());
        const QString movie = dir.path() + QLatin1Char('/') + platform::FileNames::decode(c.name);
        // chmod and stat take the name's raw bytes, while the movie functions take the decoded
        // string.
        const QByteArray native = platform::FileNames::encode(movie);
        test::writeTestMovie(movie, recording({soundTrack("Microphone", 440), soundTrack("Computer audio", 1000)}));
        // chmod sets the mode exactly, whereas the mode of a newly created file also depends on
        // the umask.
        ASSERT_EQ(::chmod(native.constData(), c.mode), 0);

        ASSERT_TRUE(AudioMixdown::flatten(movie));
        struct stat st {};
        ASSERT_EQ(::stat(native.constData(), &st), 0);
        // The mask drops the file type bits, which st_mode also holds.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(streams(movie).size(), 4u);
        const auto sound = Asset::make(movie)->tracks(MediaType::audio);
        ASSERT_EQ(sound.size(), 3u);
        EXPECT_EQ(AudioMixdown::title(sound[0]), QStringLiteral("Mix"));
        EXPECT_EQ(AudioMixdown::title(sound[1]), QStringLiteral("Microphone"));
    }
    EXPECT_EQ(platform::FileOps::list(dir.path(), true).size(), 2) << "no temporary movie left";
}

TEST_F(AudioMixdownTest, FewerThanTwoEnabledSoundTracksLeaveTheMovieAlone)
{
    // One track, two tracks of which one is disabled, and no sound at all: it is the enabled
    // tracks that count, not those present.
    const std::vector<std::vector<test::TestTrack>> cases = {
        {soundTrack("Microphone", 440)},
        {soundTrack("Microphone", 440), soundTrack("Computer audio", 1000, false)},
        {},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const QString movie = path("single.mov");
        QFile::remove(movie);
        test::writeTestMovie(movie, recording(cases[i]));
        const QByteArray before = test::fileDigest(movie);
        EXPECT_FALSE(AudioMixdown::flatten(movie));
        EXPECT_EQ(test::fileDigest(movie), before);
        EXPECT_TRUE(hiddenFiles().isEmpty());
    }
}

TEST_F(AudioMixdownTest, TitleIsNothingWithoutOne)
{
    const QString movie = path("untitled.mov");
    test::TestTrack untitled = soundTrack("", 440);
    // soundTrack() has set an empty title, which is still a title; reset() takes it away
    // altogether.
    untitled.title.reset();
    test::writeTestMovie(movie, recording({untitled}));
    EXPECT_EQ(AudioMixdown::title(Asset::make(movie)->tracks(MediaType::audio).at(0)), std::nullopt);
}

// A writer that fails while the tracks are copied (the file may not grow past 64 kB, as on a
// full disk): the mixdown ends with an error, removes its temporary movie and leaves the
// recording as it was.
TEST_F(AudioMixdownTest, FailureLeavesTheRecordingAndNoTemporaryFile)
{
    const QString movie = path("take.mov");
    test::TestMovie take = recording({soundTrack("Microphone", 440), soundTrack("Computer audio", 1000)});
    take.frames = 300; // 10 s
    take.width = 640;
    take.height = 360;
    test::writeTestMovie(movie, take);
    // The movie has to be well over the 64 kB limit set below, or the copy could finish without
    // ever reaching it.
    ASSERT_GT(QFileInfo(movie).size(), 256 * 1024);
    const QByteArray before = test::fileDigest(movie);

    // By default SIGXFSZ ends the process. When it is ignored, a write past the limit fails with
    // an error instead, which is what the writer has to report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The error is kept and examined only after the limit and the signal handler are restored,
    // since an ASSERT that fails returns at once and would leave both in force for the tests that
    // follow.
    std::optional<RecorderError> error;
    try {
        AudioMixdown::flatten(movie);
    } catch (const RecorderError& e) {
        error = e;
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), RecorderError::Kind::writerFailed);
    EXPECT_TRUE(error->message().startsWith(QStringLiteral("Writing the recording failed: "))) << error->what();
    EXPECT_TRUE(hiddenFiles().isEmpty());
    EXPECT_EQ(test::fileDigest(movie), before);
}

TEST_F(AudioMixdownTest, UnreadableMovieIsThePlatformsError)
{
    // A movie that cannot be read gives the reader's MediaError, where a failing writer gives a
    // RecorderError.
    EXPECT_THROW(AudioMixdown::flatten(path("missing.mov")), MediaError);
    const QString junk = path("junk.mov");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    // Closing flushes QFile's buffer, so that the junk is on disk when flatten() opens the file by
    // name.
    file.close();
    EXPECT_THROW(AudioMixdown::flatten(junk), MediaError);
    EXPECT_TRUE(hiddenFiles().isEmpty());
}

} // namespace
} // namespace kestrine
