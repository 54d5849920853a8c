// Writing 1080p30 H.264 and decoding it back to BGRA, on two cores, against the ffmpeg command
// line doing the same work on the same machine in the same run. The writing is a live
// recording's: the encoder on one thread, the other core left to the capture; the ffmpeg
// command's encoder is held to one thread as well. The live take draws its frames in NV12, so
// the writer's main case takes NV12 (and the peer reads raw NV12); writing from BGRA, which
// converts on the encoder's thread, is measured beside it against the peer reading raw BGRA:
//
//   ffmpeg -f rawvideo -pix_fmt nv12 -s 1920x1080 -r 30 -stream_loop 4 -i frames.nv12
//     -c:v libx264 -threads 1 -preset veryfast -bf 0 -b:v 14M -g 60 -pix_fmt yuv420p
//     -movflags frag_keyframe+empty_moov+default_base_moof theirs.mov
#include "BenchCores.h"
#include "BenchMain.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/RenderContext.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace kestrine::platform;
using namespace kestrine::platform::media;

namespace {

constexpr int width = 1920, height = 1080, fps = 30, distinct = 30, frames = 150;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Frames that change from one to the next: moving bars over a gradient.
const std::vector<std::shared_ptr<image::PixelBuffer>>& sourceFrames()
{
    static const auto made = [] {
        std::vector<std::shared_ptr<image::PixelBuffer>> out;
        for (int f = 0; f < distinct; ++f) {
            auto b = image::PixelBuffer::create(image::PixelFormat::BGRA, width, height);
            for (int y = 0; y < height; ++y) {
                std::uint8_t* row = b->mutableData() + std::size_t(y) * b->bytesPerRow();
                for (int x = 0; x < width; ++x) {
                    const bool bar = ((x + f * 16) / 120) % 2;
                    row[x * 4 + 0] = std::uint8_t(bar ? 200 : x * 255 / width);
                    row[x * 4 + 1] = std::uint8_t(y * 255 / height);
                    row[x * 4 + 2] = std::uint8_t(bar ? 40 : (x + y + f * 8) & 255);
                    row[x * 4 + 3] = 255;
                }
            }
            out.push_back(b);
        }
        return out;
    }();
    return made;
}

// The same frames drawn into NV12 (BT.709), as the live take's compositor draws them.
const std::vector<std::shared_ptr<image::PixelBuffer>>& sourceFramesNV12()
{
    static const auto made = [] {
        const image::RenderContext context;
        std::vector<std::shared_ptr<image::PixelBuffer>> out;
        for (const auto& bgra : sourceFrames()) {
            auto b = image::PixelBuffer::create(image::PixelFormat::NV12, width, height);
            b->setMatrix(image::YCbCrMatrix::Bt709);
            context.render(image::Image::fromPixelBuffer(bgra), *b);
            out.push_back(b);
        }
        return out;
    }();
    return made;
}

QString ourMovie() { return folder().filePath("ours.mov"); }

double writeOurs(const std::vector<std::shared_ptr<image::PixelBuffer>>& source)
{
    QFile::remove(ourMovie());
    AssetWriter writer(ourMovie(), FileType::quickTimeMovie);
    writer.setMovieFragmentInterval(MediaTime(5, 1), MediaTime(1, 1));
    VideoSettings vs;
    vs.width = width;
    vs.height = height;
    vs.expectedFrameRate = fps;
    vs.averageBitRate = 14'000'000;
    vs.bt709 = true;
    auto& video = writer.addVideoInput(vs);
    video.setExpectsMediaDataInRealTime(true);
    QElapsedTimer clock;
    clock.start();
    if (!writer.startWriting())
        return 0;
    writer.startSession(MediaTime::zero());
    for (int f = 0; f < frames; ++f) {
        video.waitUntilReady();
        video.append(source[f % distinct], MediaTime(f, fps));
    }
    writer.finishWriting();
    return frames / (clock.nsecsElapsed() / 1e9);
}

double runFfmpeg(const QStringList& args)
{
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start("ffmpeg", QStringList { "-v", "error", "-nostdin", "-y" } + args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return 0;
    return frames / (clock.nsecsElapsed() / 1e9);
}

// The frames as a raw file of their format, rows packed.
QString rawFrames(image::PixelFormat format)
{
    const bool nv12 = format == image::PixelFormat::NV12;
    const QString p = folder().filePath(nv12 ? "frames.nv12" : "frames.bgra");
    if (QFile::exists(p))
        return p;
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    for (const auto& b : nv12 ? sourceFramesNV12() : sourceFrames())
        for (int plane = 0; plane < b->planeCount(); ++plane)
            for (int y = 0; y < b->planeHeight(plane); ++y)
                f.write(reinterpret_cast<const char*>(b->data(plane) + std::size_t(y) * b->bytesPerRow(plane)),
                    nv12 ? width : width * 4);
    return p;
}

double writeFfmpeg(image::PixelFormat format)
{
    const bool nv12 = format == image::PixelFormat::NV12;
    return runFfmpeg({ "-f", "rawvideo", "-pix_fmt", nv12 ? "nv12" : "bgra", "-s", "1920x1080", "-r", "30", "-stream_loop", "4",
        "-i", rawFrames(format),
        "-c:v", "libx264", "-threads", "1", "-preset", "veryfast", "-bf", "0", "-b:v", "14M", "-g", "60",
        "-pix_fmt", "yuv420p", "-movflags", "frag_keyframe+empty_moov+default_base_moof", folder().filePath("theirs.mov") });
}

double decodeOurs()
{
    auto asset = Asset::make(ourMovie());
    QElapsedTimer clock;
    clock.start();
    AssetReader reader(asset);
    auto& out = reader.addVideoOutput(asset->tracks(MediaType::video).at(0));
    reader.startReading();
    int n = 0;
    while (auto f = out.copyNext())
        ++n;
    return n / (clock.nsecsElapsed() / 1e9);
}

double decodeFfmpeg() { return runFfmpeg({ "-i", ourMovie(), "-pix_fmt", "bgra", "-f", "null", "-" }); }

struct Result {
    double ours = 0, theirs = 0;
};
Result writing, writingBGRA, decoding;

// One side of a writing comparison: ours from frames of `format`, or ffmpeg from them as a raw file.
void write(benchmark::State& state, image::PixelFormat format, bool ffmpeg, double& fps)
{
    const bool nv12 = format == image::PixelFormat::NV12;
    const auto& frames = nv12 ? sourceFramesNV12() : sourceFrames();
    if (ffmpeg)
        rawFrames(format);
    for (auto _ : state)
        fps = ffmpeg ? writeFfmpeg(format) : writeOurs(frames);
    state.counters["fps"] = fps;
}

void BM_Write1080pH264FromNV12(benchmark::State& state) { write(state, image::PixelFormat::NV12, false, writing.ours); }
void BM_FfmpegWrite1080pH264FromNV12(benchmark::State& state) { write(state, image::PixelFormat::NV12, true, writing.theirs); }
void BM_Write1080pH264ConvertingBGRA(benchmark::State& state) { write(state, image::PixelFormat::BGRA, false, writingBGRA.ours); }
void BM_FfmpegWrite1080pH264ConvertingBGRA(benchmark::State& state)
{
    write(state, image::PixelFormat::BGRA, true, writingBGRA.theirs);
}

void BM_Decode1080pH264ToBGRA(benchmark::State& state)
{
    if (!QFile::exists(ourMovie()))
        writeOurs(sourceFramesNV12());
    for (auto _ : state)
        decoding.ours = decodeOurs();
    state.counters["fps"] = decoding.ours;
}

void BM_FfmpegDecode1080pH264ToBGRA(benchmark::State& state)
{
    if (!QFile::exists(ourMovie()))
        writeOurs(sourceFramesNV12());
    for (auto _ : state)
        decoding.theirs = decodeFfmpeg();
    state.counters["fps"] = decoding.theirs;
}

BENCHMARK(BM_Write1080pH264FromNV12)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FfmpegWrite1080pH264FromNV12)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Write1080pH264ConvertingBGRA)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FfmpegWrite1080pH264ConvertingBGRA)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Decode1080pH264ToBGRA)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FfmpegDecode1080pH264ToBGRA)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Two cores, for this process and the ffmpeg processes it starts.
    kestrine::bench::bindToCores(2);

    benchmark::Initialize(&argc, argv);
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    std::printf("load average %.1f\n", kestrine::bench::loadAverage());
    if (writing.ours > 0 && writing.theirs > 0)
        std::printf("write 1080p30 H.264 from NV12, 2 cores, encoder on one thread: ours %.1f fps, ffmpeg %.1f fps, ratio %.2f (real time needs 30 fps)\n",
            writing.ours, writing.theirs, writing.ours / writing.theirs);
    if (writingBGRA.ours > 0 && writingBGRA.theirs > 0)
        std::printf("write 1080p30 H.264 converting BGRA, 2 cores, encoder on one thread: ours %.1f fps, ffmpeg %.1f fps, ratio %.2f\n",
            writingBGRA.ours, writingBGRA.theirs, writingBGRA.ours / writingBGRA.theirs);
    if (decoding.ours > 0 && decoding.theirs > 0)
        std::printf("decode 1080p H.264 to BGRA, 2 cores: ours %.1f fps, ffmpeg %.1f fps, ratio %.2f\n", decoding.ours,
            decoding.theirs, decoding.ours / decoding.theirs);
    return status;
}
