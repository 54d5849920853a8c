/*
 * Draws pictures and a tone, encodes them into two movies and writes a recording's project around
 * them. writeTake leads: it looks for a mark file, clears the take's folder when there is none,
 * feeds both writers frame by frame, then passes takeTimeline's result and a backdrop to
 * writeProject. The mark is created last, so a run that stopped midway leaves none and the next
 * one starts over. addSamples and writeProject also serve a timeline the caller made; the samples
 * have to be in it first, because writeProject sizes its list of shapes by them.
 */
#pragma once
// The project of a recorded take, for the benchmarks that open or redraw one: a pointer and
// bubble sample per frame, the pointer drawn apart with the system's arrow, a backdrop picture
// and the timeline file; and a whole take with its project, written once into the build folder.
#include "core/look/SystemCursorBook.h"
#include "core/project/RecordingProject.h"
#include "core/project/RecordingTimeline.h"
#include "platform/image/Bitmap.h"
#include "platform/image/ImageFile.h"
#include "platform/image/PixelBuffer.h"
#include "platform/media/AssetWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointF>
#include <QString>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace kestrine::bench {

// One sample a frame: the pointer where `pointer` says (asked in time order), the bubble in
// the lower right.
inline void addSamples(RecordingTimeline& t, int frames, int fps, const std::function<QPointF(double)>& pointer)
{
    for (int i = 0; i < frames; ++i) {
        const double time = double(i) / fps;
        const QPointF p = pointer(time);
        t.sampleTimes.push_back(time);
        t.cursorX.push_back(p.x());
        t.cursorY.push_back(p.y());
        // The bubble keeps one place: 0.78 + 0.18 and 0.7 + 0.26 both end at 0.96, inside the
        // right and lower edges.
        t.bubbleX.push_back(0.78);
        t.bubbleY.push_back(0.7);
        t.bubbleW.push_back(0.18);
        t.bubbleH.push_back(0.26);
    }
}

// Writes the pointer picture, the backdrop and the timeline of `movie`'s project, the pointer
// drawn apart in every sample at two pixels a point. False when the system's arrow cannot be had.
inline bool writeProject(const QString& movie, RecordingTimeline t, const platform::image::Bitmap& backdrop)
{
    const auto arrow = SystemCursorBook::arrow();
    // Checked before anything is written, so a missing arrow leaves no partial project.
    if (!arrow)
        return false;
    platform::image::ImageFile::writePNG(arrow->second, RecordingProject::cursorURL(movie, 0));
    platform::image::ImageFile::writePNG(backdrop, RecordingProject::backdropURL(movie));
    t.cursorDrawn = true;
    t.cursorShapes = std::vector<CursorShape>{arrow->first};
    // One index per sample into cursorShapes. The single shape has index 0, the number its picture
    // was written under above.
    t.cursorShapeIDs = std::vector<int>(t.sampleTimes.size(), 0);
    t.pixelsPerPoint = 2;
    RecordingProject::save(t, movie);
    return true;
}

namespace media = platform::media;
namespace image = platform::image;

// A recorded take with its project, written once into the build folder.
struct Take {
    // Also decides whether a take counts as written: the mark lies in this folder and holds none
    // of the other values, so takes that differ need folders that differ.
    QString folder;
    QString name;
    int width, height, cameraWidth, cameraHeight;
    int seconds;
    // Given to the screen and the camera track alike.
    int bitRate;
};
inline constexpr int kFps = 30;
// How many pictures are drawn ahead and then cycled through; at 30 frames a second the cycle
// starts again each second.
inline constexpr int kDistinct = 30;

inline QString takeFolder(const Take& take)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/bench-data/") + take.folder;
}
inline QString takeMovie(const Take& take) { return takeFolder(take) + QStringLiteral("/") + take.name + QStringLiteral(".mov"); }
inline QString completeMark(const Take& take) { return takeFolder(take) + QStringLiteral("/complete"); }

inline std::shared_ptr<platform::image::PixelBuffer> picture(int width, int height, int n)
{
    auto out = image::PixelBuffer::create(image::PixelFormat::BGRA, width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = out->mutableData() + out->bytesPerRow() * std::size_t(y);
        for (int x = 0; x < width; ++x) {
            // Strokes two rows high, 25 pixels long with gaps of 5. A step of n moves them 3
            // pixels to the left: the gap at x = 0 to 4 for n = 0 covers 0 to 1 and 27 to 31 for n
            // = 1.
            const bool ink = (y % 12) < 2 && ((x + n * 3) / 5) % 6 != 0;
            row[x * 4 + 0] = ink ? 30 : std::uint8_t(200 - 120 * x / width);
            row[x * 4 + 1] = ink ? 30 : std::uint8_t(90 + 120 * y / height);
            row[x * 4 + 2] = ink ? 30 : std::uint8_t(60 + 150 * x / width);
            row[x * 4 + 3] = 255;
        }
    }
    return out;
}

// `first` and `count` are in samples per channel at 48000 a second.
inline platform::media::AudioBuffer voice(std::int64_t first, int count)
{
    media::AudioBuffer b(media::AudioFormat{48000, 2, media::SampleFormat::int16}, media::MediaTime(first, 48000),
                         count);
    for (int i = 0; i < count; ++i) {
        // Time comes from the absolute sample number, so the tone runs on without a jump from one
        // buffer to the next.
        const double t = double(first + i) / 48000;
        // A 220 Hz tone that swells three times a second and peaks at a tenth of full scale, about
        // 3277 of 32767.
        const double v = 0.1 * (0.5 + 0.5 * std::sin(2 * M_PI * 3 * t)) * std::sin(2 * M_PI * 220 * t);
        b.int16s()[2 * i] = b.int16s()[2 * i + 1] = std::int16_t(std::lround(v * 32767));
    }
    return b;
}

