// The demonstration clips and the documentation pictures, step by step, in this process on the
// offscreen platform.
//
// BM_DemoTake/desktop, /phone: one synthetic take (9.5 s of a 2560 × 1440 screen with the
// scripted pointer; 4 s of the 1170 × 2532 lock screen); times_real_time is the take's length
// over the time it took (aim: several times).
// BM_DemoExport/desktop, /phone: the export of that take with the clip's settings;
// times_real_time as above (aim: above 1).
// BM_WindowPicture: one documentation picture of the main window (1280 × 800 points), hosted,
// settled, drawn, framed and written; beyond_settle_s is the time past the fixed 0.8 s of
// settling (aim: under 0.2 s).
// BM_FramePicture: the frame, shadow and outline around a 2560 × 1600 picture alone.
// BM_MakeDemoClips: both clips, as "--make-demo-clips" makes them.
#include "BenchHome.h"
#include "BenchMain.h"

#include "app/library/LibraryModel.h"
#include "app/library/LibraryView.h"
#include "app/recorder/RecorderModel.h"
#include "app/recorder/RecorderServices.h"
#include "app/selfcheck/DemoClips.h"
#include "app/selfcheck/Screenshots.h"
#include "app/window/ContentView.h"
#include "platform/image/PixelBuffer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace kestrine;

namespace {

struct Clip {
    const char* name;
    QSize screen;
    double seconds;
    bool device;
};

const Clip clips[] = {
    {"desktop", {2560, 1440}, 9.5, false},
    {"phone", {1170, 2532}, 4, true},
};

std::shared_ptr<platform::image::PixelBuffer> screenOf(const Clip& clip)
{
    if (clip.device)
        return DemoClips::phoneScreen(clip.screen);
    auto buffer = platform::image::PixelBuffer::create(platform::image::PixelFormat::BGRA, clip.screen.width(),
                                                       clip.screen.height());
    QImage canvas(buffer->mutableData(), clip.screen.width(), clip.screen.height(), qsizetype(buffer->bytesPerRow()),
                  QImage::Format_ARGB32_Premultiplied);
    QPainter p(&canvas);
    p.drawImage(canvas.rect(), Screenshots::demoScene(1920, 1080));
    return buffer;
}

void take(const Clip& clip, const QString& movie)
{
    DemoClips::take(movie, screenOf(clip), QSizeF(clip.screen), clip.seconds, clip.device,
                    clip.device ? DemoClips::Sampler(DemoClips::noPointer) : DemoClips::Sampler(DemoClips::scriptedPointer));
}

void BM_DemoTake(benchmark::State& state)
{
    const Clip& clip = clips[state.range(0)];
    state.SetLabel(clip.name);
    QTemporaryDir dir;
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        take(clip, dir.filePath("take.mov"));
        seconds += clock.nsecsElapsed() / 1e9;
    }
    state.counters["times_real_time"] = clip.seconds * double(state.iterations()) / seconds;
}

void BM_DemoExport(benchmark::State& state)
{
    const Clip& clip = clips[state.range(0)];
    state.SetLabel(clip.name);
    QTemporaryDir dir;
    const QString movie = dir.filePath("take.mov");
    take(clip, movie);
    const EditSettings settings = clip.device ? DemoClips::phoneSettings() : DemoClips::desktopSettings();
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        DemoClips::exportTake(movie, dir.filePath("clip.mp4"), settings);
        seconds += clock.nsecsElapsed() / 1e9;
    }
    state.counters["times_real_time"] = clip.seconds * double(state.iterations()) / seconds;
}

void BM_WindowPicture(benchmark::State& state)
{
    QTemporaryDir dir;
    LibraryView::registerPage();
    const QImage scene = Screenshots::demoScene(1920, 1080);
    RecorderModel model(RecorderServices::system());
    model.loadDemoState(scene, false, true);
    const auto library = Screenshots::demoLibrary(scene);
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!Screenshots::write(new ContentView(model, library.get(), AppPage::library), QSizeF(1280, 800),
                                dir.filePath("library.png")))
            state.SkipWithError("the picture was not written");
        seconds += clock.nsecsElapsed() / 1e9;
    }
    state.counters["beyond_settle_s"] = seconds / double(state.iterations()) - Screenshots::settleSeconds;
}

// The frame alone, around a picture of the main window's size at scale 2.
void BM_FramePicture(benchmark::State& state)
{
    QImage picture(2560, 1600, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(30, 30, 40));
    for (auto _ : state)
        benchmark::DoNotOptimize(Screenshots::framed(picture, 2));
}

void BM_MakeDemoClips(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath("screen.png");
    Screenshots::demoScene(1920, 1080).save(picture);
    for (auto _ : state)
        if (!DemoClips::make(dir.filePath("clips"), picture))
            state.SkipWithError("the clips were not made");
}

BENCHMARK(BM_DemoTake)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_DemoExport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_WindowPicture)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FramePicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MakeDemoClips)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::moveHomeInto(home.path());
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    return status;
}
