// Which x264 settings a live recording can afford. A 2560 × 1600 screen is written as the
// recorder writes it (fragmented, the encoder on one thread of two cores) at each preset, with
// x264 options over it, at each track's bit rate, for two screens: a typical desktop (a text window scrolling over a flat desktop
// picture, a box moving) and a demanding one (a grainy desktop picture, the text window, and a
// grainy photograph panning in a window). Speed is frames per second and processor time per
// frame (which a busy machine does not change); quality is the SSIM and PSNR that the ffmpeg
// command measures against the frames we gave.
//
// The source movie's screen track is redrawn by the editor on export, so its settings are also
// judged by the export: each source movie is decoded, redrawn into a 1920 × 1080 frame and
// written with the export's settings, and that export's SSIM against the same redrawing of the
// screens themselves is printed. Every case is printed against its track's current settings
// (processor time, SSIM, the export's SSIM): a change must not lower the pictures.
#include "BenchCores.h"
#include "BenchMain.h"
#include "core/render/FrameRenderer.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/PixelBufferPool.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <time.h>

using namespace kestrine::platform;
using namespace kestrine::platform::media;

namespace {

constexpr int width = 2560, height = 1600, fps = 30, distinct = 15, frames = 90;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

void put(image::PixelBuffer& b, int x, int y, int r, int g, int bl)
{
    std::uint8_t* p = b.mutableData() + std::size_t(y) * b.bytesPerRow() + std::size_t(x) * 4;
    p[0] = std::uint8_t(bl);
    p[1] = std::uint8_t(g);
    p[2] = std::uint8_t(r);
    p[3] = 255;
}

// A fixed pseudo-random value for a picture position: the grain of a photograph.
int grain(int x, int y)
{
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return int(h >> 24);
}

enum class Scene { typical, demanding };

std::shared_ptr<image::PixelBuffer> screen(Scene scene, int f)
{
    const bool hard = scene == Scene::demanding;
    auto b = image::PixelBuffer::create(image::PixelFormat::BGRA, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool text = x > 120 && x < 1240 && y > 150 && y < 1350;
            const bool movie = hard && x > 1320 && x < 2440 && y > 300 && y < 1100;
            if (text) {
                // Lines of "words" scrolling 8 px a frame.
                const int line = (y + f * 8) % 24;
                const bool ink = line < 12 && ((x * 7 + (y + f * 8) / 24 * 13) % 11) < 6;
                const int v = ink ? 30 : 245;
                put(*b, x, y, v, v, v);
            } else if (movie) {
                // A grainy photograph panning 6 px a frame.
                const int u = x + f * 6;
                const int n = grain(u / 3, y / 3) / 2;
                put(*b, x, y, 60 + n + (u % 256) / 4, 40 + n, 90 + (y % 200) / 3 + n / 2);
            } else {
                const int n = hard ? grain(x, y) / 12 : 0;
                put(*b, x, y, 40 + x * 80 / width + n, 60 + y * 90 / height + n, 140 + n);
            }
        }
    if (!hard) {
        const int bx = 1500 + f * 40, by = 400 + f * 20;
        for (int y = by; y < by + 300; ++y)
            for (int x = bx; x < bx + 400 && x < width; ++x)
                put(*b, x, y, 230, 120, 40);
    }
    return b;
}

struct Screens {
    std::vector<std::shared_ptr<image::PixelBuffer>> frames;
    QString raw; // the same frames as raw BGRA, for the ffmpeg command
};

const Screens& screens(Scene scene)
{
    static Screens made[2];
    Screens& s = made[int(scene)];
    if (s.frames.empty()) {
        s.raw = folder().filePath(scene == Scene::typical ? "typical.bgra" : "demanding.bgra");
        QFile f(s.raw);
        f.open(QIODevice::WriteOnly);
        for (int i = 0; i < distinct; ++i) {
            s.frames.push_back(screen(scene, i));
            const auto& b = s.frames.back();
            for (int y = 0; y < height; ++y)
                f.write(reinterpret_cast<const char*>(b->data() + std::size_t(y) * b->bytesPerRow()), width * 4);
        }
    }
    return s;
}

struct Case {
    const char* name;
    const char* presetName;
    EncoderPreset preset;
    int bitRate;
    const char* options = ""; // x264's options over the preset
};

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

struct Speed {
    double fps = 0;          // frames per second of the writing
    double cpuPerFrame = 0;  // milliseconds of processor time per frame: what a busy machine can't change
};

// Writes the screens as a live take does.
Speed write(const Case& c, const Screens& s, const QString& path)
{
    QFile::remove(path);
    AssetWriter writer(path, FileType::quickTimeMovie);
    writer.setMovieFragmentInterval(MediaTime(5, 1), MediaTime(1, 1));
    VideoSettings vs;
    vs.width = width;
    vs.height = height;
    vs.averageBitRate = c.bitRate;
    vs.expectedFrameRate = fps;
    vs.bt709 = true;
    vs.preset = c.preset;
    vs.encoderOptions = c.options;
    auto& video = writer.addVideoInput(vs);
    video.setExpectsMediaDataInRealTime(true);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processSeconds();
    if (!writer.startWriting())
        return {};
    writer.startSession(MediaTime::zero());
    for (int f = 0; f < frames; ++f) {
        video.waitUntilReady();
        video.append(s.frames[std::size_t(f % distinct)], MediaTime(f, fps));
    }
    writer.endSession(MediaTime(frames, fps));
    if (!writer.finishWriting())
        return {};
    return {frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            (processSeconds() - cpuStart) * 1000 / frames};
}

// SSIM (all planes) and PSNR (average) of the movie against the screens, by the ffmpeg command.
std::pair<double, double> quality(const Screens& s, const QString& path)
{
    QProcess p;
    p.start("ffmpeg", {"-v", "info", "-nostdin", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                       QString("%1x%2").arg(width).arg(height), "-r", QString::number(fps), "-stream_loop",
                       QString::number(frames / distinct - 1), "-i", s.raw, "-i", path, "-lavfi",
                       "[0:v]scale=out_color_matrix=bt709:out_range=tv,format=yuv420p,split[r1][r2];"
                       "[1:v]format=yuv420p,split[d1][d2];[d1][r1]ssim;[d2][r2]psnr",
                       "-f", "null", "-"});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return {0, 0};
    const QString log = QString::fromUtf8(p.readAllStandardError());
    const auto ssim = QRegularExpression(R"(SSIM .*All:([0-9.]+))").match(log);
    const auto psnr = QRegularExpression(R"(PSNR .*average:([0-9.]+|inf))").match(log);
    return {ssim.hasMatch() ? ssim.captured(1).toDouble() : 0, psnr.hasMatch() ? psnr.captured(1).toDouble() : 0};
}

constexpr int exportWidth = 1920, exportHeight = 1080;

// The screens redrawn for the export as raw BGRA, the export's reference.
QString exportReference(Scene scene, const Screens& s)
{
    const QString path = folder().filePath(scene == Scene::typical ? "typical-export.bgra" : "demanding-export.bgra");
    if (QFile::exists(path))
        return path;
    const kestrine::FrameRenderer renderer;
    auto target = image::PixelBuffer::create(image::PixelFormat::BGRA, exportWidth, exportHeight);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    for (const auto& frame : s.frames) {
        renderer.render(frame, *target);
        for (int y = 0; y < exportHeight; ++y)
            f.write(reinterpret_cast<const char*>(target->data() + std::size_t(y) * target->bytesPerRow()), exportWidth * 4);
    }
    return path;
}

// The source movie at `source` redrawn into a 1920 × 1080 export at `path`, with the export's
// settings (bit rate of 0.2 bit a pixel, BT.709, its preset for finished material).
bool exportFrom(const QString& source, const QString& path)
{
    QFile::remove(path);
    auto asset = Asset::make(source);
    const auto tracks = asset->tracks(MediaType::video);
    if (tracks.empty())
        return false;
    AssetReader reader(asset);
    auto& output = reader.addVideoOutput(tracks.front());
    if (!reader.startReading())
        return false;
    AssetWriter writer(path, FileType::mpeg4);
    VideoSettings vs;
    vs.width = exportWidth;
    vs.height = exportHeight;
    vs.expectedFrameRate = fps;
    vs.averageBitRate = int(double(exportWidth) * exportHeight * fps * 0.2);
    vs.maxKeyFrameInterval = 2 * fps;
    vs.bt709 = true;
    auto& video = writer.addVideoInput(vs);
    if (!writer.startWriting())
        return false;
    writer.startSession(MediaTime::zero());
    const kestrine::FrameRenderer renderer;
    image::PixelBufferPool pool(image::PixelFormat::NV12, exportWidth, exportHeight, 8);
    int n = 0;
    while (auto f = output.copyNext()) {
        std::shared_ptr<image::PixelBuffer> target;
        while (!(target = pool.take()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        renderer.render(f->buffer, *target);
        video.waitUntilReady();
        video.append(target, MediaTime(n++, fps));
    }
    writer.endSession(MediaTime(n, fps));
    return writer.finishWriting() && n == frames;
}

// SSIM (all planes) of the export against the reference redrawing.
double exportQuality(const QString& reference, const QString& path)
{
    QProcess p;
    p.start("ffmpeg", {"-v", "info", "-nostdin", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                       QString("%1x%2").arg(exportWidth).arg(exportHeight), "-r", QString::number(fps), "-stream_loop",
                       QString::number(frames / distinct - 1), "-i", reference, "-i", path, "-lavfi",
                       "[0:v]scale=out_color_matrix=bt709:out_range=tv,format=yuv420p[r];[1:v]format=yuv420p[d];[d][r]ssim",
                       "-f", "null", "-"});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return 0;
    const auto ssim = QRegularExpression(R"(SSIM .*All:([0-9.]+))").match(QString::fromUtf8(p.readAllStandardError()));
    return ssim.hasMatch() ? ssim.captured(1).toDouble() : 0;
}

// The first case of each track is the settings it has now: every other is judged against it.
const Case cases[] = {
    // The recorded movie's composed track at its 14 Mbit/s.
    {"composed", "superfast", EncoderPreset::superfast, 14'000'000, "weightp=0"},
    {"composed", "superfast", EncoderPreset::superfast, 14'000'000},
    {"composed", "superfast", EncoderPreset::superfast, 14'000'000, "scenecut=0"},
    {"composed", "superfast", EncoderPreset::superfast, 14'000'000, "aq-mode=0"},
    {"composed", "superfast", EncoderPreset::superfast, 14'000'000, "weightp=0:scenecut=0"},
    {"composed", "ultrafast", EncoderPreset::ultrafast, 14'000'000},
    {"composed", "veryfast", EncoderPreset::veryfast, 14'000'000},
    {"composed", "superfast", EncoderPreset::superfast, 14'000'000, "weightp=0:no-deblock=1"},
    {"composed", "superfast", EncoderPreset::superfast, 14'000'000, "weightp=0:8x8dct=0"},
    {"composed", "superfast", EncoderPreset::superfast, 14'000'000, "weightp=0:partitions=none"},
    {"composed", "superfast", EncoderPreset::superfast, 14'000'000, "weightp=0:cabac=0"},
    {"composed", "superfast", EncoderPreset::superfast, 14'000'000, "weightp=0:no-deblock=1:8x8dct=0"},
    // The source movie's screen track at its 6 Mbit/s.
    {"source", "veryfast", EncoderPreset::veryfast, 6'000'000, "partitions=i8x8,i4x4:weightp=0"},
    {"source", "veryfast", EncoderPreset::veryfast, 6'000'000},
    {"source", "veryfast", EncoderPreset::veryfast, 6'000'000, "me=dia:partitions=i8x8,i4x4:weightp=0"},
    {"source", "veryfast", EncoderPreset::veryfast, 6'000'000, "weightp=0"},
    {"source", "veryfast", EncoderPreset::veryfast, 6'000'000, "scenecut=0"},
    {"source", "veryfast", EncoderPreset::veryfast, 6'000'000, "mbtree=0:rc-lookahead=0"},
    {"source", "veryfast", EncoderPreset::veryfast, 6'000'000, "me=dia"},
    {"source", "veryfast", EncoderPreset::veryfast, 6'000'000, "subme=1"},
    {"source", "veryfast", EncoderPreset::veryfast, 6'000'000, "partitions=i8x8,i4x4"},
    {"source", "veryfast", EncoderPreset::veryfast, 6'000'000, "aq-mode=0"},
    {"source", "veryfast", EncoderPreset::veryfast, 6'000'000, "weightp=0:scenecut=0:partitions=i8x8,i4x4"},
    {"source", "superfast", EncoderPreset::superfast, 6'000'000, "mbtree=1:rc-lookahead=3"},
    {"source", "superfast", EncoderPreset::superfast, 6'000'000},
    {"source", "veryfast", EncoderPreset::veryfast, 6'000'000, "partitions=i8x8,i4x4:weightp=0:rc-lookahead=5"},
    {"source", "veryfast", EncoderPreset::veryfast, 6'000'000, "partitions=i8x8,i4x4:weightp=0:rc-lookahead=2"},
    {"source", "veryfast", EncoderPreset::veryfast, 6'000'000, "partitions=i8x8,i4x4:weightp=0:rc-lookahead=1"},
    {"source", "veryfast", EncoderPreset::veryfast, 6'000'000, "partitions=i8x8,i4x4:weightp=0:8x8dct=0"},
    {"source", "veryfast", EncoderPreset::veryfast, 6'000'000, "partitions=i8x8,i4x4:weightp=0:no-deblock=1"},
    {"source", "veryfast", EncoderPreset::veryfast, 6'000'000, "partitions=i8x8,i4x4:weightp=0:cabac=0"},
};
constexpr std::size_t caseCount = std::size(cases);

struct Result {
    Speed speed;
    double ssim = 0, psnr = 0, megabytes = 0;
    double exportSsim = 0; // source cases: the export redrawn from this source movie
    bool ran = false;
};
Result results[2][caseCount];

void BM_Write2560x1600Live(benchmark::State& state)
{
    const Scene scene = Scene(state.range(0));
    const std::size_t i = std::size_t(state.range(1));
    const Case& c = cases[i];
    const Screens& s = screens(scene);
    const QString path = folder().filePath(QString("case%1-%2.mov").arg(int(scene)).arg(i));
    Result& r = results[int(scene)][i];
    r.ran = true;
    for (auto _ : state)
        r.speed = write(c, s, path);
    std::tie(r.ssim, r.psnr) = quality(s, path);
    r.megabytes = QFileInfo(path).size() / 1e6;
    if (QString(c.name) == "source") {
        const QString exported = folder().filePath(QString("export%1-%2.mp4").arg(int(scene)).arg(i));
        if (exportFrom(path, exported))
            r.exportSsim = exportQuality(exportReference(scene, s), exported);
        if (r.exportSsim <= 0) {
            state.SkipWithError("the export from the source movie failed");
            return;
        }
        state.counters["export_ssim"] = r.exportSsim;
    }
    state.SetLabel(QString("%1 %2 %3 %4 Mbit/s")
                       .arg(scene == Scene::typical ? "typical" : "demanding", c.name, c.presetName)
                       .arg(c.bitRate / 1e6)
                       .toStdString());
    state.counters["fps"] = r.speed.fps;
    state.counters["cpu_ms_per_frame"] = r.speed.cpuPerFrame;
    state.counters["ssim"] = r.ssim;
    state.counters["psnr"] = r.psnr;
}

BENCHMARK(BM_Write2560x1600Live)
    ->ArgsProduct({{int(Scene::typical), int(Scene::demanding)}, benchmark::CreateDenseRange(0, int(caseCount) - 1, 1)})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Two cores, as a recording has: the encoder on one thread, the other left to the capture.
    kestrine::bench::bindToCores(2);

    benchmark::Initialize(&argc, argv);
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    bool failed = false;
    for (int scene = 0; scene < 2; ++scene)
        for (std::size_t i = 0; i < caseCount; ++i)
            if (results[scene][i].ran
                && (results[scene][i].speed.fps <= 0 || results[scene][i].ssim <= 0
                    || (QString(cases[i].name) == "source" && results[scene][i].exportSsim <= 0)))
                failed = true;
    // The settings a track has now: the first case of its name.
    auto current = [](std::size_t i) {
        std::size_t k = 0;
        while (QString(cases[k].name) != cases[i].name)
            ++k;
        return k;
    };
    for (int scene = 0; scene < 2; ++scene) {
        std::printf("%s 2560x1600 screen, %d frames, encoder on one thread (real time needs %d fps); each case "
                    "against its track's current settings (the first of its name):\n",
                    scene == 0 ? "typical" : "demanding", frames, fps);
        for (std::size_t i = 0; i < caseCount; ++i) {
            const Result& r = results[scene][i];
            const Result& now = results[scene][current(i)];
            if (r.speed.fps <= 0)
                continue;
            std::printf("  %-8s %-9s %-42s %4.0f Mbit/s %6.1f fps  %5.1f ms of CPU a frame (x%.2f)  SSIM %.4f (%+.4f)  "
                        "PSNR %.2f dB  %.1f MB\n",
                        cases[i].name, cases[i].presetName, *cases[i].options ? cases[i].options : "-",
                        cases[i].bitRate / 1e6, r.speed.fps, r.speed.cpuPerFrame,
                        now.speed.cpuPerFrame > 0 ? r.speed.cpuPerFrame / now.speed.cpuPerFrame : 0.0, r.ssim,
                        now.ssim > 0 ? r.ssim - now.ssim : 0.0, r.psnr, r.megabytes);
            if (r.exportSsim > 0)
                std::printf("           its 1920x1080 export: SSIM %.4f (%+.4f)\n", r.exportSsim,
                            now.exportSsim > 0 ? r.exportSsim - now.exportSsim : 0.0);
        }
    }
    return (status != 0 || failed) ? 1 : 0;
}
