// Redrawing a recording with its project through the studio compositor: a 60 s take at
// 1920 × 1080 (screen and recorded movie) with a 1280 × 720 camera, drawn with the default look
// (recorded backdrop behind the card, camera bubble), the pointer drawn apart, six click zooms
// and medium motion blur. Every frame is decoded from the take's movies, drawn and handed out
// in order, as an export reads it. Frames per second on every core and on two cores (a child
// run of this program bound to two CPUs); real time is 30.
//
// Also the drawing alone: one frame composed and rendered from frames already decoded, one
// after another, at times spread over the take (zoom moves, a moving and a still pointer).
#include "BenchCores.h"
#include "BenchMain.h"
#include "BenchTake.h"
#include "core/look/SystemCursorBook.h"
#include "core/project/RecordingProject.h"
#include "core/render/StudioCompositor.h"
#include "core/render/StudioSetup.h"
#include "platform/image/ImageFile.h"
#include "platform/image/PixelBufferPool.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>


#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace kestrine;
namespace media = kestrine::platform::media;
namespace image = kestrine::platform::image;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kCameraWidth = 1280;
constexpr int kCameraHeight = 720;
constexpr int kFps = 30;
constexpr int kSeconds = 60;
constexpr int kFrames = kFps * kSeconds;

QString takeFolder;     // where the take lies
int boundCores = 0;     // 0: every core

QString moviePath()
{
    return QDir(takeFolder).filePath("take.mov");
}

// A desktop with detail everywhere (a gradient crossed by rows of "text") and a window with its
// own text that drifts across it, so every frame changes somewhat, as a screen recording does.
class ScreenPainter {
public:
    ScreenPainter() : base_(image::PixelBuffer::create(image::PixelFormat::BGRA, kWidth, kHeight))
    {
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = base_->mutableData() + base_->bytesPerRow() * std::size_t(y);
            for (int x = 0; x < kWidth; ++x) {
                const bool ink = (y % 22) < 3 && ((x / 9) % 7) != 0 && (x * 7 + y * 3) % 500 < 420;
                row[x * 4 + 0] = ink ? 40 : std::uint8_t(200 - 120 * x / kWidth);
                row[x * 4 + 1] = ink ? 40 : std::uint8_t(90 + 120 * y / kHeight);
                row[x * 4 + 2] = ink ? 40 : std::uint8_t(60 + 150 * x / kWidth);
                row[x * 4 + 3] = 255;
            }
        }
    }

    std::shared_ptr<image::PixelBuffer> frame(int n) const
    {
        auto out = image::PixelBuffer::create(image::PixelFormat::BGRA, kWidth, kHeight);
        std::memcpy(out->mutableData(), base_->data(), base_->bytesPerRow() * kHeight);
        const int wx = 200 + int(500 + 450 * std::sin(n / 90.0));
        const int wy = 150 + int(150 + 120 * std::cos(n / 70.0));
        for (int y = wy; y < wy + 600; ++y) {
            std::uint8_t* row = out->mutableData() + out->bytesPerRow() * std::size_t(y);
            for (int x = wx; x < wx + 900; ++x) {
                const bool ink = ((y - wy) % 18) < 2 && ((x - wx + n) / 6) % 9 != 0 && y > wy + 40;
                const std::uint8_t v = y < wy + 32 ? 210 : (ink ? 30 : 245);
                row[x * 4 + 0] = v;
                row[x * 4 + 1] = v;
                row[x * 4 + 2] = v;
            }
        }
        return out;
    }

private:
    std::shared_ptr<image::PixelBuffer> base_;
};

std::shared_ptr<image::PixelBuffer> cameraFrame(int n)
{
    auto out = image::PixelBuffer::create(image::PixelFormat::BGRA, kCameraWidth, kCameraHeight);
    for (int y = 0; y < kCameraHeight; ++y) {
        std::uint8_t* row = out->mutableData() + out->bytesPerRow() * std::size_t(y);
        for (int x = 0; x < kCameraWidth; ++x) {
            const double d = std::hypot(x - 640 - 60 * std::sin(n / 40.0), y - 330);
            const bool face = d < 220;
            row[x * 4 + 0] = face ? std::uint8_t(120 + (x + n) % 30) : std::uint8_t(60 + y / 12);
            row[x * 4 + 1] = face ? 150 : std::uint8_t(70 + x / 20);
            row[x * 4 + 2] = face ? 200 : 90;
            row[x * 4 + 3] = 255;
        }
    }
    return out;
}

