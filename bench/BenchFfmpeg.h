#pragma once
// The ffmpeg command line, which benchmarks use to make their movies and to measure against.
#include <QProcess>
#include <QStringList>

namespace kestrine::bench {

// Runs ffmpeg quietly (overwriting, no input from the terminal); true when it ended well within
// `timeoutMs`.
inline bool runFfmpeg(const QStringList& args, int timeoutMs = 1'800'000)
{
    QProcess p;
    p.start("ffmpeg", QStringList { "-v", "error", "-nostdin", "-y" } + args);
    return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace kestrine::bench
