#pragma once
// Movies and sound files with a shape the export tests need, made at test time: pictures that
// start late or stop early, key frames as often as wanted, and sound tracks made of tone and
// silence stretches; plus readers that measure what an export wrote.
#include "platform/media/AssetWriter.h"
#include "platform/media/AudioBuffer.h"

#include <QString>
#include <QTransform>

#include <optional>
#include <vector>

namespace kestrine::test {

// A stretch of sound: a sine tone, or silence when the amplitude is 0.
struct SoundStretch {
    double seconds = 1;
    double frequency = 440;
    double amplitude = 0.25;
};

struct SoundTrack {
    std::optional<QString> title;
    bool enabled = true;
    std::vector<SoundStretch> stretches; // from movie time 0 on, back to back
};

struct PatternMovie {
    platform::media::FileType type = platform::media::FileType::quickTimeMovie;
    int width = 320;
    int height = 240;
    int fps = 30;
    // Pictures of frames [firstFrame, endFrame), each at its own time (frame / fps).
    int firstFrame = 0;
    int endFrame = 60;
    bool video = true;
    int keyFrameInterval = 60;
    QTransform transform; // the picture track's preferred transform
    std::vector<SoundTrack> audio;
};

// Writes the movie and finishes it; fails the current test on any writer failure.
void writePatternMovie(const QString& path, const PatternMovie& movie);
// A CAF file (48 kHz stereo float) of the stretches in order.
void writeSoundFile(const QString& path, const std::vector<SoundStretch>& stretches);

// The whole sound of the file's first audio track (or, with `mix`, of all its enabled audio
// tracks summed), as mono float at `rate`, from movie time 0 (silence before the sound starts).
std::vector<float> readSound(const QString& path, int rate = 48000, bool mix = false);
// The amplitude of a `frequency` sine in samples[from, to) (Goertzel), at `rate`.
double toneAmplitude(const std::vector<float>& samples, int rate, double frequency, std::size_t from, std::size_t to);
// The largest magnitude in samples[from, to).
float peak(const std::vector<float>& samples, std::size_t from, std::size_t to);
// Where sound starts after at least `quiet` seconds below `threshold`: the onsets, in seconds.
std::vector<double> onsets(const std::vector<float>& samples, int rate, float threshold, double quiet);

// Frame numbers of the test pattern in every decoded picture of the file's first video track.
std::vector<int> frameNumbers(const QString& path);

// ffprobe's duration of the file's format, in seconds; a negative value when ffprobe fails.
double probedDuration(const QString& path);

} // namespace kestrine::test
