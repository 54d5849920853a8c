#pragma once
// Running the chosen benchmarks so that a measurement that failed fails the program: Google
// Benchmark reports a benchmark that called SkipWithError (a child that died, a take that never
// started, a tool that is missing) and still exits 0, which would let `make bench` go on as if
// every figure had been taken.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kestrine::bench {

// Shows every run as the chosen display reporter does, and keeps the names of those that failed.
class FailureWatch : public benchmark::BenchmarkReporter {
public:
    explicit FailureWatch(benchmark::BenchmarkReporter* display) : display_(display) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            ++runs_;
            if (run.error_occurred)
                failed_.push_back(run.benchmark_name() + ": " + run.error_message);
        }
        display_->ReportRuns(runs);
    }
    void Finalize() override { display_->Finalize(); }

    int runs() const { return runs_; }
    const std::vector<std::string>& failed() const { return failed_; }

private:
    benchmark::BenchmarkReporter* display_;
    int runs_ = 0;
    std::vector<std::string> failed_;
};

// Runs the benchmarks the command line chose (after benchmark::Initialize); 0 when each of them
// took its measurement, 1 when one failed or none ran.
inline int runBenchmarks()
{
    FailureWatch watch(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&watch);
    for (const std::string& failure : watch.failed())
        std::fprintf(stderr, "benchmark failed: %s\n", failure.c_str());
    if (watch.runs() == 0)
        std::fprintf(stderr, "no benchmark ran\n");
    return watch.failed().empty() && watch.runs() > 0 ? 0 : 1;
}

} // namespace kestrine::bench

// BENCHMARK_MAIN(), exiting non-zero when a measurement failed.
#define KESTRINE_BENCHMARK_MAIN()                                          \
    int main(int argc, char** argv)                                        \
    {                                                                      \
        benchmark::Initialize(&argc, argv);                                \
        if (benchmark::ReportUnrecognizedArguments(argc, argv))            \
            return 1;                                                      \
        const int status = kestrine::bench::runBenchmarks();               \
        benchmark::Shutdown();                                             \
        return status;                                                     \
    }                                                                      \
    static_assert(true, "a semicolon follows")
