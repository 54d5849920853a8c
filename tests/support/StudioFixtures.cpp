/*
 * Writes a short recording to disk for tests to read back, and reads the frame number out of a
 * drawn bitmap. makeStudioTake writes two movies one after the other on the same time base, then
 * saves the timeline and the pictures the take asks for. One StudioTake gives sizes, frame rate
 * and frame count to all of them, so timeline samples and movie frames match by index.
 * SharedStudioTake does this once per suite and keeps the result in static members.
 */
#include "support/StudioFixtures.h"

#include "core/project/RecordingProject.h"
#include "platform/image/ImageFile.h"
#include "platform/media/AssetWriter.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace kestrine::test {

namespace {

// QImage picks the file format from the suffix, so the path has to end in .png.
void writeSolidPNG(const QString& path, int w, int h, PatternColour c)
{
    QImage picture(w, h, QImage::Format_RGBA8888);
    picture.fill(QColor(c.r, c.g, c.b));
    ASSERT_TRUE(picture.save(path)) << path.toStdString();
}

} // namespace

std::shared_ptr<image::PixelBuffer> numberedSolid(int width, int height, int frameNumber, PatternColour colour)
{
    auto frame = image::PixelBuffer::create(image::PixelFormat::BGRA, width, height);
    platform::capture::TestPattern::drawSolid(*frame, frameNumber, colour);
    return frame;
}

// Swaps red and blue while copying, as the bitmap holds RGBA and the buffer BGRA: (250, 160, 20,
// 255) is stored as 20, 160, 250, 255.
std::shared_ptr<image::PixelBuffer> toPixelBuffer(const image::Bitmap& bitmap)
{
    auto buffer = image::PixelBuffer::create(image::PixelFormat::BGRA, bitmap.width(), bitmap.height());
    for (int y = 0; y < bitmap.height(); ++y) {
        // Rows start at multiples of bytesPerRow, which may be larger than width * 4.
        std::uint8_t* row = buffer->mutableData() + std::size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < bitmap.width(); ++x) {
            const std::uint8_t* p = bitmap.pixel(x, y);
            row[x * 4 + 0] = p[2];
            row[x * 4 + 1] = p[1];
            row[x * 4 + 2] = p[0];
            row[x * 4 + 3] = p[3];
        }
    }
    return buffer;
}

// A null bitmap gives -1 before a buffer is made from it.
int frameNumberOf(const image::Bitmap& bitmap)
{
    return bitmap.isNull() ? -1 : readFrameNumber(*toPixelBuffer(bitmap));
}

RecordingTimeline studioTimeline(const StudioTake& take)
{
    RecordingTimeline t(QSizeF(take.width, take.height), QSizeF(take.width, take.height),
                        QSizeF(take.cameraWidth, take.cameraHeight), std::nullopt);
    t.duration = double(take.frames) / take.fps;
    t.scenes = {{0, true}, {1.0, false}, {1.4, true}};
    t.backgrounds = {{0, take.backdropShown}};
    // The click lies on the pointer's path at 30 fps: 0.3 s is frame 9, where cursorX is 0.2 +
    // 0.01 * 9 = 0.29. If the pointer's step changes, this has to follow.
    t.clicks = {{0.3, 0.2 + 0.01 * 9, 0.5}};
    for (int i = 0; i < take.frames; ++i) {
        const double time = double(i) / take.fps;
        t.sampleTimes.push_back(time);
        // The small margin puts a sample on the limit past it despite rounding. At 30 fps frame 53
        // is the last with a pointer, at x = 0.73, and frame 54 (1.8 s) gets -1.
        const bool pointer = time < 1.8 - 1e-9;
        t.cursorX.push_back(pointer ? 0.2 + 0.01 * i : -1);
        t.cursorY.push_back(pointer ? 0.5 : -1);
        // Ends with the scene change at 1.0 s. Later frames still get zeros, because each array
        // needs one entry per sample time.
        const bool bubble = time < 1.0 - 1e-9;
        t.bubbleX.push_back(bubble ? 0.7 : 0);
        t.bubbleY.push_back(bubble ? 0.6 : 0);
        t.bubbleW.push_back(bubble ? 0.25 : 0);
        t.bubbleH.push_back(bubble ? 0.3 : 0);
    }
    t.zooms = std::vector<ZoomSegment>{};
    t.cursorDrawn = take.cursorDrawn;
    t.cursorShapes = std::vector<CursorShape>{{0, QSizeF(16, 24), QPointF(1, 1)}};
    t.cursorShapeIDs = std::vector<int>(std::size_t(take.frames), 0);
    t.pixelsPerPoint = 2;
    t.cursorStyle = CursorStyle{1, 0, CursorStyle::ClickEffect::none, false, false};
    return t;
}

