// Animated GIF export speed: quantising and writing 640 × 360 frames, in frames per second,
// for each dithering, against the ffmpeg command line doing the same (a palette per frame).
#include "BenchMain.h"
#include "platform/image/ColorQuantizer.h"
#include "platform/image/GifWriter.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

using kestrine::platform::image::Bitmap;
using kestrine::platform::image::ColorQuantizer;
using kestrine::platform::image::GifWriter;
using Dither = ColorQuantizer::Dither;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrames = 30;

// Something like a composed screen recording: a gradient backdrop, a light card with lines
// of "text", and a coloured panel and a pointer-sized dot that move from frame to frame.
Bitmap makeFrame(int n)
{
    // Four bytes a pixel in the order red, green, blue, alpha, with no gap between rows: 640 × 360
    // × 4 = 921,600 bytes.
    std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
    // The panel's left edge stays within 300 to 419, so its last column is at most 558, inside the
    // card that ends before 576.
    const int panelX = 300 + (n * 7) % 120;
    const int dotX = 120 + n * 13 % 400, dotY = 90 + n * 5 % 180;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = pixels.data() + (std::size_t(y) * kWidth + x) * 4;
            const double fx = double(x) / kWidth, fy = double(y) / kHeight;
            // Each channel stays within a byte here (red from 40 to 160, for instance), as do the
            // sine and cosine colours below, so the casts at the end cut nothing off.
            int r = int(40 + 120 * fx), g = int(50 + 90 * fy), b = int(200 - 80 * fx * fy);
            if (x > 64 && x < 576 && y > 40 && y < 320) {
                r = g = b = 246;
                // Adding n shifts the pattern of marks with each frame, so neighbouring frames
                // differ in the text as well as in the panel and dot.
                if ((y - 60) % 18 < 9 && (x * 31 + y * 7 + n) % 13 < 8 && x < 520) {
                    r = 32; g = 34; b = 40;
                }
                // Tested after the text, so the panel covers the marks beneath it.
                if (x > panelX && x < panelX + 140 && y > 170 && y < 290) {
                    r = int(180 + 60 * std::sin((x + n) * 0.05));
                    g = int(90 + 40 * std::cos(y * 0.04));
                    b = int(120 + 50 * std::sin((x + y) * 0.03));
                }
            }
            // Outside the card's test and last of all, so the dot lies over whatever is there. The
            // squared distance below 100 gives a radius just under 10 pixels.
            if ((x - dotX) * (x - dotX) + (y - dotY) * (y - dotY) < 100) {
                r = 250; g = 200; b = 40;
            }
            p[0] = std::uint8_t(r);
            p[1] = std::uint8_t(g);
            p[2] = std::uint8_t(b);
            p[3] = 255;
        }
    return Bitmap(kWidth, kHeight, std::move(pixels));
}

const std::vector<Bitmap>& frames()
{
    // Built on the first call and kept until the program ends, so the quantiser, the writer and
    // ffmpeg all get the same pictures.
    static const std::vector<Bitmap> all = [] {
        std::vector<Bitmap> v;
        for (int n = 0; n < kFrames; ++n)
            v.push_back(makeFrame(n));
        return v;
    }();
    return all;
}

// Filled by the two writing benchmarks and read by main after the run. A benchmark function may be
// called several times while its iteration count is sought; assigning by key keeps the last call's
// figure.
std::map<std::string, double>& framesPerSecond()
{
    static std::map<std::string, double> results;
    return results;
}

const char* ditherName(int dither)
{
    switch (Dither(dither)) {
    case Dither::none: return "none";
    case Dither::ordered: return "ordered";
    case Dither::floydSteinberg: return "floydSteinberg";
    }
    return "?";
}