// The timeline: the screen throughout but for two seconds of camera alone, the backdrop on,
// the bubble in the lower right, the pointer moving for three seconds out of every five and
// still between, a click zoom (level 2, following the pointer) every ten seconds.
RecordingTimeline timeline()
{
    RecordingTimeline t(QSizeF(kWidth, kHeight), QSizeF(kWidth, kHeight), QSizeF(kCameraWidth, kCameraHeight), 2.0);
    t.duration = kSeconds;
    t.scenes = {{0, true}, {30, false}, {32, true}};
    t.backgrounds = {{0, true}};
    std::vector<ZoomSegment> zooms;
    for (int i = 0; i < 6; ++i) {
        const double start = 4 + 10 * i;
        t.clicks.push_back({start, 0.5, 0.5});
        zooms.push_back({QUuid::createUuid(), start, start + 4, 2, std::nullopt});
    }
    t.zooms = zooms;
    bench::addSamples(t, kFrames, kFps, [p = QPointF(0.5, 0.5)](double time) mutable {
        if (std::fmod(time, 5) < 3)
            p = QPointF(0.5 + 0.3 * std::sin(time * 0.9), 0.5 + 0.25 * std::sin(time * 1.3));
        return p;
    });
    t.cursorStyle = CursorStyle{};
    return t;
}

bool writeTake()
{
    const QString movie = moviePath();
    QDir().mkpath(RecordingProject::cursorFolder(movie));
    const media::MediaTime zero = media::MediaTime::fromSeconds(10, 600);
    const ScreenPainter screen;

    media::VideoSettings big;
    big.width = kWidth;
    big.height = kHeight;
    big.averageBitRate = 12'000'000;
    big.expectedFrameRate = kFps;
    media::VideoSettings cam = big;
    cam.width = kCameraWidth;
    cam.height = kCameraHeight;
    cam.averageBitRate = 4'000'000;

    // The source movie (screen, camera) and the recorded movie (its own picture, a sound track).
    media::AssetWriter source(RecordingProject::sourceURL(movie), media::FileType::quickTimeMovie);
    media::AssetWriterInput& screenIn = source.addVideoInput(big);
    media::AssetWriterInput& cameraIn = source.addVideoInput(cam);
    media::AssetWriter recorded(movie, media::FileType::quickTimeMovie);
    media::AssetWriterInput& mainIn = recorded.addVideoInput(big);
    if (!source.startWriting() || !recorded.startWriting())
        return false;
    source.startSession(zero);
    recorded.startSession(zero);
    for (int f = 0; f < kFrames; ++f) {
        const media::MediaTime at = zero + media::MediaTime(f, kFps);
        const auto picture = screen.frame(f);
        if (!screenIn.waitUntilReady() || !screenIn.append(picture, at))
            return false;
        if (!cameraIn.waitUntilReady() || !cameraIn.append(cameraFrame(f), at))
            return false;
        if (!mainIn.waitUntilReady() || !mainIn.append(picture, at))
            return false;
    }
    source.endSession(zero + media::MediaTime(kFrames, kFps));
    recorded.endSession(zero + media::MediaTime(kFrames, kFps));
    if (!source.finishWriting() || !recorded.finishWriting())
        return false;

    // The backdrop: a soft diagonal gradient.
    std::vector<std::uint8_t> px(std::size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = px.data() + (std::size_t(y) * kWidth + x) * 4;
            p[0] = std::uint8_t(40 + 80 * x / kWidth);
            p[1] = std::uint8_t(30 + 60 * y / kHeight);
            p[2] = std::uint8_t(120 + 100 * (x + y) / (kWidth + kHeight));
            p[3] = 255;
        }
    return bench::writeProject(movie, timeline(), image::Bitmap(kWidth, kHeight, std::move(px)));
}

std::string coresLabel()
{
    return boundCores > 0 ? std::to_string(boundCores) + " cores" : "all cores";
}

