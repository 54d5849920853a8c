// Loudness measurement and voice clean-up of ten minutes of 48 kHz stereo, as an export with
// clean-up does them. The counter "x_realtime" is how many times faster than real time each
// runs; the ffmpeg command line over the same file (its loudness filter; decoding and encoding
// again with the same AAC encoder) is the reference.
#include "BenchMain.h"
#include "core/audio/AudioCleanup.h"
#include "platform/media/AssetWriter.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace kestrine;
using namespace kestrine::platform::media;

namespace {

constexpr double length = 600; // seconds
constexpr int rate = 48000;

// Ten minutes of something like a voice over room noise: bursts of a gliding, amplitude-
// modulated tone of half a second to two seconds, pauses between them, and noise at −60 dBFS.
const std::vector<float>& voiceOverNoise()
{
    static const std::vector<float> samples = [] {
        std::vector<float> out(std::size_t(length * rate) * 2);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> noise(-0.0017f, 0.0017f);
        std::uniform_real_distribution<double> burst(0.5, 2.0), pause(0.1, 0.8);
        double phase = 0;
        std::size_t f = 0;
        const std::size_t frames = out.size() / 2;
        while (f < frames) {
            const auto on = std::size_t(burst(random) * rate);
            for (std::size_t i = 0; i < on && f < frames; ++i, ++f) {
                const double t = double(i) / rate;
                phase += 2 * std::numbers::pi * (180 + 60 * std::sin(2 * std::numbers::pi * 3 * t)) / rate;
                const float v = float(0.05 * std::sin(phase) * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 4 * t)));
                out[2 * f] = v + noise(random);
                out[2 * f + 1] = v + noise(random);
            }
            const auto off = std::size_t(pause(random) * rate);
            for (std::size_t i = 0; i < off && f < frames; ++i, ++f) {
                out[2 * f] = noise(random);
                out[2 * f + 1] = noise(random);
            }
        }
        return out;
    }();
    return samples;
}

// The same sound as an AAC file, written once per run.
const QString& voiceFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("voice.m4a"));
        AssetWriter writer(file, FileType::m4a);
        AudioSettings settings;
        settings.bitRate = 192000;
        auto& input = writer.addAudioInput(settings);
        writer.startWriting();
        writer.startSession(MediaTime::zero());
        const auto& samples = voiceOverNoise();
        constexpr std::size_t chunk = 4096 * 2;
        for (std::size_t at = 0; at < samples.size(); at += chunk) {
            input.waitUntilReady(std::chrono::seconds(30));
            input.append(AudioBuffer::fromFloats(AudioFormat{}, MediaTime(std::int64_t(at / 2), rate), samples.data() + at,
                std::min(chunk, samples.size() - at)));
        }
        writer.finishWriting();
        return file;
    }();
    return path;
}

void realTimeCounter(benchmark::State& state)
{
    state.counters["x_realtime"] = benchmark::Counter(length * double(state.iterations()), benchmark::Counter::kIsRate);
}

const MediaTimeRange wholeFile(MediaTime::zero(), MediaTime(std::int64_t(length * rate), rate));

} // namespace

// The meter alone, over samples in memory, in buffers of 4096 frames.
static void BM_LoudnessMeter(benchmark::State& state)
{
    const auto& samples = voiceOverNoise();
    for (auto _ : state) {
        LoudnessMeter meter(rate, 2);
        for (std::size_t at = 0; at < samples.size(); at += 8192)
            meter.add(samples.data() + at, std::min<std::size_t>(8192, samples.size() - at));
        benchmark::DoNotOptimize(meter.integratedLUFS());
    }
    realTimeCounter(state);
}
BENCHMARK(BM_LoudnessMeter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The clean-up chain with the expander on, in place.
static void BM_CleanupChain(benchmark::State& state)
{
    std::vector<float> work = voiceOverNoise();
    for (auto _ : state) {
        AudioCleanup::Chain chain(2, rate, -60.0);
        for (std::size_t at = 0; at < work.size(); at += 8192)
            chain.process(work.data() + at, std::min<std::size_t>(8192, work.size() - at));
        benchmark::DoNotOptimize(work.data());
    }
    realTimeCounter(state);
}
BENCHMARK(BM_CleanupChain)->Unit(benchmark::kMillisecond)->UseRealTime();

// The measurement of a whole file: decoding the AAC and metering it.
static void BM_MeasureFile(benchmark::State& state)
{
    const QString& file = voiceFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioCleanup::measure(file));
    realTimeCounter(state);
}
BENCHMARK(BM_MeasureFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The analysis of an export: two decodes of the stretch (the noise floor with the plain loudness,
// then the loudness with the expander; one alone when the expander stays off).
static void BM_CleanupAnalyze(benchmark::State& state)
{
    const auto asset = Asset::make(voiceFile());
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioCleanup::analyze(asset, wholeFile));
    realTimeCounter(state);
}
BENCHMARK(BM_CleanupAnalyze)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rendering of an export: one decode, the chain, and AAC encoding to a file.
static void BM_CleanupRender(benchmark::State& state)
{
    const auto asset = Asset::make(voiceFile());
    const AudioCleanup::Report report = AudioCleanup::analyze(asset, wholeFile);
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("clean.m4a"));
    for (auto _ : state)
        AudioCleanup::render(asset, wholeFile, report, output);
    realTimeCounter(state);
}
BENCHMARK(BM_CleanupRender)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the ffmpeg command line's loudness filter over the same file.
static void BM_FfmpegLoudnessReference(benchmark::State& state)
{
    const QString& file = voiceFile();
    for (auto _ : state) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostats"),
                                                   QStringLiteral("-i"), file, QStringLiteral("-af"), QStringLiteral("ebur128"),
                                                   QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
        if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
            state.SkipWithError("the ffmpeg command line failed");
            break;
        }
    }
    realTimeCounter(state);
}
BENCHMARK(BM_FfmpegLoudnessReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference of the rendering: the ffmpeg command line decoding the same file and encoding it
// again with the same AAC encoder at the same bit rate. The encoder bounds both.
static void BM_FfmpegAacReference(benchmark::State& state)
{
    const QString& file = voiceFile();
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("reference.m4a"));
    for (auto _ : state) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostats"),
                                                   QStringLiteral("-y"), QStringLiteral("-i"), file, QStringLiteral("-c:a"),
                                                   QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("192k"), output});
        if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
            state.SkipWithError("the ffmpeg command line failed");
            break;
        }
    }
    realTimeCounter(state);
}
BENCHMARK(BM_FfmpegAacReference)->Unit(benchmark::kMillisecond)->UseRealTime();

KESTRINE_BENCHMARK_MAIN();