inline RecordingTimeline takeTimeline(const Take& take)
{
    RecordingTimeline t(QSizeF(take.width, take.height), QSizeF(take.width, take.height),
                        QSizeF(take.cameraWidth, take.cameraHeight), 2.0);
    t.duration = take.seconds;
    t.scenes = {{0, true}};
    t.backgrounds = {{0, true}};
    // A 60 s take gets clicks at 10, 30 and 50 s; one of 10 s or less gets none.
    for (int s = 10; s < take.seconds; s += 20)
        t.clicks.push_back({double(s), 0.5 + 0.3 * std::sin(s), 0.5 + 0.3 * std::cos(s)});
    // As many samples as writeTake appends frames, at the same times. The pointer stays within 0.2
    // to 0.8 across and 0.25 to 0.75 down.
    bench::addSamples(t, take.seconds * kFps, kFps, [](double time) {
        return QPointF(0.5 + 0.3 * std::sin(time * 0.9), 0.5 + 0.25 * std::sin(time * 1.3));
    });
    return t;
}

// The take, written once: later runs find it complete in the build folder.
inline bool writeTake(const Take& take)
{
    const int frames = kFps * take.seconds;
    if (QFile::exists(completeMark(take)))
        return true;
    // Without a mark, whatever is here came from a run that did not finish.
    QDir(takeFolder(take)).removeRecursively();
    const QString movie = takeMovie(take);
    QDir().mkpath(RecordingProject::cursorFolder(movie));
    std::fprintf(stderr, "writing a take in %s (once)...\n", qPrintable(takeFolder(take)));

    media::VideoSettings screen;
    screen.width = take.width;
    screen.height = take.height;
    screen.averageBitRate = take.bitRate;
    screen.expectedFrameRate = kFps;
    screen.maxKeyFrameInterval = 60;
    screen.preset = media::EncoderPreset::ultrafast;
    media::VideoSettings camera = screen;
    camera.width = take.cameraWidth;
    camera.height = take.cameraHeight;

    // The source movie holds screen and camera as separate tracks; the recorded one holds the
    // screen pictures and the microphone.
    media::AssetWriter source(RecordingProject::sourceURL(movie), media::FileType::quickTimeMovie);
    media::AssetWriterInput& screenIn = source.addVideoInput(screen);
    media::AssetWriterInput& cameraIn = source.addVideoInput(camera);
    media::AssetWriter recorded(movie, media::FileType::quickTimeMovie);
    media::AssetWriterInput& mainIn = recorded.addVideoInput(screen);
    media::AssetWriterInput& micIn = recorded.addAudioInput(media::AudioSettings{});
    micIn.setTitle(QStringLiteral("Microphone"));
    if (!source.startWriting() || !recorded.startWriting())
        return false;
    source.startSession(media::MediaTime::zero());
    recorded.startSession(media::MediaTime::zero());
    // Drawn before the loop, so that a frame costs only its encoding; both movies share the screen
    // pictures.
    std::vector<std::shared_ptr<image::PixelBuffer>> screens, cameras;
    for (int n = 0; n < kDistinct; ++n) {
        screens.push_back(picture(take.width, take.height, n));
        cameras.push_back(picture(take.cameraWidth, take.cameraHeight, n * 7));
    }
    // 48000 / 30 = 1600 samples, with no remainder, so sound and picture stay level however long
    // the take is.
    const int chunk = 48000 / kFps;
    for (int f = 0; f < frames; ++f) {
        const media::MediaTime at(f, kFps);
        // Sound and pictures for one moment go in together, which keeps the tracks of both movies
        // advancing side by side. A failure here returns before the mark is made.
        if (!micIn.waitUntilReady() || !micIn.append(voice(std::int64_t(f) * chunk, chunk)))
            return false;
        if (!screenIn.waitUntilReady() || !screenIn.append(screens[std::size_t(f % kDistinct)], at))
            return false;
        if (!cameraIn.waitUntilReady() || !cameraIn.append(cameras[std::size_t(f % kDistinct)], at))
            return false;
        if (!mainIn.waitUntilReady() || !mainIn.append(screens[std::size_t(f % kDistinct)], at))
            return false;
    }
    // Ends at the close of the last frame, not at its start: 1800 frames end at 60 s, the
    // timeline's duration.
    source.endSession(media::MediaTime(frames, kFps));
    recorded.endSession(media::MediaTime(frames, kFps));
    if (!source.finishWriting() || !recorded.finishWriting())
        return false;

    const auto backdrop = picture(take.width, take.height, 99);
    std::vector<std::uint8_t> rgba(std::size_t(take.width) * take.height * 4);
    for (int y = 0; y < take.height; ++y)
        for (int x = 0; x < take.width; ++x) {
            // Source rows are bytesPerRow apart, which may be more than width * 4, while the
            // target rows are packed. Blue and red change places on the way.
            const std::uint8_t* bgra = backdrop->data() + backdrop->bytesPerRow() * std::size_t(y) + x * 4;
            std::uint8_t* out = rgba.data() + (std::size_t(y) * take.width + x) * 4;
            out[0] = bgra[2];
            out[1] = bgra[1];
            out[2] = bgra[0];
            out[3] = 255;
        }
    if (!writeProject(movie, takeTimeline(take), image::Bitmap(take.width, take.height, std::move(rgba))))
        return false;
    // Only the file's existence counts, so it stays empty. It has to come after the movies and the
    // project.
    QFile mark(completeMark(take));
    return mark.open(QIODevice::WriteOnly);
}

} // namespace kestrine::bench