// ASSERT_TRUE returns from this function alone, so a caller carries on after a failure unless it
// checks for one.
void makeStudioTake(const QString& movie, const StudioTake& take)
{
    using namespace media;
    ASSERT_TRUE(QDir().mkpath(RecordingProject::cursorFolder(movie)));
    // Frames are stamped from 100 s in both movies while the timeline counts from 0: at 30 fps
    // frame 30 is appended at 101 s and sampled at 1.0 s.
    const MediaTime zero = MediaTime::fromSeconds(100, 600);

    // The source movie: screen and camera, frame-numbered.
    {
        AssetWriter writer(RecordingProject::sourceURL(movie), FileType::quickTimeMovie);
        VideoSettings screenSettings;
        screenSettings.width = take.width;
        screenSettings.height = take.height;
        screenSettings.averageBitRate = 4'000'000;
        screenSettings.expectedFrameRate = take.fps;
        AssetWriterInput& screen = writer.addVideoInput(screenSettings);
        screen.setTitle(QStringLiteral("Screen"));
        AssetWriterInput* camera = nullptr;
        if (take.cameraTrack) {
            VideoSettings cameraSettings = screenSettings;
            cameraSettings.width = take.cameraWidth;
            cameraSettings.height = take.cameraHeight;
            camera = &writer.addVideoInput(cameraSettings);
            camera->setTitle(QStringLiteral("Camera"));
        }
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(zero);
        for (int f = 0; f < take.frames; ++f) {
            const MediaTime at = zero + MediaTime(f, take.fps);
            ASSERT_TRUE(screen.waitUntilReady(std::chrono::seconds(10)));
            std::shared_ptr<const image::PixelBuffer> picture
                = take.screenPicture ? take.screenPicture(f) : testPattern(take.width, take.height, f);
            ASSERT_TRUE(screen.append(std::move(picture), at));
            if (camera) {
                ASSERT_TRUE(camera->waitUntilReady(std::chrono::seconds(10)));
                ASSERT_TRUE(camera->append(numberedSolid(take.cameraWidth, take.cameraHeight, f, cameraColour), at));
            }
        }
        // Ends one frame length after the last stamp, so the last picture gets its full time: 102
        // s for 60 frames at 30 fps, matching the timeline's 2.0 s.
        writer.endSession(zero + MediaTime(take.frames, take.fps));
        ASSERT_TRUE(writer.finishWriting()) << (writer.error() ? writer.error()->message().toStdString() : "");
    }

    // The recorded movie: its own picture and the take's sound.
    {
        AssetWriter writer(movie, FileType::quickTimeMovie);
        VideoSettings settings;
        settings.width = take.width;
        settings.height = take.height;
        settings.averageBitRate = 4'000'000;
        settings.expectedFrameRate = take.fps;
        AssetWriterInput& video = writer.addVideoInput(settings);
        std::vector<AssetWriterInput*> sound;
        if (take.mainSound) {
            AssetWriterInput& mic = writer.addAudioInput(AudioSettings{});
            mic.setTitle(QStringLiteral("Microphone"));
            AssetWriterInput& system = writer.addAudioInput(AudioSettings{});
            system.setTitle(QStringLiteral("Computer audio"));
            system.setMarksOutputTrackAsEnabled(false);
            sound = {&mic, &system};
        }
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(zero);
        const AudioFormat format{48000, 2, SampleFormat::int16};
        const int chunk = 1600; // 1/30 s
        for (int f = 0; f < take.frames; ++f) {
            const MediaTime at = zero + MediaTime(f, take.fps);
            for (std::size_t a = 0; a < sound.size(); ++a) {
                ASSERT_TRUE(sound[a]->waitUntilReady(std::chrono::seconds(10)));
                // Sound time counts samples, and each chunk starts where the one before ended: f =
                // 30 starts at sample 48000, 1 s after zero. 440 and 660 tell the two tracks
                // apart.
                ASSERT_TRUE(sound[a]->append(tone(format, zero + MediaTime(std::int64_t(f) * chunk, 48000), chunk,
                                                  a == 0 ? 440 : 660, 0.2, std::int64_t(f) * chunk)));
            }
            ASSERT_TRUE(video.waitUntilReady(std::chrono::seconds(10)));
            ASSERT_TRUE(video.append(numberedSolid(take.width, take.height, f, mainColour), at));
        }
        writer.endSession(zero + MediaTime(take.frames, take.fps));
        ASSERT_TRUE(writer.finishWriting()) << (writer.error() ? writer.error()->message().toStdString() : "");
    }

    RecordingProject::save(studioTimeline(take), movie);
    // Independent of backdropShown, so a take can have a backdrop picture that its timeline leaves
    // off.
    if (take.backdrop)
        writeSolidPNG(RecordingProject::backdropURL(movie), take.width, take.height, backdropColour);
    // 32 × 48 pixels is the shape's 16 × 24 points at the timeline's 2 pixels per point; the three
    // have to change together.
    if (take.pointerPictures)
        writeSolidPNG(RecordingProject::cursorURL(movie, 0), 32, 48, pointerColour);
}

std::unique_ptr<QTemporaryDir> SharedStudioTake::dir_;
QString SharedStudioTake::movie_;

// GoogleTest calls this once before the suite's first test. The tests share the files, so one that
// alters them affects those that follow.
void SharedStudioTake::SetUpTestSuite()
{
    dir_ = std::make_unique<QTemporaryDir>();
    movie_ = dir_->filePath("take.mov");
    makeStudioTake(movie_);
}

// Resetting dir_ deletes the folder and the movie in it; movie() is empty from then on.
void SharedStudioTake::TearDownTestSuite()
{
    movie_.clear();
    dir_.reset();
}

const QString& SharedStudioTake::movie() { return movie_; }

} // namespace kestrine::test
