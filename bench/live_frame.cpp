// The live composed frame (the 2560 × 1600 screen zoomed by 1.5 as a rounded card with a shadow
// on the gradient, 1920 × 1080 out) on two cores, in the movie writer's NV12 and in BGRA, against
// the ffmpeg graph that does the same work per frame, written as lean as ffmpeg allows, in the
// same run on the same two cores.
//
// Both sides make what depends only on the look once: the screen picture is decoded once and
// looped, the backdrop with the card's shadow on it is flattened once (by our renderer, into
// "under.png"), and so is the card's rounded mask ("mask.png"). Per frame, ffmpeg then crops
// the screen, scales it bilinearly to the card, gives it the mask as alpha and lays it over
// the backdrop in the output's pixel format. The command, with this process's binding to two
// cores inherited (as `taskset -c 0,1` would bind it), for BGRA:
//
//   ffmpeg -i screen.png -i under.png -i mask.png -filter_complex_threads 2 -filter_complex
//     "[0:v]format=bgra,loop=-1:1:0,crop=CW:CH:CX:CY,scale=RW:RH:flags=bilinear[s];
//      [2:v]format=gray,loop=-1:1:0[m];[s][m]alphamerge[card];
//      [1:v]format=bgra,loop=-1:1:0[bg];[bg][card]overlay=RX:RY:format=rgb"
//     -frames:v N -f null -
//
// and for NV12 the card scaled straight into yuva420p, the backdrop converted to yuv420p once,
// overlay=…:format=yuv420 and a last format=nv12. The screen is read in BGRA every frame, as
// ours reads it: a live screen is a new BGRA picture each frame. (Scaling packed BGRA is
// ffmpeg's slow road; converting each frame to planar gbrap first measured slower still here.)
// A second pair of runs lets ffmpeg convert the still screen once, before the loop, into the
// planar format it scales fastest (gbrap for BGRA, yuv420p for NV12): work ours does per frame,
// so those ratios flatter ffmpeg and are printed apart. ffmpeg's time per frame is the difference of
// a 300- and a 30-frame run over 270, so its start-up and its one-time work don't count; ours is
// the mean over 300 frames after a warm-up. Each side is measured three times, interleaved,
// and the median kept; the machine's load is printed beside the figures.
#include "BenchCores.h"
#include "BenchFfmpeg.h"
#include "BenchLiveScene.h"
#include "BenchMain.h"
#include "platform/image/ImageFile.h"
#include "platform/image/PixelBufferPool.h"

#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace kestrine;
using namespace kestrine::platform::image;

