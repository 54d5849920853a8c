// The looks page.
//
// BM_LooksSliderStep: one step of the padding slider on the looks page: the binding, the look
// for new recordings stored and the presets file's write handed to its writer thread, and the
// preview repainted; the counters median_ms and p99_ms over the steps (aim: under 8 ms), and
// flush_ms, the wait after the last step until the file on disk holds it.
//
// BM_LooksFirstShow: from making the looks page to its first picture, once, before any photo
// thumbnail of the process exists (aim: under 150 ms).
#include "BenchHome.h"
#include "BenchMain.h"
#include "app/looks/LooksPage.h"
#include "app/recorder/RecorderModel.h"
#include "app/kit/Kit.h"
#include "core/look/PresetsFile.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

using namespace kestrine;

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_LooksFirstShow(benchmark::State& state)
{
    RecorderModel model(RecorderServices::system());
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        LooksPage page(model);
        page.resize(1100, 800);
        page.show();
        page.grab();
        state.SetIterationTime(msSince(start) / 1000);
    }
}

void BM_LooksSliderStep(benchmark::State& state)
{
    RecorderModel model(RecorderServices::system());
    LooksPage page(model);
    page.resize(1100, 800);
    page.show();
    QCoreApplication::processEvents();
    std::vector<double> steps;
    int i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        page.background()->padding()->slider()->moveTo(0.05 + 0.001 * (i++ % 100));
        page.preview()->repaint();
        const double ms = msSince(start);
        steps.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    const auto flushStart = std::chrono::steady_clock::now();
    PresetsFile::flush();
    state.counters["flush_ms"] = msSince(flushStart);
    std::sort(steps.begin(), steps.end());
    state.counters["median_ms"] = steps[steps.size() / 2];
    state.counters["p99_ms"] = steps[std::min(steps.size() - 1, steps.size() * 99 / 100)];
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::prepareWindowProgram(home.path());
    int restArgc = 1;
    QApplication app(restArgc, argv);
    Animations::setEnabled(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("BM_LooksFirstShow", BM_LooksFirstShow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LooksSliderStep", BM_LooksSliderStep)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    return status;
}
