/*
 * Synthesises a short click and keeps it as a sound file in the user's caches folder. url()
 * returns a file that is already there; otherwise writeClick fills a buffer by calling sample
 * frame by frame and passes it through an AssetWriter into a uniquely named temporary file, which
 * is then moved to the final name. The final name thus appears only after writing has finished, so
 * the check at the top of url() doesn't meet a click this code has half written.
 */
#include "core/look/ClickSound.h"

#include "core/render/EditorError.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/UserFolders.h"
#include "platform/media/AssetWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <numbers>
#include <vector>

namespace kestrine::ClickSound {

using namespace platform::media;

namespace {

constexpr int sampleRate = 48000;
constexpr int channels = 2;

// Writes the synthesised click into a new CAF file at `path`; throws MediaError.
void writeClick(const QString& path)
{
    // Interleaved, the two channels of a frame side by side: 2880 frames give 5760 floats.
    std::vector<float> samples(std::size_t(frameCount) * channels);
    // Each call of sample advances this state, so it must be called once per frame, in order from
    // frame 0, to give the same click every time.
    std::uint32_t state = 12345;
    for (int i = 0; i < frameCount; ++i) {
        const float v = sample(i, state);
        for (int c = 0; c < channels; ++c)
            samples[std::size_t(i) * channels + std::size_t(c)] = v;
    }

    AssetWriter writer(path, FileType::coreAudioFormat);
    AudioSettings settings;
    settings.codec = AudioSettings::Codec::linearPCMFloat32;
    settings.sampleRate = sampleRate;
    settings.channelCount = channels;
    AssetWriterInput& input = writer.addAudioInput(settings);
    if (!writer.startWriting())
        throw writer.error().value_or(MediaError(MediaError::Code::cannotCreateFile, QStringLiteral("The click sound can't be written.")));
    writer.startSession(MediaTime::zero());
    const AudioFormat format{sampleRate, channels, SampleFormat::float32};
    const AudioBuffer buffer = AudioBuffer::fromFloats(format, MediaTime::zero(), samples.data(), samples.size());
    if (!input.waitUntilReady(std::chrono::seconds(10)) || !input.append(buffer)) {
        writer.cancelWriting();
        throw writer.error().value_or(MediaError(MediaError::Code::writeFailed, QStringLiteral("The click sound can't be written.")));
    }
    if (!writer.finishWriting())
        throw writer.error().value_or(MediaError(MediaError::Code::writeFailed, QStringLiteral("The click sound can't be written.")));
}

} // namespace

float sample(int i, std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u; // modulo 2^32 by unsigned wrap-around
    // Read as signed, the 32 bits give noise of about -1 to 1. Tone and noise together then reach
    // at most about 0.6 + 0.4, halved by the final 0.5; the decay leaves about 41 % at 5 ms (frame
    // 240).
    const double noise = double(std::int32_t(state)) / 2147483647.0;
    const double t = double(i) / sampleRate;
    return float((0.6 * std::sin(2 * std::numbers::pi * 3200 * t) + 0.4 * noise) * std::exp(-180 * t) * 0.5);
}

QString url()
{
    const QString folder = platform::UserFolders::caches();
    const QString final = folder + QStringLiteral("/click-v1.caf");
    if (QFileInfo(final).isFile())
        return final;

    if (!QDir().mkpath(folder))
        throw platform::FileOps::FileError(QStringLiteral("create"), folder, errno);

    const QString temporary = folder + QStringLiteral("/click-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
    try {
        writeClick(temporary);
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }

    // Two exports may make the click at once: the first move wins and the other's temporary
    // file is dropped, so both end with the same file.
    QString moveFailure;
    try {
        platform::FileOps::moveWithoutOverwrite(temporary, final);
    } catch (const platform::FileOps::FileError& e) {
        moveFailure = e.message();
    }
    QFile::remove(temporary);
    // The file's presence decides, not the move's result: a move refused because another export
    // was first still succeeds here.
    if (!QFileInfo(final).isFile())
        throw EditorError::cannotExport(moveFailure.isEmpty() ? QStringLiteral("can't make the click sound") : moveFailure);
    return final;
}

} // namespace kestrine::ClickSound