std::shared_ptr<media::VideoComposition> composition(const StudioSetup& setup)
{
    return setup.videoComposition(setup.timeline().activeZooms(), {}, std::nullopt, LookStyle{}, std::nullopt,
                                  std::nullopt, {}, std::nullopt, {}, std::nullopt, std::nullopt);
}

// The whole take read through the composition, as an export reads it.
void BM_StudioRedraw60s(benchmark::State& state)
{
    const auto setup = StudioSetup::load(moviePath());
    if (!setup) {
        state.SkipWithError("the take could not be opened");
        return;
    }
    const auto videoComposition = composition(*setup);
    int frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        media::AssetReader reader(setup->asset());
        auto& output = reader.addVideoCompositionOutput(videoComposition);
        if (!reader.startReading()) {
            state.SkipWithError("reading could not start");
            return;
        }
        frames = 0;
        while (auto frame = output.copyNext()) {
            benchmark::DoNotOptimize(frame->buffer->data());
            ++frames;
        }
        if (reader.status() != media::AssetReader::Status::completed) {
            state.SkipWithError(reader.error() ? reader.error()->what() : "reading failed");
            return;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["frames"] = frames;
    state.counters["fps"] = double(frames) * double(state.iterations()) / seconds;
    state.SetLabel(coresLabel() + ", real time is 30 fps");
}
BENCHMARK(BM_StudioRedraw60s)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// One frame drawn and rendered from decoded frames, one after another; the times cycle through
// the take so zoom moves, pointer moves and still stretches all count.
void BM_StudioDrawOneFrame(benchmark::State& state)
{
    const auto setup = StudioSetup::load(moviePath());
    if (!setup) {
        state.SkipWithError("the take could not be opened");
        return;
    }
    const auto videoComposition = composition(*setup);
    const auto instruction =
        std::dynamic_pointer_cast<const StudioInstruction>(videoComposition->instructions.front());
    const ScreenPainter painter;
    const auto screen = painter.frame(100);
    const auto camera = cameraFrame(100);
    StudioCompositor compositor;
    image::PixelBufferPool pool(image::PixelFormat::BGRA, kWidth, kHeight);
    int n = 0;
    for (auto _ : state) {
        const double t = std::fmod(n * 0.37, kSeconds);
        ++n;
        const image::Image picture = compositor.compose(*instruction, t, screen, camera, screen);
        const auto out = pool.take();
        compositor.renderer().render(picture, *out);
        benchmark::DoNotOptimize(out->data());
    }
    state.SetLabel(coresLabel());
}
BENCHMARK(BM_StudioDrawOneFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

} // namespace

int main(int argc, char** argv)
{
    // This program's own options: --studio-cores=N binds it to N CPUs; --studio-take=DIR uses a
    // take already written there (the run on two cores reuses the parent's).
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--studio-cores=", 15) == 0)
            boundCores = std::atoi(argv[i] + 15);
        else if (std::strncmp(argv[i], "--studio-take=", 14) == 0)
            takeFolder = QString::fromLocal8Bit(argv[i] + 14);
        else
            rest.push_back(argv[i]);
    }
    if (boundCores > 0 && !kestrine::bench::bindToCores(boundCores)) {
        std::fprintf(stderr, "cannot bind to %d cores\n", boundCores);
        return 1;
    }
    int restCount = int(rest.size());
    QCoreApplication app(restCount, rest.data());

    std::unique_ptr<QTemporaryDir> own;
    if (takeFolder.isEmpty()) {
        own = std::make_unique<QTemporaryDir>();
        takeFolder = own->path();
        std::fprintf(stderr, "writing a %d s %dx%d take...\n", kSeconds, kWidth, kHeight);
        if (!writeTake()) {
            std::fprintf(stderr, "the take could not be written\n");
            return 1;
        }
        // The same benchmarks on two cores, in a child bound to them.
        QStringList arguments{QStringLiteral("--studio-cores=2"), QStringLiteral("--studio-take=") + takeFolder};
        for (std::size_t i = 1; i < rest.size(); ++i)
            arguments << QString::fromLocal8Bit(rest[i]);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::fprintf(stderr, "the two-core run failed\n");
            return 1;
        }
    }

    benchmark::Initialize(&restCount, rest.data());
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    return status;
}
