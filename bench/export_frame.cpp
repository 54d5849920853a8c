// One export frame's own work on one thread, without the encoder: a decoded 1080p picture made
// readable and drawn as the export's card (at 80 % over a flattened gradient) into the encoder's
// NV12. Decoded frames read as NV12 against the same frames turned into BGRA by the scaler
// first, in the same run. The peer of the whole export is export.cpp.
#include "BenchFfmpeg.h"
#include "BenchMain.h"
#include "platform/image/Filter.h"
#include "platform/image/PixelBufferPool.h"
#include "platform/image/RenderContext.h"
#include "platform/media/Asset.h"
#include "platform/media/detail/FrameCursor.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kestrine::platform;
using namespace kestrine::platform::media;

namespace {

constexpr int width = 1920, height = 1080, frames = 60;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

std::shared_ptr<const FileAsset> take()
{
    static const auto file = [] {
        const QString p = folder().filePath("take.mov");
        kestrine::bench::runFfmpeg({ "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30", "-t", "2", "-c:v", "libx264", "-preset",
            "veryfast", "-pix_fmt", "yuv420p", p });
        return std::dynamic_pointer_cast<const FileAsset>(Asset::make(p));
    }();
    return file;
}

void drawCards(benchmark::State& state, bool yuv)
{
    const auto file = take();
    const Track track = file->tracks(MediaType::video).at(0);
    const image::RenderContext context({ .threads = 1, .tileSize = 0 });
    const QRectF whole(0, 0, width, height);
    const image::Bitmap background = context.createBitmap(
        image::Filter::linearGradient(QPointF(0, 0), { 0.36, 0.2, 0.85, 1 }, QPointF(width, height), { 0.85, 0.35, 0.8, 1 }).cropped(whole),
        whole);
    image::PixelBufferPool out(image::PixelFormat::NV12, width, height);
    for (auto _ : state) {
        state.PauseTiming();
        // Decoded ahead, as the export's decoding thread does; the timing is the worker's part.
        detail::FrameCursor cursor(file, track, 0, yuv);
        std::vector<std::shared_ptr<detail::SourceFrame>> decoded;
        for (int f = 0; f < frames; ++f)
            decoded.push_back(cursor.frameAt(MediaTime(f, 30)));
        state.ResumeTiming();
        for (const auto& frame : decoded) {
            const double s = 0.8;
            const image::Image card = image::Image::fromPixelBuffer(frame->picture())
                                          .transformed(QTransform::fromScale(s, s)
                                              * QTransform::fromTranslate(width * (1 - s) / 2, height * (1 - s) / 2));
            auto buffer = out.take();
            context.render(card.composited(image::Image::fromBitmap(background)).cropped(whole), *buffer);
            benchmark::DoNotOptimize(buffer->data());
        }
    }
    state.counters["ms_per_frame"] = benchmark::Counter(double(frames) * double(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ExportCardFrameReadAsNV12(benchmark::State& state) { drawCards(state, true); }
void BM_ExportCardFrameThroughBGRA(benchmark::State& state) { drawCards(state, false); }
BENCHMARK(BM_ExportCardFrameReadAsNV12)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportCardFrameThroughBGRA)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

KESTRINE_BENCHMARK_MAIN();
