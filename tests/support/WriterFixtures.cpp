/*
 * Waits on conditions and reads movies back, through ffprobe's output or by decoding with
 * AssetReader. Both decoding functions take the same path: trackOf() picks the track, the output
 * is added before reading starts, it is drained, and the reader's status then tells a complete
 * read from a broken one. Failures are recorded with EXPECT, which does not stop the function, so
 * a caller can get an empty or partial result in a test that has already failed.
 */
#include "support/WriterFixtures.h"

#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace kestrine::test {

using namespace kestrine::platform::media;

bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    // Looks before checking the time, so a limit of zero still gets one look. It blocks the
    // calling thread and runs no event loop.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

QJsonArray ffprobeStreams(const QString& path, QJsonObject* format)
{
    QJsonObject json;
    const ToolRun run = ffprobe(path, &json);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    if (format)
        *format = json.value("format").toObject();
    return json.value("streams").toArray();
}

std::vector<double> ffprobePacketTimes(const QString& path, int index)
{
    // ffprobe counts this index over all streams of the file, whereas readFrames() and readSound()
    // count within one kind of track.
    const ToolRun run = runTool(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QString::number(index),
         QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time"), QStringLiteral("-of"),
         QStringLiteral("csv=p=0"), path});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    std::vector<double> times;
    for (const QByteArray& line : run.out.split('\n')) {
        if (!line.trimmed().isEmpty())
            times.push_back(line.trimmed().toDouble());
    }
    return times;
}

namespace {

// Track `index` of the kind; fails the current test when the movie has no such track.
std::optional<Track> trackOf(const Asset& asset, MediaType type, int index)
{
    const auto tracks = asset.tracks(type);
    // A negative index becomes a huge std::size_t and fails here too.
    EXPECT_LT(std::size_t(index), tracks.size()) << "no such track";
    if (std::size_t(index) >= tracks.size())
        return std::nullopt;
    return tracks[std::size_t(index)];
}

} // namespace

std::vector<ReadFrame> readFrames(const QString& path, int index)
{
    auto asset = Asset::make(path);
    const auto track = trackOf(*asset, MediaType::video, index);
    if (!track)
        return {};
    AssetReader reader(asset);
    auto& output = reader.addVideoOutput(*track);
    EXPECT_TRUE(reader.startReading());
    std::vector<ReadFrame> frames;
    // Keeps all pictures in memory: at 1280x720 each is about 3.7 MB, so this suits short movies.
    while (auto f = output.copyNext())
        frames.push_back({f->time.seconds(), f->buffer});
    EXPECT_EQ(reader.status(), AssetReader::Status::completed);
    return frames;
}

std::vector<float> readSound(const QString& path, int index)
{
    auto asset = Asset::make(path);
    const auto track = trackOf(*asset, MediaType::audio, index);
    if (!track)
        return {};
    AssetReader reader(asset);
    auto& output = reader.addAudioOutput(*track, AudioFormat{48000, 1, SampleFormat::float32});
    EXPECT_TRUE(reader.startReading());
    std::vector<float> samples;
    AudioBuffer buffer;
    // The same buffer is handed in each time, so its samples are appended before the next call. In
    // the result, sample 24000 lies at 0.5 s.
    while (output.copyNext(buffer))
        samples.insert(samples.end(), buffer.floats(), buffer.floats() + buffer.sampleCount());
    EXPECT_EQ(reader.status(), AssetReader::Status::completed);
    return samples;
}

} // namespace kestrine::test
