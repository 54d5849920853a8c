#pragma once
// Fixtures for movie and sound tests, made at test time: a frame-numbered test pattern, tones,
// a movie writer driven the way the recorder drives it, and runs of ffprobe and ffmpeg (clients
// no one here wrote) to make and check files.
#include "platform/capture/synthetic/TestPattern.h"
#include "platform/image/Bitmap.h"
#include "platform/image/PixelBuffer.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/AudioBuffer.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace kestrine::test {

namespace media = kestrine::platform::media;
namespace image = kestrine::platform::image;

// The test pattern of the synthetic cameras and screens (platform/capture/synthetic/TestPattern.h):
// a band at the top holds the frame number as 10 black or white blocks (bit 9 first); below it
// four fields of patternColours, left to right.
using PatternColour = platform::capture::TestPattern::Colour;
inline constexpr const PatternColour (&patternColours)[4] = platform::capture::TestPattern::fieldColours;

// A new BGRA frame of the test pattern.
inline std::shared_ptr<image::PixelBuffer> testPattern(int width, int height, int frameNumber)
{
    return platform::capture::TestPattern::make(width, height, frameNumber);
}
// The frame number a (decoded) test pattern shows; -1 when the band is unreadable.
using platform::capture::TestPattern::readFrameNumber;
// The same of a bitmap (RGBA) of an upright, unscaled test pattern.
int readFrameNumber(const image::Bitmap& picture);
// The average colour (r, g, b) of the centre of colour field `field` of a decoded pattern.
PatternColour fieldColour(const image::PixelBuffer& frame, int field);

// `frames` frames of a sine tone in `format` starting at sample `firstFrame` of the tone.
media::AudioBuffer tone(media::AudioFormat format, media::MediaTime time, int frames, double frequency,
    double amplitude, std::int64_t firstFrame = 0);

struct TestTrack {
    std::optional<QString> title;
    bool enabled = true;
    double frequency = 440; // audio
    double amplitude = 0.25;
    double startSeconds = 0; // audio: when the tone's buffers begin, in movie time
    // Audio: when given, the track is silent but for a 4 ms click (a burst at 0.8) at each of
    // these movie times, in place of the tone.
    std::vector<double> clicks {};
};

struct TestMovie {
    media::FileType type = media::FileType::quickTimeMovie;
    int width = 320;
    int height = 240;
    int fps = 30;
    int frames = 60;
    bool video = true;
    TestTrack videoTrack;
    std::vector<TestTrack> audioTracks;
    double fragmentSeconds = 0; // > 0: a fragmented movie
    bool front = false;
    bool endSession = true;     // end the session one frame after the last frame
    double captureStart = 1000; // capture-clock time of movie time zero
};

// Writes the movie and finishes it; fails the current test on any writer failure.
void writeTestMovie(const QString& path, const TestMovie& movie);

// Channel 0 of interleaved samples.
std::vector<float> firstChannel(const std::vector<float>& interleaved, int channels);
// The frequency of a steady tone from its rising zero crossings (Hz); 0 without two crossings.
double zeroCrossingFrequency(const std::vector<float>& samples, int sampleRate);
// The sample positions where clicks begin: the first sample above `threshold` after at least
// `gap` samples below it.
std::vector<std::int64_t> clickOnsets(const std::vector<float>& samples, float threshold = 0.3f, int gap = 2400);

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
ToolRun runTool(const QString& program, const QStringList& arguments, int timeoutMs = 60000);
// ffprobe -show_streams -show_format as JSON, and what it printed on error level. Any path of
// ours will do, one whose name is not valid UTF-8 too (ffprobe then reads it through a link).
ToolRun ffprobe(const QString& path, QJsonObject* json);
// The sizes of the user-data track names ffprobe's trace sees, in track order (0: none).
std::vector<int> ffprobeTrackNameSizes(const QString& path);
// Runs the ffmpeg command line (quiet, overwriting); true when it succeeded.
bool ffmpeg(const QStringList& arguments);

// The SHA-256 of a file's bytes, to prove a file untouched; fails the current test when the file
// can't be read.
QByteArray fileDigest(const QString& path);

} // namespace kestrine::test
