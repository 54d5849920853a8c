// Building an edit plan from a heavy edit, and the time conversions that run for every
// output frame and every drawn caption.
#include "BenchMain.h"
#include "core/project/EditPlan.h"

#include <benchmark/benchmark.h>

#include <random>

using kestrine::CutRange;
using kestrine::EditPlan;
using kestrine::SpeedRange;

namespace {

// 1,000 cuts and 1,000 speed ranges scattered (overlapping, unsorted) over a two-hour take.
struct HeavyEdit {
    std::vector<CutRange> cuts;
    std::vector<SpeedRange> speeds;
    static constexpr double length = 7200;

    HeavyEdit()
    {
        // The fixed seed gives the same edit on every run with the same standard library, so
        // timings can be compared. Cuts and speeds draw from this one generator in turn, so
        // changing the number of cuts also changes every speed range.
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> at(0, length), cutLength(0.1, 3), speedLength(0.5, 20);
        const double rates[] = {1.5, 2, 4, 8, 0.5};
        for (int i = 0; i < 1000; ++i) {
            const double s = at(rng);
            // A range may run past the take: a cut starting at 7199 and 2.5 long ends at 7201.5
            // and is passed on unclipped.
            cuts.push_back({QUuid::createUuid(), s, s + cutLength(rng)});
        }
        for (int i = 0; i < 1000; ++i) {
            const double s = at(rng);
            // Braced values are evaluated left to right, so the length is drawn before the rate.
            speeds.push_back({QUuid::createUuid(), s, s + speedLength(rng), rates[rng() % 5]});
        }
    }
};

const HeavyEdit& heavyEdit()
{
    // Built on the first call, which both benchmarks make before their timed loops.
    static const HeavyEdit edit;
    return edit;
}

void BM_BuildPlan1000Cuts1000Speeds(benchmark::State& state)
{
    const HeavyEdit& edit = heavyEdit();
    std::size_t pieces = 0;
    for (auto _ : state) {
        // The plan dies at the end of each pass, so its destruction is timed too.
        EditPlan plan(0, HeavyEdit::length, edit.cuts, edit.speeds);
        pieces = plan.pieces().size();
        benchmark::DoNotOptimize(plan);
    }
    state.counters["pieces"] = double(pieces);
}
BENCHMARK(BM_BuildPlan1000Cuts1000Speeds)->Unit(benchmark::kMicrosecond);

// One iteration is 1,000,000 conversions: 500,000 output → source and 500,000 source → output,
// at times spread over the whole edit.
void BM_Million_Conversions(benchmark::State& state)
{
    const HeavyEdit& edit = heavyEdit();
    const EditPlan plan(0, HeavyEdit::length, edit.cuts, edit.speeds);
    // The size is a power of two so that the mask 4095 can wrap the index without a division: 4095
    // stays, 4096 becomes 0. Change both together.
    std::vector<double> outputs(4096), sources(4096);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> out(0, plan.outputDuration()), src(0, HeavyEdit::length);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        outputs[i] = out(rng);
        sources[i] = src(rng);
    }
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < 500000; ++i) {
            sum += plan.sourceTime(outputs[std::size_t(i) & 4095]);
            // A source time with no output time adds 0.
            sum += plan.outputTime(sources[std::size_t(i) & 4095]).value_or(0);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["pieces"] = double(plan.pieces().size());
    // The 1e6 must match the two conversions in each of the 500,000 steps. The rate is conversions
    // per second and the inversion makes it seconds per conversion: 5 ms an iteration gives 2e8,
    // then 5e-9.
    state.counters["ns/conversion"] = benchmark::Counter(
        double(state.iterations()) * 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Million_Conversions)->Unit(benchmark::kMillisecond);

} // namespace

KESTRINE_BENCHMARK_MAIN();
