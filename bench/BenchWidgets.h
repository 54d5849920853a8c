#pragma once
// What the benchmarks of widgets share: the main thread's processor time, running the main loop
// for a while, and the options they take besides Google Benchmark's own (`--seconds=` for how
// long a measurement runs, `--scale=` for QT_SCALE_FACTOR), read before the application starts.
#include "BenchHome.h"
#include "BenchMain.h"
#include "app/kit/Kit.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace kestrine::bench {

inline double threadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs the main loop for `s` seconds; the main thread's processor seconds meanwhile.
inline double runFor(double s)
{
    const double cpu = threadCpu();
    QEventLoop loop;
    QTimer::singleShot(int(s * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return threadCpu() - cpu;
}

// Takes `--seconds=` into `seconds` and `--scale=` into QT_SCALE_FACTOR; the other arguments, for
// Google Benchmark, the program's name first.
inline std::vector<char*> widgetOptions(int argc, char** argv, double& seconds)
{
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::atof(argv[i] + 10);
        else if (std::strncmp(argv[i], "--scale=", 8) == 0)
            setenv("QT_SCALE_FACTOR", argv[i] + 8, 1);
        else
            rest.push_back(argv[i]);
    }
    return rest;
}

// The main of a widget benchmark on the offscreen platform (unless another is named) with the
// synthetic devices, in a fresh home, animations off: `registerAll` registers the benchmarks.
template <class Register>
int runWidgetBenchmarks(int argc, char** argv, double& seconds, Register registerAll)
{
    QTemporaryDir home;
    prepareWindowProgram(home.path());
    std::vector<char*> rest = widgetOptions(argc, argv, seconds);
    int appArgc = 1;
    QApplication app(appArgc, argv);
    Animations::setEnabled(false);
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    registerAll();
    const int status = runBenchmarks();
    benchmark::Shutdown();
    return status;
}

} // namespace kestrine::bench
