/*
 * Makes movies with known picture and sound, measures what is decoded from them, and runs
 * command-line tools on the files. writeTestMovie drives an AssetWriter with pattern frames and
 * tone or click buffers, interleaved as movie time advances; the sample and colour functions
 * recover frequencies, click positions and colours for a test to compare. The ffprobe and ffmpeg
 * helpers share runTool, which turns a tool's run into a ToolRun, and the two ffprobe ones first
 * pass the path through Spelled.
 */
#include "support/MediaFixtures.h"

#include "platform/foundation/FileNames.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

#include <unistd.h>

namespace kestrine::test {

int readFrameNumber(const image::Bitmap& picture)
{
    // The pixels are copied into a BGRA buffer, with red and blue swapped, so that the PixelBuffer
    // overload can read the band.
    auto buffer = image::PixelBuffer::create(image::PixelFormat::BGRA, picture.width(), picture.height());
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const std::uint8_t* p = picture.pixel(x, y);
            std::uint8_t* q = buffer->mutableData() + std::size_t(y) * buffer->bytesPerRow() + std::size_t(x) * 4;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = p[3];
        }
    return readFrameNumber(*buffer);
}

PatternColour fieldColour(const image::PixelBuffer& frame, int field)
{
    const int band = platform::capture::TestPattern::bandHeight(frame.height());
    // Margins keep pixels near the field borders out of the average: in a 320-pixel frame field 1
    // spans 80 to 160 and is sampled from 100 to 140. The area must hold at least one pixel, as
    // the sums are divided by count.
    const int x0 = field * frame.width() / 4 + frame.width() / 16;
    const int x1 = (field + 1) * frame.width() / 4 - frame.width() / 16;
    const int y0 = band + (frame.height() - band) / 4;
    const int y1 = frame.height() - (frame.height() - band) / 4;
    long sum[3] = { 0, 0, 0 };
    long count = 0;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row = frame.data() + std::size_t(y) * frame.bytesPerRow();
        for (int x = x0; x < x1; ++x) {
            sum[0] += row[x * 4 + 2];
            sum[1] += row[x * 4 + 1];
            sum[2] += row[x * 4 + 0];
            ++count;
        }
    }
    return { int(sum[0] / count), int(sum[1] / count), int(sum[2] / count) };
}

media::AudioBuffer tone(media::AudioFormat format, media::MediaTime time, int frames, double frequency, double amplitude,
    std::int64_t firstFrame)
{
    media::AudioBuffer buffer(format, time, frames);
    for (int i = 0; i < frames; ++i) {
        // The phase counts from firstFrame, not from the buffer's start, so a tone cut into
        // several buffers continues without a jump.
        const double v = amplitude * std::sin(2 * M_PI * frequency * double(firstFrame + i) / format.sampleRate);
        for (int c = 0; c < format.channelCount; ++c) {
            const std::size_t at = std::size_t(i) * format.channelCount + c;
            if (format.sampleFormat == media::SampleFormat::float32)
                buffer.floats()[at] = float(v);
            else
                buffer.int16s()[at] = std::int16_t(std::lround(v * 32767));
        }
    }
    return buffer;
}

namespace {

// Silence with the track's clicks, for the buffer that starts at frame `first` of the track.
void addClicks(media::AudioBuffer& buffer, const TestTrack& track, std::int64_t first)
{
    const int rate = buffer.format.sampleRate;
    const int channels = buffer.format.channelCount;
    // Wipes the tone already in the buffer, whose samples must be int16.
    std::fill(buffer.int16s(), buffer.int16s() + buffer.sampleCount(), std::int16_t(0));
    const std::int64_t length = rate * 4 / 1000;
    for (const double at : track.clicks) {
        // Positions are frames from the track's own start, and a click may straddle buffers: with
        // startSeconds 0, a click at 1 s covers frames 48000 to 48191, so the 1024-frame buffer at
        // 47104 gets 128 of them and the next one the other 64.
        const std::int64_t start = std::llround((at - track.startSeconds) * rate);
        for (std::int64_t i = std::max(start, first); i < std::min(start + length, first + buffer.frameCount()); ++i)
            for (int c = 0; c < channels; ++c)
                buffer.int16s()[std::size_t(i - first) * channels + c] = std::int16_t(0.8 * 32767);
    }
}

} // namespace