void BM_Quantize(benchmark::State& state)
{
    const Dither dither = Dither(state.range(0));
    ColorQuantizer quantizer;
    std::size_t n = 0;
    for (auto _ : state) {
        // Goes round the frames, so the iteration after frame 29 takes frame 0 again.
        quantizer.quantize(frames()[n++ % kFrames], dither);
        benchmark::DoNotOptimize(quantizer.indices());
    }
    state.SetLabel(ditherName(int(dither)));
    // One iteration is one frame, so iterations divided by the measured time is frames per second.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Quantize)->Arg(int(Dither::none))->Arg(int(Dither::ordered))->Arg(int(Dither::floydSteinberg))
    ->Unit(benchmark::kMillisecond);

void BM_WriteGif(benchmark::State& state)
{
    const Dither dither = Dither(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.gif"));
    GifWriter writer;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        writer.open(path, kWidth, kHeight, 0, dither);
        // Fifteen frames a second, the same rate that ffmpeg is given below.
        for (const Bitmap& frame : frames())
            writer.addFrame(frame, 1.0 / 15);
        writer.finish();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // An iteration writes the whole animation, hence the factor of 30: 4 iterations in 2 seconds
    // make 60 frames a second.
    const double fps = kFrames * double(state.iterations()) / seconds;
    state.SetLabel(ditherName(int(dither)));
    state.counters["fps"] = fps;
    state.counters["KiB"] = double(QFile(path).size()) / 1024;
    framesPerSecond()[std::string("ours ") + ditherName(int(dither))] = fps;
}
BENCHMARK(BM_WriteGif)->Arg(int(Dither::none))->Arg(int(Dither::ordered))->Arg(int(Dither::floydSteinberg))
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: ffmpeg with a palette made for each frame and error-diffusion dithering.
void BM_FfmpegReference(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("frames.rgba"));
    {
        // The inner block closes the file, which writes out what is still buffered before ffmpeg
        // reads it.
        QFile file(raw);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the raw frames");
            return;
        }
        // Raw video carries no row length, so ffmpeg takes the rows as packed: this needs
        // bytesPerRow to be 640 × 4 = 2,560.
        for (const Bitmap& frame : frames())
            file.write(reinterpret_cast<const char*>(frame.data()), qint64(frame.bytesPerRow()) * frame.height());
    }
    // Raw video has no header, so format, size and rate must come before the input. The stream is
    // split because one copy makes the palettes and the other is drawn with them; -y lets later
    // iterations overwrite the GIF.
    const QStringList arguments = {
        "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", QStringLiteral("%1x%2").arg(kWidth).arg(kHeight),
        "-r", "15", "-i", raw, "-filter_complex",
        "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1",
        "-threads", "1", "-y", dir.filePath(QStringLiteral("ffmpeg.gif"))};
    double seconds = 0;
    for (auto _ : state) {
        // Starting the process counts towards the time, as it would for a user of the command
        // line.
        const auto start = std::chrono::steady_clock::now();
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
        // The wait fails if ffmpeg cannot start or takes over two minutes. Returning here leaves
        // no "ffmpeg" entry, so main prints no comparison.
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
            state.SkipWithError("ffmpeg is missing or failed");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double fps = kFrames * double(state.iterations()) / seconds;
    state.counters["fps"] = fps;
    state.counters["KiB"] = double(QFile(dir.filePath(QStringLiteral("ffmpeg.gif"))).size()) / 1024;
    framesPerSecond()["ffmpeg"] = fps;
}
BENCHMARK(BM_FfmpegReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argv, so what is left for the next check is unknown.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    const auto& results = framesPerSecond();
    // Missing when the reference failed or was filtered out on the command line; the writer's own
    // figures are still printed then.
    const auto reference = results.find("ffmpeg");
    for (const auto& [name, fps] : results) {
        if (name == "ffmpeg")
            continue;
        std::printf("GIF writing, %s: %.0f frames/s", name.c_str(), fps);
        if (reference != results.end() && reference->second > 0)
            std::printf(" (%.1f× the ffmpeg command line's %.0f frames/s)", fps / reference->second, reference->second);
        std::printf("\n");
    }
    return status;
}
