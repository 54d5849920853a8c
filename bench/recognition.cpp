// Recognition speed: speech as a multiple of real time on a minute of synthetic speech (made
// with espeak-ng when the benchmark starts), and text per 1920 × 1080 frame of a screen with a
// few lines of text, the size of picture the sensitive-text scan reads once a second.
#include "BenchMain.h"
#include "core/audio/Transcriber.h"
#include "platform/image/Bitmap.h"
#include "platform/speech/SpeechRecognizer.h"
#include "platform/vision/TextRecognizer.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

using kestrine::platform::image::Bitmap;
using kestrine::platform::speech::SpeechModel;
using kestrine::platform::speech::SpeechRecognizer;
using kestrine::platform::vision::TextRecognizer;

namespace {

const QString kParagraph = QStringLiteral(
    "Welcome back to the channel. In this video we walk through the new project settings, "
    "show how to record a window together with the camera, and then trim the recording in the "
    "editor. First open the settings page and choose the display you want to record. ");

std::map<std::string, double>& results()
{
    static std::map<std::string, double> all;
    return all;
}

// A minute of speech as 16 kHz mono samples; empty when espeak-ng or ffmpeg is missing.
const std::vector<std::int16_t>& minuteOfSpeech()
{
    static const std::vector<std::int16_t> samples = [] {
        std::vector<std::int16_t> all;
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("speech.wav"));
        QString text;
        for (int i = 0; i < 4; ++i)
            text += kParagraph;
        QProcess espeak;
        espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, QStringLiteral("-s"), QStringLiteral("140"), text});
        if (!espeak.waitForFinished(120000) || espeak.exitCode() != 0)
            return all;
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), wav,
                      QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-ar"), QStringLiteral("16000"),
                      QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("s16le"),
                      QStringLiteral("-")});
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
            return all;
        const QByteArray raw = ffmpeg.readAllStandardOutput();
        all.resize(std::size_t(raw.size()) / 2);
        std::memcpy(all.data(), raw.constData(), all.size() * 2);
        return all;
    }();
    return samples;
}

