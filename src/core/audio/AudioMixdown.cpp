#include "core/audio/AudioMixdown.h"

#include "core/capture/RecorderError.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/foundation/FileNames.h"
#include "platform/foundation/FileOps.h"
#include "platform/log/AppLog.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace kestrine::AudioMixdown {

using namespace platform::media;

namespace {

// How long a track's copy waits for its writer input to take more before the mixdown gives up.
constexpr std::chrono::seconds writerPatience{30};

const AudioFormat mixReadFormat{48000, 2, SampleFormat::float32};

AudioSettings mixWriteSettings()
{
    AudioSettings settings;
    settings.codec = AudioSettings::Codec::aac;
    settings.sampleRate = 48000;
    settings.channelCount = 2;
    settings.bitRate = 192000;
    return settings;
}

QString errorText(const std::optional<MediaError>& error, const char* fallback)
{
    return error ? error->message() : QString::fromUtf8(fallback);
}

// One track being written: hands the next sample of its reader output to its writer input;
// false when the output has run dry or the input refused the sample.
struct TrackCopy {
    AssetWriterInput* input = nullptr;
    std::function<bool()> copyOne;
};

// What the pumps report back once they have all ended.
struct PumpOutcome {
    std::atomic<bool> stalled{false};
    std::atomic<bool> threw{false};
};

// Copies one track until its output runs dry, an append is refused or the writer stops. The wait
// for the input ends at once when the writer has failed, and never lasts past writerPatience.
void pump(TrackCopy& copy, AssetWriter& writer, PumpOutcome& outcome)
{
    try {
        while (true) {
            if (!copy.input->waitUntilReady(writerPatience)) {
                if (writer.status() == AssetWriter::Status::writing) {
                    outcome.stalled = true;
                    AppLog::write(QStringLiteral("mixdown: a track made no progress for %1 s, giving up")
                                      .arg(writerPatience.count()));
                }
                break;
            }
            if (!copy.copyOne())
                break;
        }
    } catch (...) {
        outcome.threw = true;
    }
    copy.input->markAsFinished();
}

// By the name's own bytes, which Qt cannot spell when they are not valid UTF-8.
void removeFile(const QString& path)
{
    ::unlink(platform::FileNames::encode(path).constData());
}

[[noreturn]] void notAccepted()
{
    throw RecorderError::writerFailed(QStringLiteral("can't mix audio: track not accepted"));
}

} // namespace

QString temporaryPath(const QString& path)
{
    const QFileInfo movie(path);
    return movie.dir().filePath(QStringLiteral(".") + movie.completeBaseName() + QStringLiteral(".mixing.mov"));
}

std::optional<QString> title(const Track& track)
{
    return track.title;
}

bool flatten(const QString& path)
{
    const std::shared_ptr<const Asset> asset = Asset::make(path);
    std::vector<Track> enabledSound;
    for (const Track& track : asset->tracks(MediaType::audio)) {
        if (track.isEnabled)
            enabledSound.push_back(track);
    }
    if (enabledSound.size() < 2)
        return false;
    const std::vector<Track> video = asset->tracks(MediaType::video);

    const QString temporary = temporaryPath(path);
    removeFile(temporary); // a leftover of an earlier attempt

    // Until the new movie has replaced the recording, every way out removes it (after the writer
    // has let go of it).
    struct RemoveTemporary {
        QString path;
        bool armed = true;
        ~RemoveTemporary()
        {
            if (armed)
                removeFile(path);
        }
    } cleanup{temporary};

    AssetReader reader(asset);
    auto writer = std::make_unique<AssetWriter>(temporary, FileType::quickTimeMovie);

    // The pairs, in the order of the tracks of the new movie: the video as recorded, the mix, then
    // the sources, disabled.
    std::vector<TrackCopy> copies;
    try {
        for (const Track& track : video) {
            auto& output = reader.addPassthroughOutput(track);
            if (!writer->canAddInput())
                notAccepted();
            auto& input = writer->addPassthroughInput(MediaType::video, track.format);
            input.setTransform(track.preferredTransform);
            input.setMarksOutputTrackAsEnabled(track.isEnabled);
            input.setTitle(track.title);
            copies.push_back({&input, [&output, &input] {
                                  auto sample = output.copyNext();
                                  return sample && input.append(*sample);
                              }});
        }

        auto& mixOutput = reader.addAudioMixOutput(enabledSound, mixReadFormat);
        if (!writer->canAddInput())
            notAccepted();
        auto& mixInput = writer->addAudioInput(mixWriteSettings());
        mixInput.setTitle(mixTitle);
        mixInput.setExpectsMediaDataInRealTime(false);
        auto mixBuffer = std::make_shared<AudioBuffer>(); // reused from buffer to buffer
        copies.push_back({&mixInput, [&mixOutput, &mixInput, mixBuffer] {
                              return mixOutput.copyNext(*mixBuffer) && mixInput.append(*mixBuffer);
                          }});

        for (const Track& track : enabledSound) {
            auto& output = reader.addPassthroughOutput(track);
            if (!writer->canAddInput())
                notAccepted();
            auto& input = writer->addPassthroughInput(MediaType::audio, track.format);
            input.setMarksOutputTrackAsEnabled(false);
            input.setTitle(track.title);
            copies.push_back({&input, [&output, &input] {
                                  auto sample = output.copyNext();
                                  return sample && input.append(*sample);
                              }});
        }
    } catch (const MediaError&) {
        notAccepted();
    }

    if (!reader.startReading())
        throw RecorderError::writerFailed(errorText(reader.error(), "read failed"));
    if (!writer->startWriting())
        throw RecorderError::writerFailed(errorText(writer->error(), "write failed"));
    writer->startSession(MediaTime::zero());

    // Every track is copied on its own queue, all at once, from the one reader; the queues'
    // destruction waits for every copy to end.
    PumpOutcome outcome;
    {
        std::vector<std::unique_ptr<platform::dispatch::SerialQueue>> queues;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            queues.push_back(std::make_unique<platform::dispatch::SerialQueue>("mixdown." + std::to_string(i)));
            queues.back()->async([&copy = copies[i], &writer, &outcome] { pump(copy, *writer, outcome); });
        }
    }

    if (reader.status() == AssetReader::Status::failed || writer->status() == AssetWriter::Status::failed
        || outcome.stalled || outcome.threw) {
        const QString text = reader.error() ? reader.error()->message()
            : writer->error()                ? writer->error()->message()
                                             : QStringLiteral("mix failed");
        writer->cancelWriting();
        throw RecorderError::writerFailed(text);
    }
    if (!writer->finishWriting())
        throw RecorderError::writerFailed(errorText(writer->error(), "mix failed"));
    writer.reset();

    // The mix takes the recording's permissions (a failure removes it); rename() then replaces
    // the recording in one step; when that fails the recording is untouched and the complete
    // temporary movie stays.
    platform::FileOps::keepPermissions(path, temporary);
    if (std::rename(platform::FileNames::encode(temporary).constData(), platform::FileNames::encode(path).constData()) != 0) {
        cleanup.armed = false;
        throw platform::FileOps::FileError(QStringLiteral("replace"), path, errno);
    }
    cleanup.armed = false;
    return true;
}

} // namespace kestrine::AudioMixdown