namespace {

constexpr int kOutW = 1920, kOutH = 1080;
constexpr int kRounds = 3;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

QImage bgraImage(const PixelBuffer& b)
{
    return QImage(b.data(), b.width(), b.height(), int(b.bytesPerRow()), QImage::Format_ARGB32_Premultiplied).copy();
}

// The peer's inputs and where its card goes (whole pixels, top-left origin).
struct PeerInputs {
    QString screen, under, mask;
    QRect crop, card;
};

PeerInputs makeInputs(const bench::LiveScene& scene, const FrameRenderer& renderer, const std::optional<Bitmap>& backdrop)
{
    PeerInputs in;
    in.screen = folder().filePath("screen.png");
    in.under = folder().filePath("under.png");
    in.mask = folder().filePath("mask.png");
    bgraImage(*scene.screenFrame).save(in.screen);

    // Our frame with a transparent screen is the backdrop with the shadow on it.
    const auto clear = PixelBuffer::create(PixelFormat::BGRA, scene.screenFrame->width(), scene.screenFrame->height());
    clear->fill(0, 0, 0, 0);
    const auto out = PixelBuffer::create(PixelFormat::BGRA, kOutW, kOutH);
    renderer.renderZoomed(clear, scene.crop, std::nullopt, backdrop, std::nullopt, CardStyle::standard(), true, *out);
    bgraImage(*out).save(in.under);

    // A white screen on black without a shadow is the card's mask; its bounds are the card.
    const auto white = PixelBuffer::create(PixelFormat::BGRA, scene.screenFrame->width(), scene.screenFrame->height());
    white->fill(255, 255, 255, 255);
    const Bitmap black(kOutW, kOutH, [] {
        std::vector<std::uint8_t> p(std::size_t(kOutW) * kOutH * 4, 0);
        for (std::size_t i = 3; i < p.size(); i += 4)
            p[i] = 255;
        return p;
    }());
    CardStyle flat = CardStyle::standard();
    flat.shadow = 0;
    renderer.renderZoomed(white, scene.crop, std::nullopt, black, std::nullopt, flat, true, *out);
    const QImage mask = bgraImage(*out).convertToFormat(QImage::Format_Grayscale8);
    QRect card;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            if (mask.constScanLine(y)[x] != 0)
                card |= QRect(x, y, 1, 1);
    in.card = card;
    mask.copy(card).save(in.mask);

    const double sw = scene.screenFrame->width(), sh = scene.screenFrame->height();
    in.crop = QRect(int(std::lround(scene.crop.x() * sw)), int(std::lround(scene.crop.y() * sh)),
                    int(std::lround(scene.crop.width() * sw)), int(std::lround(scene.crop.height() * sh)));
    return in;
}

// How the peer reads the screen: in BGRA every frame (the same work as ours), or converted
// once, before the loop, into the planar format ffmpeg scales fastest.
enum class Screen { everyFrame, convertedOnce };

QStringList peerCommand(const PeerInputs& in, PixelFormat format, Screen screen, int frames)
{
    const QString crop = QString("crop=%1:%2:%3:%4").arg(in.crop.width()).arg(in.crop.height()).arg(in.crop.x()).arg(in.crop.y());
    const QString scale = QString("scale=%1:%2:flags=bilinear").arg(in.card.width()).arg(in.card.height());
    const QString at = QString("%1:%2").arg(in.card.x()).arg(in.card.y());
    const bool nv12 = format == PixelFormat::NV12;
    const QString graph = screen == Screen::convertedOnce
        ? (nv12 ? QString("[0:v]format=yuv420p,loop=-1:1:0,%1,%2,format=yuva420p[s];"
                          "[2:v]format=gray,loop=-1:1:0[m];[s][m]alphamerge[card];"
                          "[1:v]format=yuv420p,loop=-1:1:0[bg];[bg][card]overlay=%3:format=yuv420,format=nv12")
                : QString("[0:v]format=gbrap,loop=-1:1:0,%1,%2,format=gbrap[s];"
                          "[2:v]format=gray,loop=-1:1:0[m];[s][m]alphamerge[card];"
                          "[1:v]format=gbrp,loop=-1:1:0[bg];[bg][card]overlay=%3:format=gbrp,format=bgra"))
              .arg(crop, scale, at)
        : nv12
        ? QString("[0:v]format=bgra,loop=-1:1:0,%1,%2,format=yuva420p[s];"
                  "[2:v]format=gray,loop=-1:1:0[m];[s][m]alphamerge[card];"
                  "[1:v]format=yuv420p,loop=-1:1:0[bg];[bg][card]overlay=%3:format=yuv420,format=nv12")
              .arg(crop, scale, at)
        : QString("[0:v]format=bgra,loop=-1:1:0,%1,%2[s];"
                  "[2:v]format=gray,loop=-1:1:0[m];[s][m]alphamerge[card];"
                  "[1:v]format=bgra,loop=-1:1:0[bg];[bg][card]overlay=%3:format=rgb")
              .arg(crop, scale, at);
    return {"-i", in.screen, "-i", in.under, "-i", in.mask, "-filter_complex_threads", "2", "-filter_complex", graph,
            "-frames:v", QString::number(frames), "-f", "null", "-"};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Result {
    double oursMs = 0, peerMs = 0, load = 0;
};
Result results[2][2]; // [NV12, BGRA][screen every frame, converted once]

void compare(benchmark::State& state, PixelFormat format, Screen screen)
{
    const bench::LiveScene scene;
    const FrameRenderer renderer(RenderContext::Options{2, 0});
    const auto backdrop = renderer.makeBackground(BackgroundKind::gradient(1), QSizeF(kOutW, kOutH), std::nullopt);
    const PeerInputs inputs = makeInputs(scene, renderer, backdrop);
    PixelBufferPool pool(format, kOutW, kOutH);
    auto draw = [&] {
        const auto out = pool.take();
        renderer.renderZoomed(scene.screenFrame, scene.crop, std::nullopt, backdrop, std::nullopt, CardStyle::standard(),
                              true, *out);
        benchmark::DoNotOptimize(out->data());
    };
    std::vector<double> ours, peer;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const bench::ProcessCost shortRun = bench::measureFfmpeg(peerCommand(inputs, format, screen, 30));
            const bench::ProcessCost longRun = bench::measureFfmpeg(peerCommand(inputs, format, screen, 300));
            if (!shortRun.ok || !longRun.ok) {
                state.SkipWithError("ffmpeg failed");
                return;
            }
            peer.push_back((longRun.seconds - shortRun.seconds) * 1000 / 270);
            for (int i = 0; i < 5; ++i)
                draw();
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < 300; ++i)
                draw();
            ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 300);
        }
    }
    if (const char* dir = std::getenv("KESTRINE_BENCH_PICTURES"); dir && screen == Screen::everyFrame) {
        // Both sides' frames, to see that they draw the same picture.
        const QString name = QString::fromLocal8Bit(dir) + (format == PixelFormat::NV12 ? "/live-nv12-" : "/live-bgra-");
        const auto out = pool.take();
        renderer.renderZoomed(scene.screenFrame, scene.crop, std::nullopt, backdrop, std::nullopt, CardStyle::standard(),
                              true, *out);
        ImageFile::writePNG(std::shared_ptr<const PixelBuffer>(out), name + "ours.png");
        QStringList args = peerCommand(inputs, format, screen, 1);
        args.resize(args.size() - 3);
        bench::runFfmpeg(args + QStringList{name + "ffmpeg.png"});
    }
    Result& r = results[format == PixelFormat::NV12 ? 0 : 1][screen == Screen::everyFrame ? 0 : 1];
    r = {median(ours), median(peer), bench::loadAverage()};
    state.counters["ours_ms_per_frame"] = r.oursMs;
    state.counters["ffmpeg_ms_per_frame"] = r.peerMs;
    state.counters["ratio"] = r.peerMs / std::max(r.oursMs, 1e-9);
    state.counters["load"] = r.load;
}