void BM_SpeechModelLoad(benchmark::State& state)
{
    for (auto _ : state) {
        SpeechRecognizer recognizer(SpeechModel::usEnglish());
        benchmark::DoNotOptimize(&recognizer);
    }
}
BENCHMARK(BM_SpeechModelLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SpeechMinute(benchmark::State& state)
{
    const std::vector<std::int16_t>& speech = minuteOfSpeech();
    if (speech.empty()) {
        state.SkipWithError("espeak-ng or ffmpeg is missing");
        return;
    }
    const double audioSeconds = double(speech.size()) / SpeechRecognizer::sampleRate;
    SpeechRecognizer recognizer(SpeechModel::usEnglish());
    double seconds = 0;
    std::size_t words = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        words = recognizer.recognize(speech).size();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double multiple = audioSeconds * double(state.iterations()) / seconds;
    state.counters["audio_s"] = audioSeconds;
    state.counters["words"] = double(words);
    state.counters["x_realtime"] = multiple;
    results()["speech, times real time"] = multiple;
}
BENCHMARK(BM_SpeechMinute)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

// Captions of eight minutes of speech (the minute eight times over, a second of silence between)
// through the transcriber, which recognises them in pieces of about a minute on as many
// recognisers as the machine has cores (and memory), against one recogniser over the first
// minute in the same run: "speedup" is ours in times real time over the one recogniser's.
void BM_TranscribeEightMinutes(benchmark::State& state)
{
    const std::vector<std::int16_t>& speech = minuteOfSpeech();
    if (speech.empty()) {
        state.SkipWithError("espeak-ng or ffmpeg is missing");
        return;
    }
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 8; ++i) {
        samples.insert(samples.end(), speech.begin(), speech.end());
        samples.insert(samples.end(), SpeechRecognizer::sampleRate, 0);
    }
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("eight.wav"));
    {
        // A plain 16-bit mono WAV file.
        QFile file(wav);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the sound file");
            return;
        }
        const auto le = [](std::uint32_t v, int bytes) {
            QByteArray out;
            for (int i = 0; i < bytes; ++i)
                out.append(char((v >> (8 * i)) & 0xff));
            return out;
        };
        const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
        file.write("RIFF" + le(36 + dataBytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2)
                   + le(SpeechRecognizer::sampleRate, 4) + le(SpeechRecognizer::sampleRate * 2, 4) + le(2, 2) + le(16, 2)
                   + "data" + le(dataBytes, 4));
        file.write(reinterpret_cast<const char*>(samples.data()), qint64(dataBytes));
    }
    const double audioSeconds = double(samples.size()) / SpeechRecognizer::sampleRate;
    const double minuteSeconds = double(speech.size()) / SpeechRecognizer::sampleRate;
    SpeechRecognizer one(SpeechModel::usEnglish());
    double ours = 0, theirs = 0;
    std::size_t words = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        one.recognize(speech);
        theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        words = kestrine::Transcriber::transcribe(wav, QLocale(QLocale::English, QLocale::UnitedStates)).size();
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double n = double(state.iterations());
    const double oursMultiple = audioSeconds * n / ours, oneMultiple = minuteSeconds * n / theirs;
    state.counters["cores"] = std::thread::hardware_concurrency();
    state.counters["words"] = double(words);
    state.counters["x_realtime"] = oursMultiple;
    state.counters["one_recogniser_x_realtime"] = oneMultiple;
    state.counters["speedup"] = oursMultiple / oneMultiple;
    results()["captions of 8 minutes, times one recogniser"] = oursMultiple / oneMultiple;
}
BENCHMARK(BM_TranscribeEightMinutes)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// A mail program on a desktop: a gradient backdrop, a window with a sidebar and six lines of
// body text holding an address, a card number, a key and a phone number.
Bitmap screenFrame()
{
    QImage image(1920, 1080, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&image);
    QLinearGradient backdrop(0, 0, 1920, 1080);
    backdrop.setColorAt(0, QColor(60, 80, 140));
    backdrop.setColorAt(1, QColor(150, 60, 120));
    painter.fillRect(image.rect(), backdrop);
    painter.fillRect(QRect(160, 90, 1600, 900), QColor(250, 250, 250));
    painter.fillRect(QRect(160, 90, 1600, 50), QColor(225, 225, 230));
    painter.fillRect(QRect(160, 140, 300, 850), QColor(240, 240, 244));
    QFont font(QStringLiteral("DejaVu Sans"));
    painter.setPen(QColor(30, 30, 30));
    font.setPixelSize(18);
    painter.setFont(font);
    const char* folders[] = {"Inbox", "Drafts", "Sent", "Archive", "Spam"};
    for (int i = 0; i < 5; ++i)
        painter.drawText(QPointF(190, 200 + i * 40), QString::fromLatin1(folders[i]));
    font.setPixelSize(22);
    painter.setFont(font);
    const char* body[] = {
        "From: Jane Doe <jane.doe@example.com>",
        "Subject: Your new card",
        "Hi Sam, the new card number is 4242 4242 4242 4242 and it",
        "expires next year. The API key for the test shop is",
        "sk_live_4eC39HqLyjWDarjtT1zdp7dc - please keep it safe.",
        "Call me on +1 (415) 555-0132 if anything is unclear.",
    };
    for (int i = 0; i < 6; ++i)
        painter.drawText(QPointF(500, 220 + i * 48), QString::fromLatin1(body[i]));
    painter.end();
    return Bitmap::fromQImage(image);
}

void BM_TextRecognizerInit(benchmark::State& state)
{
    for (auto _ : state) {
        TextRecognizer recognizer;
        benchmark::DoNotOptimize(&recognizer);
    }
}
BENCHMARK(BM_TextRecognizerInit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_TextFrame1080p(benchmark::State& state)
{
    const bool withText = state.range(0) != 0;
    Bitmap frame = screenFrame();
    if (!withText) {
        QImage plain(1920, 1080, QImage::Format_RGBA8888_Premultiplied);
        plain.fill(QColor(250, 250, 250));
        frame = Bitmap::fromQImage(plain);
    }
    TextRecognizer recognizer;
    std::size_t lines = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        lines = recognizer.recognize(frame).size();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double msPerFrame = 1000 * seconds / double(state.iterations());
    state.SetLabel(withText ? "screen with text" : "plain");
    state.counters["lines"] = double(lines);
    state.counters["ms/frame"] = msPerFrame;
    results()[withText ? "text, ms per 1080p frame with text" : "text, ms per plain 1080p frame"] = msPerFrame;
}
BENCHMARK(BM_TextFrame1080p)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    minuteOfSpeech(); // made before any timing starts
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, value] : results())
        std::printf("%s: %.1f\n", name.c_str(), value);
    return status;
}
