// The picture layer's hot paths: a big blur, the composed frame of a recording (a 2560 × 1600
// screen as a rounded card with a shadow on a backdrop, 1920 × 1080 out) at 1, 2 and all
// threads, and allocation counts while rendering. The live frame's comparison with ffmpeg is
// live_frame.cpp.
#include "BenchMain.h"
#include "core/render/FrameRenderer.h"
#include "core/render/Geometry.h"
#include "platform/image/Filter.h"
#include "platform/image/ImageFile.h"
#include "platform/image/PixelBufferPool.h"
#include "platform/image/RenderContext.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

using namespace kestrine;
using namespace kestrine::platform::image;

// Every allocation of the program is counted, so a benchmark can report those of one call.
static std::atomic<long> gAllocations{0};
void* operator new(std::size_t n)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kOutW = 1920, kOutH = 1080;
constexpr int kScreenW = 2560, kScreenH = 1600;

// A screen-like picture: text-sized stripes and blocks of colour.
std::shared_ptr<PixelBuffer> screenPicture()
{
    auto b = PixelBuffer::create(PixelFormat::BGRA, kScreenW, kScreenH);
    for (int y = 0; y < kScreenH; ++y) {
        std::uint8_t* row = b->mutableData() + b->bytesPerRow() * std::size_t(y);
        for (int x = 0; x < kScreenW; ++x) {
            const bool ink = (y / 3) % 7 == 0 && (x / 5) % 3 != 0;
            row[x * 4 + 0] = ink ? 30 : std::uint8_t(200 + (x >> 6) % 50);
            row[x * 4 + 1] = ink ? 30 : std::uint8_t(180 + (y >> 6) % 60);
            row[x * 4 + 2] = ink ? 30 : 240;
            row[x * 4 + 3] = 255;
        }
    }
    return b;
}

RenderContext contextFor(int threads) { return RenderContext({.threads = threads, .tileSize = 0}); }

int threadsArg(const benchmark::State& state)
{
    return state.range(0) > 0 ? int(state.range(0)) : 0;
}

// What one recording keeps for every frame: the backdrop and the card's shadow, each made once.
struct Look {
    QRectF card;
    double radius;
    Bitmap backdrop;
    Bitmap shadow;   // the blurred rounded rectangle, flattened
    QPointF shadowAt; // where the shadow bitmap's bottom-left corner goes
};

Look makeLook(const FrameRenderer& renderer)
{
    Look look;
    look.card = Geometry::backdropCard(QSizeF(kScreenW, kScreenH), QSizeF(kOutW, kOutH), 0.07);
    const double s = std::min(look.card.width(), look.card.height());
    look.radius = 0.025 * s;
    const double sigma = 0.03 * s;
    look.backdrop = *renderer.makeBackdrop(std::nullopt, QSizeF(kOutW, kOutH));
    const Image shadow = Filter::gaussianBlur(
        Filter::roundedRectangle(look.card.translated(0, -0.4 * sigma), look.radius, Color{0, 0, 0, 0.6}), sigma);
    const QRectF area = shadow.extent().intersected(QRectF(0, 0, kOutW, kOutH));
    look.shadow = renderer.context().createBitmap(shadow, area);
    look.shadowAt = area.topLeft();
    return look;
}

// The composed frame as the recorder builds it for each output frame.
Image composedFrame(const Look& look, const std::shared_ptr<const PixelBuffer>& screen)
{
    const QRectF whole(0, 0, kOutW, kOutH);
    const QRectF& R = look.card;
    const Image background = FrameRenderer::filling(Image::fromBitmap(look.backdrop), whole);
    const Image shadow = Image::fromBitmap(look.shadow).translated(look.shadowAt.x(), look.shadowAt.y());
    const Image content = Image::fromPixelBuffer(screen)
                              .transformed(QTransform::fromScale(R.width() / kScreenW, R.height() / kScreenH)
                                           * QTransform::fromTranslate(R.x(), R.y()))
                              .cropped(R);
    const Image masked =
        Filter::blendWithAlphaMask(content, Image(), Filter::roundedRectangle(R, look.radius, Color{1, 1, 1, 1}));
    return masked.composited(shadow.composited(background)).cropped(whole);
}

void BM_GaussianBlurSigma28(benchmark::State& state)
{
    const RenderContext context = contextFor(threadsArg(state));
    const Image frame = Image::fromPixelBuffer(screenPicture())
                            .transformed(QTransform::fromScale(0.75, 0.675))
                            .cropped(QRectF(0, 0, kOutW, kOutH));
    const Bitmap flat = context.createBitmap(frame, QRectF(0, 0, kOutW, kOutH));
    const Image blurred = Filter::gaussianBlur(Image::fromBitmap(flat).clampedToExtent(), 28).cropped(QRectF(0, 0, kOutW, kOutH));
    PixelBufferPool pool(PixelFormat::BGRA, kOutW, kOutH);
    for (auto _ : state) {
        auto out = pool.take();
        context.render(blurred, *out);
        benchmark::DoNotOptimize(out->data());
    }
}
BENCHMARK(BM_GaussianBlurSigma28)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ComposedFrame(benchmark::State& state)
{
    const FrameRenderer renderer;
    const Look look = makeLook(renderer);
    const RenderContext context = contextFor(threadsArg(state));
    const std::shared_ptr<const PixelBuffer> screen = screenPicture();
    PixelBufferPool pool(PixelFormat::BGRA, kOutW, kOutH);
    // Warm up the pool, the threads and their scratch memory.
    for (int i = 0; i < 3; ++i) {
        auto out = pool.take();
        context.render(composedFrame(look, screen), *out);
    }
    long renderAllocations = 0, graphAllocations = 0;
    for (auto _ : state) {
        const long a0 = gAllocations.load();
        const Image frame = composedFrame(look, screen);
        auto out = pool.take();
        const long a1 = gAllocations.load();
        context.render(frame, *out);
        renderAllocations += gAllocations.load() - a1;
        graphAllocations += a1 - a0;
        benchmark::DoNotOptimize(out->data());
    }
    state.counters["allocs_render"] = double(renderAllocations) / double(state.iterations());
    state.counters["allocs_graph"] = double(graphAllocations) / double(state.iterations());
    if (const char* dir = std::getenv("KESTRINE_BENCH_PICTURES")) {
        auto out = pool.take();
        context.render(composedFrame(look, screen), *out);
        ImageFile::writePNG(std::shared_ptr<const PixelBuffer>(out), QString::fromLocal8Bit(dir) + "/composed-frame.png");
    }
}
BENCHMARK(BM_ComposedFrame)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading a screen frame and writing it out unchanged: the cost of the pixel conversions alone.
void BM_CopyScreen(benchmark::State& state)
{
    const RenderContext context = contextFor(threadsArg(state));
    const Image screen = Image::fromPixelBuffer(screenPicture());
    PixelBufferPool pool(PixelFormat::BGRA, kScreenW, kScreenH);
    for (auto _ : state) {
        auto out = pool.take();
        context.render(screen, *out);
        benchmark::DoNotOptimize(out->data());
    }
}
BENCHMARK(BM_CopyScreen)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Making the look once: the backdrop gradient and the card's blurred shadow.
void BM_LookSetUp(benchmark::State& state)
{
    const FrameRenderer renderer;
    for (auto _ : state)
        benchmark::DoNotOptimize(makeLook(renderer).shadow.data());
}
BENCHMARK(BM_LookSetUp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

KESTRINE_BENCHMARK_MAIN();