void BM_LiveFrameAgainstFfmpegNV12(benchmark::State& state) { compare(state, PixelFormat::NV12, Screen::everyFrame); }
void BM_LiveFrameAgainstFfmpegBGRA(benchmark::State& state) { compare(state, PixelFormat::BGRA, Screen::everyFrame); }
void BM_LiveFrameAgainstFfmpegConvertingTheStillScreenOnceNV12(benchmark::State& state)
{
    compare(state, PixelFormat::NV12, Screen::convertedOnce);
}
void BM_LiveFrameAgainstFfmpegConvertingTheStillScreenOnceBGRA(benchmark::State& state)
{
    compare(state, PixelFormat::BGRA, Screen::convertedOnce);
}
BENCHMARK(BM_LiveFrameAgainstFfmpegNV12)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LiveFrameAgainstFfmpegBGRA)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LiveFrameAgainstFfmpegConvertingTheStillScreenOnceNV12)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LiveFrameAgainstFfmpegConvertingTheStillScreenOnceBGRA)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Two cores, for this process and the ffmpeg processes it starts.
    const bool bound = kestrine::bench::bindToCores(2);
    benchmark::Initialize(&argc, argv);
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    const char* names[2] = {"NV12", "BGRA"};
    const char* peers[2] = {"lean ffmpeg graph, screen read every frame (the same work)",
                            "ffmpeg converting the still screen once (less work than ours)"};
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 2; ++i) {
            const Result& r = results[i][k];
            if (r.oursMs > 0 && r.peerMs > 0)
                std::printf("live frame 1920x1080 %s, %s: ours %.2f ms, %s %.2f ms a frame, ratio %.2f (load average %.1f)\n",
                            names[i], bound ? "2 cores" : "unbound", r.oursMs, peers[k], r.peerMs, r.peerMs / r.oursMs, r.load);
        }
    return status;
}
