#pragma once
// The ffmpeg command line, which benchmarks use to make their movies and to measure against.
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace kestrine::bench {

// Runs ffmpeg quietly (overwriting, no input from the terminal); true when it ended well within
// `timeoutMs`.
inline bool runFfmpeg(const QStringList& args, int timeoutMs = 1'800'000)
{
    QProcess p;
    p.start("ffmpeg", QStringList { "-v", "error", "-nostdin", "-y" } + args);
    return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// What one run of a command cost: wall time, processor time of all its threads, and its peak
// resident memory. `ok` is false when it could not start or did not end well.
struct ProcessCost {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;
    double peakMiB = 0;
};

// Runs ffmpeg quietly as runFfmpeg does, measured on its own (wait4 gives this one child's
// usage, not that of every child the benchmark ever had). It inherits this process's binding
// to cores.
inline ProcessCost measureFfmpeg(const QStringList& args)
{
    std::vector<std::string> words { "ffmpeg", "-v", "error", "-nostdin", "-y" };
    for (const QString& a : args)
        words.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    ProcessCost cost;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        return cost;
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return cost;
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    cost.peakMiB = double(usage.ru_maxrss) / 1024; // kilobytes on Linux
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return cost;
}

} // namespace kestrine::bench
