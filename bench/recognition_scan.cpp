// Captions and the sensitive-text scan end to end, on material made when the benchmark starts:
// - transcription of ten minutes of speech (espeak-ng) in a movie's sound track: extraction to
//   the temporary file and recognition, as a multiple of real time;
// - the scan of a ten-minute 1080p 30 fps screen movie (white, with lines of text drawn by the
//   ffmpeg command line, one of them changing every second) at one picture a second, as a
//   multiple of real time.
// KESTRINE_BENCH_MINUTES sets another length (for a quick run on a busy computer).
#include "BenchMain.h"
#include "core/audio/SensitiveScanner.h"
#include "core/audio/Transcriber.h"
#include "platform/media/Asset.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

using namespace kestrine;
using platform::media::Asset;
using platform::media::MediaTime;
using platform::media::MediaTimeRange;

namespace {

const QString kParagraph = QStringLiteral(
    "Welcome back to the channel. In this video we walk through the new project settings, "
    "show how to record a window together with the camera, and then trim the recording in the "
    "editor. First open the settings page and choose the display you want to record. ");

double minutes()
{
    static const double value = [] {
        const char* text = std::getenv("KESTRINE_BENCH_MINUTES");
        const double m = text ? std::atof(text) : 10.0;
        return m > 0 ? m : 10.0;
    }();
    return value;
}

std::map<std::string, double>& results()
{
    static std::map<std::string, double> all;
    return all;
}

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(1800000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// A movie of a still picture with the speech as its sound; empty when a tool is missing.
const QString& speechMovie()
{
    static const QString path = []() -> QString {
        const QString wav = folder().filePath(QStringLiteral("speech.wav"));
        const QString movie = folder().filePath(QStringLiteral("speech.mov"));
        // espeak-ng reads about 140 words a minute; enough paragraphs to pass the length asked.
        QString text;
        for (int i = 0; i < int(minutes() * 5) + 1; ++i)
            text += kParagraph;
        const QString seconds = QString::number(minutes() * 60);
        if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, QStringLiteral("-s"), QStringLiteral("140"), text})
            || !run(QStringLiteral("ffmpeg"),
                    {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("color=c=gray:s=320x180:r=10"), QStringLiteral("-i"), wav, QStringLiteral("-t"),
                     seconds, QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                     QStringLiteral("ultrafast"), QStringLiteral("-c:a"), QStringLiteral("aac"), movie}))
            return {};
        return movie;
    }();
    return path;
}

// A 1080p screen movie with text; empty when ffmpeg fails.
const QString& screenMovie()
{
    static const QString path = []() -> QString {
        const QString movie = folder().filePath(QStringLiteral("screen.mov"));
        const QString font = QStringLiteral("fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:fontsize=30:fontcolor=black");
        const char* lines[] = {
            "From\\: Jane Doe <jane.doe@example.com>",
            "Subject\\: Your new card",
            "Hi Sam, the new card number is 4242 4242 4242 4242 and it",
            "expires next year. The API key for the test shop is",
            "sk_live_4eC39HqLyjWDarjtT1zdp7dc - please keep it safe.",
            "Call me on +1 (415) 555-0132 if anything is unclear.",
        };
        QString filter;
        for (int i = 0; i < 6; ++i)
            filter += QStringLiteral("drawtext=%1:x=300:y=%2:text='%3',").arg(font).arg(200 + i * 60).arg(QString::fromUtf8(lines[i]));
        // A line that changes every second, like a clock on a screen.
        filter += QStringLiteral("drawtext=%1:x=300:y=700:text='Elapsed %{eif\\:t\\:d} seconds'").arg(font);
        if (!run(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("color=c=white:s=1920x1080:r=30"), QStringLiteral("-vf"), filter, QStringLiteral("-t"),
                  QString::number(minutes() * 60), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                  QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("60"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), movie}))
            return {};
        return movie;
    }();
    return path;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Transcription(benchmark::State& state)
{
    const QString& movie = speechMovie();
    if (movie.isEmpty()) {
        state.SkipWithError("espeak-ng or ffmpeg failed");
        return;
    }
    const auto asset = Asset::make(movie);
    const double audioSeconds = asset->duration().seconds();
    const MediaTimeRange range(MediaTime::zero(), asset->duration());
    double seconds = 0;
    std::size_t words = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        words = Transcriber::words(movie, range, QLocale(QLocale::English, QLocale::UnitedStates)).size();
        seconds += secondsSince(start);
    }
    const double multiple = audioSeconds * double(state.iterations()) / seconds;
    state.counters["audio_s"] = audioSeconds;
    state.counters["words"] = double(words);
    state.counters["x_realtime"] = multiple;
    results()["transcription, times real time"] = multiple;
}
BENCHMARK(BM_Transcription)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_ExtractionOnly(benchmark::State& state)
{
    const QString& movie = speechMovie();
    if (movie.isEmpty()) {
        state.SkipWithError("espeak-ng or ffmpeg failed");
        return;
    }
    const auto asset = Asset::make(movie);
    const double audioSeconds = asset->duration().seconds();
    const QString caf = folder().filePath(QStringLiteral("extract.caf"));
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Transcriber::extractAudio(asset, MediaTimeRange(MediaTime::zero(), asset->duration()), caf);
        seconds += secondsSince(start);
    }
    const double multiple = audioSeconds * double(state.iterations()) / seconds;
    state.counters["x_realtime"] = multiple;
    results()["extraction alone, times real time"] = multiple;
}
BENCHMARK(BM_ExtractionOnly)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_SensitiveScan1080p(benchmark::State& state)
{
    const QString& movie = screenMovie();
    if (movie.isEmpty()) {
        state.SkipWithError("ffmpeg failed");
        return;
    }
    const auto asset = Asset::make(movie);
    const double videoSeconds = asset->duration().seconds();
    double seconds = 0;
    std::size_t regions = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        regions = SensitiveScanner::scan(asset, nullptr, 0, videoSeconds, 1.0, 2560).size();
        seconds += secondsSince(start);
    }
    const double multiple = videoSeconds * double(state.iterations()) / seconds;
    state.counters["video_s"] = videoSeconds;
    state.counters["regions"] = double(regions);
    state.counters["ms/sample"] = 1000 * seconds / double(state.iterations()) / videoSeconds;
    state.counters["x_realtime"] = multiple;
    results()["scan of 1080p, one picture a second, times real time"] = multiple;
}
BENCHMARK(BM_SensitiveScan1080p)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Made before any timing starts.
    const auto made = std::chrono::steady_clock::now();
    speechMovie();
    screenMovie();
    std::printf("material of %.0f minutes made in %.0f s\n", minutes(), secondsSince(made));
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, value] : results())
        std::printf("%s: %.1f\n", name.c_str(), value);
    return status;
}
