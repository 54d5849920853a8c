/*
 * Turns text into 16 kHz mono samples by running espeak-ng to a WAV file and ffmpeg to convert it,
 * and makes silence at the same rate.
 */
#include "support/TestSpeech.h"

#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kestrine::test {

namespace {

// Throws with the program's error output when it can't start, takes over 60 s, crashes or returns
// non-zero.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error((program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError()))
                                     .toStdString());
    return process.readAllStandardOutput();
}

} // namespace

std::vector<std::int16_t> spokenSamples(const QString& text, int wordsPerMinute)
{
    // Has to live until ffmpeg has read the WAV file, as its destructor deletes the folder.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("no temporary folder for speech");
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, QStringLiteral("-s"), QString::number(wordsPerMinute), text});
    const QByteArray raw = run(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                QStringLiteral("-i"), wav, QStringLiteral("-ar"), QStringLiteral("16000"),
                                QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("s16le"),
                                QStringLiteral("-")});
    // Two bytes per sample, so 32000 bytes give 16000 samples, 1 s. The copy takes the s16le bytes
    // as they are, which needs a little-endian machine.
    std::vector<std::int16_t> samples(std::size_t(raw.size()) / 2);
    std::memcpy(samples.data(), raw.constData(), samples.size() * 2);
    return samples;
}

std::vector<std::int16_t> silentSamples(double seconds)
{
    // 0.5 s gives 8000 zeros; `seconds` must not be negative, as the unsigned size would become
    // huge.
    return std::vector<std::int16_t>(std::size_t(std::lround(seconds * 16000)), 0);
}

} // namespace kestrine::test
