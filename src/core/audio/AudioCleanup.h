#pragma once
// Loudness measurement after ITU-R BS.1770 (LoudnessMeter, built from Biquad sections) and the
// voice clean-up of an export: analyze() measures a stretch of sound, render() writes it through
// an 80 Hz high-pass, an optional downward expander, the gain to −16 LUFS and a soft clip below
// 0.891 of full scale into an AAC file. All sound is read as 48 kHz stereo float.
#include "platform/media/Asset.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MediaTime.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace kestrine {

// One second-order section in direct form I; a0 is normalised to 1.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0;
    double a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0; // last and second-to-last input
    double y1 = 0, y2 = 0; // last and second-to-last output

    double process(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    friend bool operator==(const Biquad&, const Biquad&) = default;
};

// Integrated loudness of interleaved float samples: K-weighting with the 48 kHz coefficients
// (whatever the rate), 100 ms steps, 400 ms blocks overlapping by three quarters, an absolute gate
// at −70 LUFS and a relative gate 10 LU under the blocks that pass it. Keeps one double per step.
class LoudnessMeter {
public:
    LoudnessMeter(double sampleRate, int channels); // channels ≥ 1

    // Whole frames of `samples` only; a trailing partial frame is ignored, also for the peak.
    void add(const float* samples, std::size_t count);

    // The loudness in LUFS of everything added, or nothing under 400 ms or when every block is gated.
    std::optional<double> integratedLUFS() const;
    // The largest sample magnitude added, before filtering (1 = full scale).
    float samplePeak() const { return samplePeak_; }
    int channels() const { return channels_; }
    int stepLength() const { return stepLength_; }

private:
    int channels_;
    std::vector<Biquad> filters_; // per channel: the high shelf, then the high pass
    std::vector<double> blockSums_;
    std::vector<double> stepEnergies_;
    int stepCount_ = 0;
    int stepLength_;
    float samplePeak_ = 0;
};

namespace AudioCleanup {

inline constexpr double targetLUFS = -16;
inline constexpr double maxGainDB = 30;
inline constexpr float ceiling = 0.891f; // about −1 dBFS
// The form in which all sound is read: 48 kHz, two channels, interleaved float.
inline constexpr platform::media::AudioFormat readFormat{48000, 2, platform::media::SampleFormat::float32};

struct Report {
    double noiseFloorDB = -160;          // −160 when none could be measured
    std::optional<double> inputLUFS;     // after the high-pass and the expander, before the gain
    double gainDB = 0;                   // 0 without a loudness
    bool expanderOn = false;

    friend bool operator==(const Report&, const Report&) = default;
};

// The per-sample clean-up: a high-pass per channel and, with a noise floor, a downward expander
// whose threshold sits 8 dB above it. State carries over from buffer to buffer.
struct Chain {
    std::vector<Biquad> highPass;
    int channels;
    std::optional<float> expanderThreshold; // linear; absent: no expander
    float envelope = 0;
    float gainSmooth = 1;
    float envAttack, envRelease, gainAttack, gainRelease;

    Chain(int channels, double sampleRate, std::optional<double> noiseFloorDB);
    // Whole frames of `samples`, in place; a trailing partial frame is left as it is.
    void process(float* samples, std::size_t count);
};

// Measures the sound of `range` of `asset`: noise floor, loudness, whether the expander is worth
// using and the gain to −16 LUFS. An asset without sound gives (−160, nothing, 0, false).
// Throws the platform's MediaError or EditorError::cannotExport.
Report analyze(const std::shared_ptr<const platform::media::Asset>& asset, const platform::media::MediaTimeRange& range);
// Writes `range` of `asset` through the clean-up chain of `report` to an M4A file at `path`
// (replacing what is there), its time line starting at 0. Throws like analyze(); a partly
// written file stays for the caller to remove.
void render(const std::shared_ptr<const platform::media::Asset>& asset, const platform::media::MediaTimeRange& range,
    const Report& report, const QString& path);
// The same into a file of `type`: m4a (AAC, as above) or coreAudioFormat (32-bit float PCM), for
// a voice that is mixed and encoded again afterwards and so should not lose anything on the way.
void render(const std::shared_ptr<const platform::media::Asset>& asset, const platform::media::MediaTimeRange& range,
    const Report& report, const QString& path, platform::media::FileType type);

struct Measurement {
    std::optional<double> lufs;
    double peakDB = -160;
};
// Loudness and sample peak of the whole sound file at `path`.
Measurement measure(const QString& path);

} // namespace AudioCleanup
} // namespace kestrine