void writeTestMovie(const QString& path, const TestMovie& movie)
{
    using namespace media;
    AssetWriter writer(path, movie.type);
    if (movie.fragmentSeconds > 0)
        writer.setMovieFragmentInterval(MediaTime::fromSeconds(movie.fragmentSeconds, 600));
    writer.setShouldOptimizeForNetworkUse(movie.front);
    AssetWriterInput* video = nullptr;
    if (movie.video) {
        VideoSettings vs;
        vs.width = movie.width;
        vs.height = movie.height;
        vs.expectedFrameRate = movie.fps;
        vs.averageBitRate = 2'000'000;
        vs.maxKeyFrameInterval = 2 * movie.fps;
        vs.bt709 = true;
        video = &writer.addVideoInput(vs);
        video->setTitle(movie.videoTrack.title);
        video->setMarksOutputTrackAsEnabled(movie.videoTrack.enabled);
    }
    std::vector<AssetWriterInput*> audio;
    for (const TestTrack& t : movie.audioTracks) {
        AudioSettings as;
        if (movie.type == FileType::coreAudioFormat)
            as.codec = AudioSettings::Codec::linearPCMFloat32;
        auto& in = writer.addAudioInput(as);
        in.setTitle(t.title);
        in.setMarksOutputTrackAsEnabled(t.enabled);
        audio.push_back(&in);
    }
    // ASSERT_TRUE only returns from this function, so a caller that must not go on after a failure
    // has to check for it.
    ASSERT_TRUE(writer.startWriting()) << (writer.error() ? writer.error()->message().toStdString() : "");
    // Each appended time is offset by this one: with the default captureStart of 1000, frame 30 at
    // 30 fps is stamped 1001 s.
    const MediaTime zero = MediaTime::fromSeconds(movie.captureStart, 48000);
    writer.startSession(zero);

    const AudioFormat mic { 48000, 2, SampleFormat::int16 };
    const int chunk = 1024;
    std::vector<std::int64_t> written(audio.size(), 0);
    const double seconds = double(movie.frames) / movie.fps;
    // One pass more than there are frames: the last appends no picture but brings the sound up to
    // the movie's end.
    for (int f = 0; f <= movie.frames; ++f) {
        const double now = double(f) / movie.fps;
        // Sound up to this frame's time, in microphone-sized buffers.
        for (std::size_t a = 0; a < audio.size(); ++a) {
            const TestTrack& t = movie.audioTracks[a];
            while (true) {
                const double at = t.startSeconds + double(written[a]) / mic.sampleRate;
                // Buffers are whole, so sound can pass the end: 60 frames at 30 fps last 2 s, or
                // 96000 samples, and a track starting at 0 gets 94 buffers, 96256 samples. The
                // 1e-9 keeps rounding from letting in a buffer that begins right at the limit.
                if (at >= std::min(now, seconds) - 1e-9)
                    break;
                auto buffer = tone(mic, zero + MediaTime::fromSeconds(at, mic.sampleRate), chunk, t.frequency, t.amplitude, written[a]);
                if (!t.clicks.empty())
                    addClicks(buffer, t, written[a]);
                ASSERT_TRUE(audio[a]->waitUntilReady(std::chrono::seconds(10)));
                ASSERT_TRUE(audio[a]->append(buffer));
                written[a] += chunk;
            }
        }
        if (f < movie.frames && video) {
            ASSERT_TRUE(video->waitUntilReady(std::chrono::seconds(10)));
            ASSERT_TRUE(video->append(testPattern(movie.width, movie.height, f), zero + MediaTime(f, movie.fps)));
        }
    }
    if (movie.endSession)
        writer.endSession(zero + MediaTime(movie.frames, movie.fps));
    ASSERT_TRUE(writer.finishWriting()) << (writer.error() ? writer.error()->message().toStdString() : "");
}

std::vector<float> firstChannel(const std::vector<float>& interleaved, int channels)
{
    std::vector<float> out;
    out.reserve(interleaved.size() / std::size_t(channels));
    // An incomplete frame at the end is dropped: five samples in two channels give two values.
    for (std::size_t i = 0; i + std::size_t(channels) <= interleaved.size(); i += std::size_t(channels))
        out.push_back(interleaved[i]);
    return out;
}

