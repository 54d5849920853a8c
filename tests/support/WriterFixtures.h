#pragma once
// Fixtures for the recording writers' tests: waiting for a writer to take the next sample, and
// reading what a movie holds back through ffprobe (a client we did not write) and our reader.
#include "platform/image/PixelBuffer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace kestrine::test {

// Polls `ready` until it holds, for at most ten seconds; false when it never did. The writers'
// appends never wait, so a test that wants every sample taken waits here first.
bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds within = std::chrono::seconds(10));

// ffprobe's streams of the movie, and its format when asked; fails the current test when
// ffprobe fails or complains.
QJsonArray ffprobeStreams(const QString& path, QJsonObject* format = nullptr);

// The presentation times, in seconds, of the packets of stream `index` in decode order, as
// ffprobe lists them; fails the current test when ffprobe fails.
std::vector<double> ffprobePacketTimes(const QString& path, int index);

struct ReadFrame {
    double time = 0;
    std::shared_ptr<const platform::image::PixelBuffer> buffer; // BGRA
};
// Every decoded picture of video track `index` of the movie, with its time, by our reader.
std::vector<ReadFrame> readFrames(const QString& path, int index = 0);

// The sound of the movie's audio track `index` as 48 kHz mono floats from the track's start,
// by our reader.
std::vector<float> readSound(const QString& path, int index = 0);

} // namespace kestrine::test
