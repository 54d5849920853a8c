// Export of a 60 s 1080p recording with a project: two cuts, a stretch at 2×, the voice cleaned
// and captions burned in, on every core, as a multiple of real time (output seconds per second).
// Beside it, in the same run, the ffmpeg command doing comparable work: the screen picture cut
// and sped up, scaled into a card over the backdrop, the captions burned in, the voice high-passed,
// gated, levelled and limited, the sound sped up with its pitch kept, H.264 and AAC out.
// Last, the H.264 encoder alone at the same settings on the picture of our export: the bound
// that every export encoding at these settings stays under.
#include "BenchMain.h"
#include "core/project/RecordingProject.h"
#include "core/render/CaptionBuilder.h"
#include "core/render/VideoEditorExport.h"
#include "platform/media/AssetWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <sys/resource.h>
#include <cstdio>

using namespace kestrine;
using namespace kestrine::platform;
using namespace kestrine::platform::media;

namespace {

// Writes a synthetic take once into a temporary folder, then times three jobs on it and prints how
// they compare. The export and the ffmpeg command both start from the files makeTake leaves there,
// and the encoder run reads the ours.mp4 that the export wrote, so the export has to run first.
// Each job turns its wall time into output seconds per second and hands it on through file-level
// variables, which main reads after the benchmarks are done. A zero there means that job gave no
// figure.
constexpr int width = 1920, height = 1080, fps = 30, seconds = 60, frames = seconds * fps;
// Only this many screen pictures are drawn; writeMovie cycles through them, so the picture repeats
// once a second at 30 fps.
constexpr int cameraWidth = 640, cameraHeight = 360, distinct = 30;

// Created at the first call and removed with its contents when the process exits. The take, the
// captions and both exports share it, which is how one benchmark finds another's output.
QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// RecordingProject derives the project folder, source movie and backdrop paths from this one, so
// the callers must all use the same name.
QString movie() { return folder().filePath("Kestrine 2026-01-05 at 10.00.00.mov"); }

// A screen with detail everywhere that changes from frame to frame: text-like lines over a
// gradient, with a moving block.
const std::vector<std::shared_ptr<image::PixelBuffer>>& screens()
{
    // Drawn once and kept until exit: 30 pictures of 1920 × 1080 × 4 bytes, about 249 MB, so that
    // drawing them is not repeated for the second movie.
    static const auto made = [] {
        std::vector<std::shared_ptr<image::PixelBuffer>> out;
        for (int f = 0; f < distinct; ++f) {
            auto b = image::PixelBuffer::create(image::PixelFormat::BGRA, width, height);
            for (int y = 0; y < height; ++y) {
                // Rows are stepped by bytesPerRow, not width * 4, because a buffer's rows may be
                // padded.
                std::uint8_t* row = b->mutableData() + std::size_t(y) * b->bytesPerRow();
                for (int x = 0; x < width; ++x) {
                    // Cells 7 px wide with one in six left blank, shifted 5 px per frame, so the
                    // lines move as well as the block.
                    const bool ink = (y % 24) < 3 && ((x + f * 5) / 7) % 6 != 0;
                    // The block's centre goes from x = 300 to 300 + 29 * 40 = 1460, so it stays
                    // inside the 1920 px picture throughout.
                    const bool block = std::abs(x - 300 - f * 40) < 120 && std::abs(y - 500) < 90;
                    row[x * 4 + 0] = ink ? 30 : block ? 40 : std::uint8_t(192 - 128 * x / width);
                    row[x * 4 + 1] = ink ? 30 : block ? 180 : std::uint8_t(255 * y / height);
                    row[x * 4 + 2] = ink ? 30 : block ? 220 : std::uint8_t(255 * x / width);
                    row[x * 4 + 3] = 255;
                }
            }
            out.push_back(b);
        }
        return out;
    }();
    return made;
}

// Speech-like sound: a voice-band tone whose loudness rises and falls four times a second.
AudioBuffer voice(std::int64_t first, int count, bool mic)
{
    AudioBuffer b(AudioFormat{48000, 2, SampleFormat::int16}, MediaTime(first, 48000), count);
    for (int i = 0; i < count; ++i) {
        // Time comes from the absolute sample number, not from the start of the chunk, so the
        // waves run on unbroken from one chunk to the next.
        const double t = double(first + i) / 48000;
        const double v = mic ? 0.08 * (0.5 + 0.5 * std::sin(2 * M_PI * 4 * t)) * std::sin(2 * M_PI * 220 * t)
                             : 0.05 * std::sin(2 * M_PI * 660 * t);
        // Both channels get the same sample. The loudest microphone value is 0.08 * 32767, about
        // 2621, far from overflowing 16 bits.
        b.int16s()[2 * i] = b.int16s()[2 * i + 1] = std::int16_t(std::lround(v * 32767));
    }
    return b;
}

// With `recorded` set, the movie gets the screen and two sound tracks; without it, the screen and
// a camera track but no sound. The pointers of the tracks left out stay null, and the loop below
// skips them.
bool writeMovie(const QString& path, bool recorded)
{
    AssetWriter writer(path, FileType::quickTimeMovie);
    VideoSettings vs;
    vs.width = width;
    vs.height = height;
    vs.expectedFrameRate = fps;
    vs.averageBitRate = 12'000'000;
    AssetWriterInput& screen = writer.addVideoInput(vs);
    AssetWriterInput* camera = nullptr;
    AssetWriterInput* mic = nullptr;
    AssetWriterInput* system = nullptr;
    if (recorded) {
        // The microphone is added ahead of the computer's sound because exportFfmpeg takes the
        // first sound track of this movie as the voice.
        mic = &writer.addAudioInput(AudioSettings{});
        mic->setTitle(QStringLiteral("Microphone"));
        system = &writer.addAudioInput(AudioSettings{});
        system->setTitle(QStringLiteral("Computer audio"));
    } else {
        VideoSettings cs = vs;
        cs.width = cameraWidth;
        cs.height = cameraHeight;
        cs.averageBitRate = 2'000'000;
        camera = &writer.addVideoInput(cs);
    }
    if (!writer.startWriting())
        return false;
    writer.startSession(MediaTime::zero());
    auto still = image::PixelBuffer::create(image::PixelFormat::BGRA, cameraWidth, cameraHeight);
    still->fill(150, 120, 100, 255);
    // 48000 / 30 = 1600 samples exactly, so sound and picture stay level: 1800 frames give
    // 2,880,000 samples, which is 60 s.
    const int chunk = 48000 / fps;
    for (int f = 0; f < frames; ++f) {
        for (AssetWriterInput* a : {mic, system})
            if (a) {
                a->waitUntilReady();
                a->append(voice(std::int64_t(f) * chunk, chunk, a == mic));
            }
        screen.waitUntilReady();
        // Frame 31 shows picture 1 again with its own time; the shared buffer is appended as it
        // is, without a copy here.
        screen.append(screens()[std::size_t(f % distinct)], MediaTime(f, fps));
        if (camera) {
            camera->waitUntilReady();
            camera->append(still, MediaTime(f, fps));
        }
    }
    writer.endSession(MediaTime(frames, fps));
    return writer.finishWriting();
}

// The take: the recorded movie, its project's source movie, timeline and backdrop.
bool makeTake()
{
    // The first caller pays for writing the take and later callers get the remembered answer, a
    // failure included.
    static const bool made = [] {
        // The source movie is written inside the project's folder, so the folder has to exist
        // first.
        QDir().mkpath(RecordingProject::folder(movie()));
        if (!writeMovie(RecordingProject::sourceURL(movie()), false) || !writeMovie(movie(), true))
            return false;
        RecordingTimeline t(QSizeF(width, height), QSizeF(width, height), QSizeF(cameraWidth, cameraHeight), std::nullopt);
        t.duration = seconds;
        t.scenes = {{0, true}};
        t.backgrounds = {{0, true}};
        // One entry goes into all seven lists per frame, so that an index means the same moment in
        // each.
        for (int i = 0; i < frames; ++i) {
            t.sampleTimes.push_back(double(i) / fps);
            t.cursorX.push_back(0.3 + 0.4 * std::sin(i * 0.01));
            t.cursorY.push_back(0.5 + 0.3 * std::cos(i * 0.013));
            t.bubbleX.push_back(0);
            t.bubbleY.push_back(0);
            t.bubbleW.push_back(0);
            t.bubbleH.push_back(0);
        }
        // Start, end, level and centre; without a centre the zoom follows the pointer. The zooms
        // keep clear of the cuts, but the last one (44 to 52 s) runs across the end of the 2×
        // stretch at 50 s.
        t.zooms = std::vector<ZoomSegment>{{QUuid::createUuid(), 5, 12, 2, QPointF(0.3, 0.4)},
                                           {QUuid::createUuid(), 20, 28, 1.6, std::nullopt},
                                           {QUuid::createUuid(), 44, 52, 2.5, QPointF(0.7, 0.6)}};
        RecordingProject::save(t, movie());
        QImage backdrop(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                backdrop.setPixel(x, y, qRgb(40 + 100 * x / width, 30, 120 + 100 * y / height));
        return backdrop.save(RecordingProject::backdropURL(movie()));
    }();
    return made;
}

// Times are seconds of the uncut take. Each call makes new ids but the same times and texts, so
// both exports work from equal settings.
EditSettings edit()
{
    EditSettings s;
    s.cuts = {{QUuid::createUuid(), 10, 15}, {QUuid::createUuid(), 30, 32}};
    s.speeds = {{QUuid::createUuid(), 40, 50, 2}};
    s.cleanAudio = true;
    for (int i = 0; i < seconds / 2; ++i)
        s.captions.push_back({2.0 * i, 2.0 * i + 1.8, QStringLiteral("caption number %1 of the take").arg(i + 1)});
    return s;
}

// Output seconds: 60 − 5 − 2 cut, 10 s played in 5.
constexpr double outputSeconds = 48;

// CPU seconds used by this process (every thread) or by its finished children.
double cpuSeconds(int who)
{
    // User and system time added together. For RUSAGE_CHILDREN the system counts a child only once
    // it has ended and been waited for.
    rusage u {};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Left at 0 until the matching export has finished, which main takes as nothing to print.
double oursCPU = 0, theirsCPU = 0; // CPU seconds per output second

// The project is loaded before the clock starts, so opening it is not counted. An export taking 12
// s would return 48 / 12 = 4.
double exportOurs()
{
    const auto studio = StudioSetup::load(movie());
    const QString out = folder().filePath("ours.mp4");
    QElapsedTimer clock;
    clock.start();
    const double cpu = cpuSeconds(RUSAGE_SELF);
    VideoEditor::exportEdit(movie(), out, edit(), studio);
    oursCPU = (cpuSeconds(RUSAGE_SELF) - cpu) / outputSeconds;
    return outputSeconds / (clock.nsecsElapsed() / 1e9);
}

// Input 0 is the source movie, 1 the recorded movie and 2 the backdrop. The picture is split five
// ways because a filter label can be used once, each piece is reset to start at zero for concat,
// and the lengths 10 + 15 + 8 + 5 + 10 add up to 48 s. The card is 85 % of the frame, centred by
// (1920 − 1632) / 2 = 144 and (1080 − 918) / 2 = 81. The backdrop loops without end, so shortest=1
// is what stops the overlay with the card.
double exportFfmpeg()
{
    const QString srt = folder().filePath("captions.srt");
    {
        // The block closes the file on leaving, so the captions are on disk before ffmpeg opens
        // them.
        QFile f(srt);
        f.open(QIODevice::WriteOnly);
        f.write(CaptionBuilder::srt(edit().captions, 0).toUtf8());
    }
    // Kept pieces: [0, 10), [15, 30), [32, 40), [40, 50) at 2×, [50, 60).
    const QString video =
        "[0:v:0]split=5[v1][v2][v3][v4][v5];"
        "[v1]trim=0:10,setpts=PTS-STARTPTS[p1];[v2]trim=15:30,setpts=PTS-STARTPTS[p2];"
        "[v3]trim=32:40,setpts=PTS-STARTPTS[p3];[v4]trim=40:50,setpts=(PTS-STARTPTS)/2[p4];"
        "[v5]trim=50:60,setpts=PTS-STARTPTS[p5];[p1][p2][p3][p4][p5]concat=n=5:v=1:a=0,fps=30,"
        "subtitles=" + srt + ",scale=1632:918[card];"
        "[2:v]scale=1920:1080[back];[back][card]overlay=144:81:shortest=1[vout];";
    // Cut at the same times as the picture to keep the two in step. The voice filters come after
    // concat, so they run over the joined sound without restarting at each cut; the limit of 0.891
    // is about −1 dB.
    const QString audio =
        "[1:a:0]asplit=5[a1][a2][a3][a4][a5];"
        "[a1]atrim=0:10,asetpts=PTS-STARTPTS[q1];[a2]atrim=15:30,asetpts=PTS-STARTPTS[q2];"
        "[a3]atrim=32:40,asetpts=PTS-STARTPTS[q3];[a4]atrim=40:50,asetpts=PTS-STARTPTS,atempo=2[q4];"
        "[a5]atrim=50:60,asetpts=PTS-STARTPTS[q5];[q1][q2][q3][q4][q5]concat=n=5:v=0:a=1,"
        "highpass=f=80,agate,volume=12dB,alimiter=limit=0.891[aout]";
    QElapsedTimer clock;
    clock.start();
    const double cpu = cpuSeconds(RUSAGE_CHILDREN);
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-nostdin", "-y", "-i", RecordingProject::sourceURL(movie()), "-i", movie(),
                       "-loop", "1", "-framerate", "30", "-i", RecordingProject::backdropURL(movie()),
                       "-filter_complex", video + audio, "-map", "[vout]", "-map", "[aout]", "-c:v", "libx264",
                       "-preset", "faster", "-bf", "0", "-b:v", "12.4M", "-pix_fmt", "yuv420p", "-c:a", "aac",
                       "-b:a", "192k", "-movflags", "+faststart", folder().filePath("theirs.mp4")});
    // Waits up to 30 minutes. A missing ffmpeg, a timeout, a crash or an error code all end in 0,
    // and theirsCPU is left untouched.
    if (!p.waitForFinished(1800000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
        return 0;
    }
    // Read after the wait, since the child's time is not in the total before that; taking off the
    // earlier reading leaves out children that ended before this one.
    theirsCPU = (cpuSeconds(RUSAGE_CHILDREN) - cpu) / outputSeconds;
    return outputSeconds / (clock.nsecsElapsed() / 1e9);
}

// The H.264 encoder alone, at the same settings, on the picture of our export (decoded again):
// no export that encodes at these settings can be faster than this.
double encoderAlone()
{
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    // The null output throws the encoded stream away, so no file is written.
    p.start("ffmpeg", {"-v", "error", "-nostdin", "-i", folder().filePath("ours.mp4"), "-an", "-c:v", "libx264",
                       "-preset", "faster", "-bf", "0", "-b:v", "12.4M", "-f", "null", "-"});
    if (!p.waitForFinished(1800000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
        return 0;
    }
    return outputSeconds / (clock.nsecsElapsed() / 1e9);
}

double ours = 0, theirs = 0, encoder = 0;

void BM_ExportRecordingWithProject(benchmark::State& state)
{
    // Outside the timed loop, so writing the take does not count towards the export.
    if (!makeTake()) {
        state.SkipWithError("the take could not be made");
        return;
    }
    for (auto _ : state)
        ours = exportOurs();
    state.counters["x_realtime"] = ours;
    state.counters["cpu_s_per_s"] = oursCPU;
}

void BM_FfmpegComparableExport(benchmark::State& state)
{
    // Returns at once if the export benchmark already made the take, and makes it when a filter
    // runs this benchmark by itself.
    if (!makeTake()) {
        state.SkipWithError("the take could not be made");
        return;
    }
    for (auto _ : state)
        theirs = exportFfmpeg();
    state.counters["x_realtime"] = theirs;
    state.counters["cpu_s_per_s"] = theirsCPU;
}

void BM_EncoderAloneOnOurPicture(benchmark::State& state)
{
    // The file comes from exportOurs; with a filter that leaves that benchmark out, this one is
    // skipped with an error.
    if (!QFile::exists(folder().filePath("ours.mp4"))) {
        state.SkipWithError("our export is not there");
        return;
    }
    for (auto _ : state)
        encoder = encoderAlone();
    state.counters["x_realtime"] = encoder;
}

// Benchmarks run in the order registered here, and the third needs the first one's file. Real time
// is used because the work of a child process would not show in this process's own CPU time.
BENCHMARK(BM_ExportRecordingWithProject)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegComparableExport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EncoderAloneOnOurPicture)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Caption text is laid out with Qt's fonts, which need an application object.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin in this constructor, so the variable must be set before it.
    // Offscreen lets the benchmark run without a display, and a value set by the user is kept.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    // Both figures are needed for the ratio; if a filter or a failure left one at 0, the line is
    // dropped and the division by zero with it.
    if (ours > 0 && theirs > 0)
        std::printf("export of a 60 s 1080p recording with a project (cuts, 2x, clean audio, captions), all cores: "
                    "ours %.2fx real time, ffmpeg %.2fx real time, ratio %.2f\n",
                    ours, theirs, ours / theirs);
    if (encoder > 0)
        std::printf("the H.264 encoder alone at the same settings on that picture: %.2fx real time "
                    "(%.2f times the ffmpeg command)\n",
                    encoder, theirs > 0 ? encoder / theirs : 0.0);
    if (oursCPU > 0 && theirsCPU > 0)
        std::printf("processor time per output second: ours %.2f s, ffmpeg %.2f s\n", oursCPU, theirsCPU);
    return status;
}
