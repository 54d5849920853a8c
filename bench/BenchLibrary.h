#pragma once
// What the library's benchmarks share: a scratch folder for the run, folders of many hard links
// of one movie named as recordings are, movies made with the ffmpeg command, and turning the
// event loop until something holds.
#include "BenchFfmpeg.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <unistd.h>

namespace kestrine::bench {

inline QTemporaryDir& libraryScratch()
{
    static QTemporaryDir dir;
    return dir;
}

// The name of the i-th recording of a day, one a second from 10:00.
inline QString recordingName(int i)
{
    return QStringLiteral("Kestrine 2026-03-05 at %1.%2.%3.mov")
        .arg(10 + i / 3600)
        .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(i % 60, 2, 10, QLatin1Char('0'));
}

// `count` hard links of one file in a folder of their own; empty on failure.
inline QString linkedFolder(const QString& name, const QString& source, int count)
{
    const QString dir = libraryScratch().filePath(name);
    if (!QDir().mkpath(dir))
        return {};
    for (int i = 0; i < count; ++i) {
        const QString link = dir + QLatin1Char('/') + recordingName(i);
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(link).constData()) != 0)
            return {};
    }
    return dir;
}

// A 3 s H.264 movie of `size` ("1920x1080") at 30 fps with a key frame every `keyFrames`
// frames (every 2 s, as a recording has, unless asked otherwise); made once per size and
// interval, empty when ffmpeg failed.
inline QString recordingMovie(const QString& size, int keyFrames = 60)
{
    const QString path = libraryScratch().filePath(QStringLiteral("take-%1-%2.mov").arg(size).arg(keyFrames));
    if (QFile::exists(path))
        return path;
    return runFfmpeg({ "-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=30", "-t", "3", "-c:v", "libx264", "-preset",
                       "veryfast", "-bf", "0", "-b:v", "10M", "-g", QString::number(keyFrames), "-pix_fmt", "yuv420p",
                       path })
        ? path
        : QString();
}

// Turns the event loop until `done` holds; false after two minutes without.
inline bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 120'000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The machine is shared: what else ran while the benchmarks did.
inline void printLoadAverage()
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average while measured (1, 5, 15 min): %.2f %.2f %.2f on %u cores\n", load[0], load[1], load[2],
                    std::thread::hardware_concurrency());
}

} // namespace kestrine::bench