double zeroCrossingFrequency(const std::vector<float>& samples, int sampleRate)
{
    // Crossings interpolated between samples, so the count is exact to a fraction of a sample.
    double first = -1, last = -1;
    int count = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            // A straight line between the two samples gives the crossing: -1 at index 10 and 3 at
            // index 11 put it at 10.25.
            const double at = double(i - 1) + double(-samples[i - 1]) / double(samples[i] - samples[i - 1]);
            if (first < 0)
                first = at;
            last = at;
            ++count;
        }
    }
    if (count < 2)
        return 0;
    // The crossings enclose one period fewer than their count: five over 400 samples at 48000 Hz
    // give 4 * 48000 / 400 = 480 Hz.
    return double(count - 1) * sampleRate / (last - first);
}

std::vector<std::int64_t> clickOnsets(const std::vector<float>& samples, float threshold, int gap)
{
    std::vector<std::int64_t> onsets;
    // Starting with a full gap lets a click at sample 0 count. Each loud sample resets the count,
    // so dips shorter than the gap don't split a click in two.
    std::int64_t quiet = gap;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > threshold) {
            if (quiet >= gap)
                onsets.push_back(std::int64_t(i));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

ToolRun runTool(const QString& program, const QStringList& arguments, int timeoutMs)
{
    ToolRun run;
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted(10000))
        return run;
    // A timed-out tool is killed and its output dropped, leaving exitCode at -1 as for one that
    // never started; a crash also gives -1 but keeps its output.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

namespace {

// The path a program can be given for `path`: programs get their arguments through Qt, which
// cannot spell a name that is not valid UTF-8, so such a file is given by a link with a plain
// name, which lives as long as this.
class Spelled {
public:
    explicit Spelled(const QString& path) : path_(path)
    {
        // Only a name that both encodings turn into the same bytes can be passed as it is.
        if (platform::FileNames::encode(path) == QFile::encodeName(path))
            return;
        path_ = folder_.filePath(QStringLiteral("file.") + QFileInfo(path).suffix());
        if (::symlink(platform::FileNames::encode(path).constData(), QFile::encodeName(path_).constData()) != 0)
            ADD_FAILURE() << "cannot link " << platform::FileNames::display(path).toStdString();
    }
    const QString& path() const { return path_; }

private:
    // Deletes the folder and the link in it on destruction, so a Spelled must outlive the tool's
    // run.
    QTemporaryDir folder_;
    QString path_;
};

} // namespace

ToolRun ffprobe(const QString& path, QJsonObject* json)
{
    const Spelled spelled(path);
    ToolRun run = runTool("ffprobe", { "-v", "error", "-show_streams", "-show_format", "-of", "json", spelled.path() });
    if (json)
        *json = QJsonDocument::fromJson(run.out).object();
    return run;
}

std::vector<int> ffprobeTrackNameSizes(const QString& path)
{
    // The trace names every box it parses: a trak box starts a track; a name box under udta
    // inside it is that track's title.
    const Spelled spelled(path);
    const ToolRun run = runTool("ffprobe", { "-v", "trace", "-i", spelled.path() });
    std::vector<int> sizes;
    static const QRegularExpression box(R"(type:'(\w{4})' parent:'(\w{4})' sz: (\d+))");
    for (const QByteArray& line : run.err.split('\n')) {
        const auto m = box.match(QString::fromLatin1(line));
        if (!m.hasMatch())
            continue;
        // A line with type:'name' parent:'udta' sz: 18 sets the current track's entry to 10, the
        // size without the 8-byte header; a name seen before the first trak is ignored.
        if (m.captured(1) == "trak")
            sizes.push_back(0);
        else if (m.captured(1) == "name" && m.captured(2) == "udta" && !sizes.empty())
            sizes.back() = m.captured(3).toInt() - 8;
    }
    return sizes;
}

bool ffmpeg(const QStringList& arguments)
{
    // With -nostdin ffmpeg doesn't read keyboard input, and with -y it doesn't ask before
    // overwriting a file.
    QStringList args { "-v", "error", "-nostdin", "-y" };
    args += arguments;
    const ToolRun run = runTool("ffmpeg", args, 120000);
    return run.exitCode == 0;
}

QByteArray fileDigest(const QString& path)
{
    QFile file;
    EXPECT_TRUE(platform::FileNames::open(file, path, QIODevice::ReadOnly)) << path.toStdString();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace kestrine::test
