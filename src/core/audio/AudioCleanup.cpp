/*
 * Measures a stretch of sound in one or two readings and renders it in a further one. analyze()
 * finds the noise floor and the loudness, decides from them on the expander and the gain, and puts
 * both into a Report; render() builds a fresh Chain from that Report, so no filter state passes
 * from one reading to the next. readAudio() is the one way sound comes in, handing over buffers
 * that the chain changes in place before the meter or the writer sees them. Chain and
 * LoudnessMeter carry state between buffers, so each needs the buffers of one sound in order.
 */
#include "core/audio/AudioCleanup.h"

#include "core/audio/AudioGain.h"
#include "core/render/EditorError.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace kestrine {

using platform::media::Asset;
using platform::media::AssetReader;
using platform::media::AssetWriter;
using platform::media::AudioBuffer;
using platform::media::MediaTime;
using platform::media::MediaTimeRange;
using platform::media::MediaType;

namespace {

// K-weighting after BS.1770 at 48 kHz: stage 1, the high shelf that models the head; stage 2,
// the high pass (the revised low-frequency B-curve).
constexpr Biquad kWeightingShelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
    0.73248077421585};
// The values fill b0 to a2 and leave the input and output history at 0, so each copy in a meter
// starts from silence.
constexpr Biquad kWeightingHighPass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};

// Takes the mean square summed over the channels: 0.1 gives −10.691. The lower bound keeps the
// logarithm finite, so pure silence reads −120.691.
double loudnessOf(double energy)
{
    return 10 * std::log10(std::max(energy, 1e-12)) - 0.691;
}

// K-weights `frames` frames and adds each channel's squares to its sum. The channel count is a
// template argument for the common cases so that the channels' filters run side by side with
// their state in registers; 0 means "as given at run time".
template <int Fixed>
void kWeight(const float* samples, std::size_t frames, int channels, Biquad* filters, double* sums)
{
    const int n = Fixed > 0 ? Fixed : channels;
    for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = samples + f * std::size_t(n);
        for (int ch = 0; ch < n; ++ch) {
            // The filters lie in pairs per channel, shelf first, as the constructor pushes them:
            // channel 1 uses 2 and 3.
            const double shelved = filters[2 * ch].process(double(frame[ch]));
            const double weighted = filters[2 * ch + 1].process(shelved);
            sums[ch] += weighted * weighted;
        }
    }
}

} // namespace

LoudnessMeter::LoudnessMeter(double sampleRate, int channels)
    : channels_(channels)
    , blockSums_(std::size_t(channels), 0.0)
    , stepLength_(int(sampleRate / 10))
{
    filters_.reserve(std::size_t(channels) * 2);
    for (int ch = 0; ch < channels; ++ch) {
        filters_.push_back(kWeightingShelf);
        filters_.push_back(kWeightingHighPass);
    }
}

void LoudnessMeter::add(const float* samples, std::size_t count)
{
    // `count` is in samples, not frames: 7 stereo samples make 3 frames, and 6 samples are used.
    const std::size_t frames = count / std::size_t(channels_);
    const std::size_t used = frames * std::size_t(channels_);

    float peak = samplePeak_;
    for (std::size_t i = 0; i < used; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    samplePeak_ = peak;

    std::size_t done = 0;
    while (done < frames) {
        // A chunk never runs past the end of the current step, so the steps come out the same
        // however the sound is cut into buffers. With 4700 of 4800 frames held and 1000 arriving,
        // 100 close the step and 900 begin the next.
        const std::size_t chunk = std::min(frames - done, std::size_t(stepLength_ - stepCount_));
        const float* at = samples + done * std::size_t(channels_);
        switch (channels_) {
        case 1: kWeight<1>(at, chunk, 1, filters_.data(), blockSums_.data()); break;
        case 2: kWeight<2>(at, chunk, 2, filters_.data(), blockSums_.data()); break;
        default: kWeight<0>(at, chunk, channels_, filters_.data(), blockSums_.data()); break;
        }
        done += chunk;
        stepCount_ += int(chunk);
        if (stepCount_ == stepLength_) {
            double total = 0;
            for (double& sum : blockSums_) {
                total += sum;
                sum = 0;
            }
            // The channels are added with equal weight and not averaged, so the same signal in two
            // channels reads about 3 dB louder than in one. An unfinished step stays in the sums
            // and does not count towards the loudness.
            stepEnergies_.push_back(total / stepLength_);
            stepCount_ = 0;
        }
    }
}

std::optional<double> LoudnessMeter::integratedLUFS() const
{
    const std::vector<double>& e = stepEnergies_;
    // Four steps make the first 400 ms block. Leaving here also keeps the unsigned subtraction
    // below from wrapping round.
    if (e.size() < 4)
        return std::nullopt;
    const std::size_t blocks = e.size() - 3;
    // Block i spans steps i to i + 3, so 10 steps give 7 blocks, each 100 ms after the last.
    auto blockEnergy = [&e](std::size_t i) { return (e[i] + e[i + 1] + e[i + 2] + e[i + 3]) * 0.25; };

    double sum = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < blocks; ++i) {
        const double z = blockEnergy(i);
        if (loudnessOf(z) > -70) {
            sum += z;
            ++kept;
        }
    }
    if (kept == 0)
        return std::nullopt;
    // Energies are averaged, not decibels. Blocks of 0.1 and 0.001 average 0.0505, or about −13.7
    // LUFS, which puts the gate at −23.7; the second block, at −30.7, drops out and the result is
    // −10.7.
    const double relativeGate = loudnessOf(sum / double(kept)) - 10;

    double gatedSum = 0;
    std::size_t gated = 0;
    for (std::size_t i = 0; i < blocks; ++i) {
        const double z = blockEnergy(i);
        const double loudness = loudnessOf(z);
        // The absolute gate is tested again because the relative one can lie below it: a mean of
        // −65 sets it at −75.
        if (loudness > -70 && loudness > relativeGate) {
            gatedSum += z;
            ++gated;
        }
    }
    if (gated == 0)
        return std::nullopt;
    return loudnessOf(gatedSum / double(gated));
}

namespace AudioCleanup {

namespace {

constexpr float expanderFloorGain = 0.251f; // about −12 dB
// How long a wait for the writer to take more sound may last before the rendering gives up.
constexpr std::chrono::seconds writerPatience{30};

// The share of the old value a one-pole smoother keeps per frame. After `seconds` about 37 % of
// the old value is left; 5 ms at 48 kHz gives about 0.9958.
float smoothing(double sampleRate, double seconds)
{
    return float(std::exp(-1.0 / (sampleRate * seconds)));
}

// Filters in place and, with a threshold, turns quiet stretches down in the same pass. Without
// one, the envelope and the smoothed gain are left untouched.
template <int Fixed>
void runChain(Chain& chain, float* samples, std::size_t frames)
{
    const int n = Fixed > 0 ? Fixed : chain.channels;
    Biquad* highPass = chain.highPass.data();
    if (!chain.expanderThreshold) {
        for (std::size_t f = 0; f < frames; ++f) {
            float* frame = samples + f * std::size_t(n);
            for (int ch = 0; ch < n; ++ch)
                frame[ch] = float(highPass[ch].process(double(frame[ch])));
        }
        return;
    }

    const float threshold = *chain.expanderThreshold;
    const float envAttack = chain.envAttack, envRelease = chain.envRelease;
    const float gainAttack = chain.gainAttack, gainRelease = chain.gainRelease;
    float envelope = chain.envelope;
    float gain = chain.gainSmooth;
    for (std::size_t f = 0; f < frames; ++f) {
        float* frame = samples + f * std::size_t(n);
        // One peak over all channels drives one gain, so the balance between left and right does
        // not shift. It is taken after the high-pass, so low rumble counts for less.
        float peak = 0;
        for (int ch = 0; ch < n; ++ch) {
            const float y = float(highPass[ch].process(double(frame[ch])));
            frame[ch] = y;
            peak = std::max(peak, std::fabs(y));
        }
        // The envelope rises within about 5 ms and falls over about 120 ms, which bridges the zero
        // crossings of a wave.
        const float c = peak > envelope ? envAttack : envRelease;
        envelope = (1 - c) * peak + c * envelope;
        // Every decibel under the threshold takes one more off, down to the floor gain.
        const float target = threshold > envelope && envelope > 0 ? std::max(envelope / threshold, expanderFloorGain) : 1.0f;
        // Attack here is the gain falling, with 8 ms; release is its return, with 200 ms. At a
        // threshold of 0.01 an envelope of 0.005 aims for a gain of 0.5, while 0.001 would give
        // 0.1 and is held at 0.251.
        const float g = gain > target ? gainAttack : gainRelease;
        gain = (1 - g) * target + g * gain;
        for (int ch = 0; ch < n; ++ch)
            frame[ch] *= gain;
    }
    // Written back so that the next buffer carries on from here; otherwise the gain would jump at
    // each buffer's edge.
    chain.envelope = envelope;
    chain.gainSmooth = gain;
}

void applyGain(float* samples, std::size_t count, float gain)
{
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = AudioGain::softClip(samples[i] * gain, ceiling);
}

QString errorText(const std::optional<platform::media::MediaError>& error, const char* fallback)
{
    return error ? error->message() : QString::fromUtf8(fallback);
}

// Reads `range` of the first sound track of `asset` as 48 kHz stereo float and hands each buffer
// to `body`, which may change its samples. An asset without sound reads nothing.
template <class Body>
void readAudio(const std::shared_ptr<const Asset>& asset, const MediaTimeRange& range, Body&& body)
{
    const std::vector<platform::media::Track> tracks = asset->tracks(MediaType::audio);
    if (tracks.empty())
        return;
    AssetReader reader(asset);
    reader.setTimeRange(range);
    auto& output = reader.addAudioOutput(tracks.front(), readFormat);
    if (!reader.startReading())
        throw EditorError::cannotExport(errorText(reader.error(), "cannot read audio"));
    AudioBuffer buffer; // its storage is reused from buffer to buffer
    // A body must not keep the sample pointer beyond its call, as the next round reuses the
    // storage.
    while (output.copyNext(buffer))
        body(buffer);
    // The loop ends alike at the end of the sound and on a failure; without this check a broken
    // source would pass for a short one.
    if (reader.status() == AssetReader::Status::failed)
        throw EditorError::cannotExport(errorText(reader.error(), "audio read failed"));
}

// The noise floor and the loudness after the high-pass alone, from one reading of the sound.
struct FirstLook {
    double noiseFloorDB = -160;
    std::optional<double> plainLUFS;
};

FirstLook firstLook(const std::shared_ptr<const Asset>& asset, const MediaTimeRange& range)
{
    constexpr int window = 2400; // samples of channel 0: 50 ms
    // No floor is known yet, so this chain is the high-pass alone.
    Chain chain(2, 48000, std::nullopt);
    LoudnessMeter meter(48000, 2);
    std::vector<float> levels;
    float sum = 0;
    int count = 0;
    readAudio(asset, range, [&](AudioBuffer& buffer) {
        float* samples = buffer.floats();
        const std::size_t n = buffer.sampleCount();
        chain.process(samples, n);
        meter.add(samples, n);
        // A stride of 2 picks channel 0 of the interleaved pairs. The sum and the count live
        // outside the body, so a window may span two buffers; an unfinished last window is
        // dropped.
        for (std::size_t i = 0; i < n; i += 2) {
            sum += samples[i] * samples[i];
            if (++count == window) {
                levels.push_back(std::sqrt(sum / float(window)));
                sum = 0;
                count = 0;
            }
        }
    });
    FirstLook look;
    look.plainLUFS = meter.integratedLUFS();
    if (!levels.empty()) {
        std::sort(levels.begin(), levels.end());
        // Of 200 sorted levels this takes index 20; with fewer than 10 it takes the quietest.
        const float tenthPercentile = levels[levels.size() / 10];
        look.noiseFloorDB = tenthPercentile > 0 ? 20 * std::log10(double(tenthPercentile)) : -160;
    }
    return look;
}

std::optional<double> loudnessAfterChain(const std::shared_ptr<const Asset>& asset, const MediaTimeRange& range,
    std::optional<double> noiseFloorDB)
{
    Chain chain(2, 48000, noiseFloorDB);
    LoudnessMeter meter(48000, 2);
    readAudio(asset, range, [&](AudioBuffer& buffer) {
        chain.process(buffer.floats(), buffer.sampleCount());
        meter.add(buffer.floats(), buffer.sampleCount());
    });
    return meter.integratedLUFS();
}

} // namespace

Chain::Chain(int channels, double sampleRate, std::optional<double> noiseFloorDB)
    : channels(channels)
    , envAttack(smoothing(sampleRate, 0.005))
    , envRelease(smoothing(sampleRate, 0.120))
    , gainAttack(smoothing(sampleRate, 0.008))
    , gainRelease(smoothing(sampleRate, 0.200))
{
    // The audio-cookbook high pass at 80 Hz, Q 0.707.
    const double w0 = 2 * std::numbers::pi * 80 / sampleRate;
    // sin(w0) / (2Q), with 2 × 0.707 = 1.414.
    const double alpha = std::sin(w0) / 1.414;
    const double a0 = 1 + alpha;
    const double cosW0 = std::cos(w0);
    Biquad section;
    // Everything is divided by a0, since Biquad takes it as 1. The three b values add up to 0, so
    // a constant offset is filtered out.
    section.b0 = (1 + cosW0) / 2 / a0;
    section.b1 = -(1 + cosW0) / a0;
    section.b2 = (1 + cosW0) / 2 / a0;
    section.a1 = -2 * cosW0 / a0;
    section.a2 = (1 - alpha) / a0;
    highPass.assign(std::size_t(channels), section);
    // Turned into a linear level to compare with the envelope directly: a floor of −60 dB gives
    // −52 dB, about 0.0025.
    if (noiseFloorDB)
        expanderThreshold = float(std::pow(10.0, (*noiseFloorDB + 8) / 20));
}

void Chain::process(float* samples, std::size_t count)
{
    const std::size_t frames = count / std::size_t(channels);
    if (channels == 2)
        runChain<2>(*this, samples, frames);
    else
        runChain<0>(*this, samples, frames);
}

Report analyze(const std::shared_ptr<const Asset>& asset, const MediaTimeRange& range)
{
    const auto [floor, plain] = firstLook(asset, range);
    // A floor of −100 or less counts as silence and needs no expander. The gap of over 20 leaves
    // more than 12 dB between the threshold, 8 above the floor, and the loudness: −60 and −30 turn
    // it on, −45 and −30 do not.
    const bool expanderOn = floor > -100 && plain && *plain - floor > 20;
    // Without the expander the chain is the one just measured: no second reading.
    const std::optional<double> voice = expanderOn ? loudnessAfterChain(asset, range, floor) : plain;
    // Only the boost is capped: −26 gives +10 dB, −50 would need 34 and gets 30, and −10 gives −6.
    const double gainDB = voice ? std::min(targetLUFS - *voice, maxGainDB) : 0;
    return Report{floor, voice, gainDB, expanderOn};
}

void render(const std::shared_ptr<const Asset>& asset, const MediaTimeRange& range, const Report& report,
    const QString& path)
{
    render(asset, range, report, path, platform::media::FileType::m4a);
}

void render(const std::shared_ptr<const Asset>& asset, const MediaTimeRange& range, const Report& report,
    const QString& path, platform::media::FileType type)
{
    QFile::remove(path); // whatever was there is replaced; a failure shows when writing starts

    const bool pcm = type == platform::media::FileType::coreAudioFormat;
    AssetWriter writer(path, pcm ? platform::media::FileType::coreAudioFormat : platform::media::FileType::m4a);
    platform::media::AudioSettings settings;
    settings.codec = pcm ? platform::media::AudioSettings::Codec::linearPCMFloat32
                         : platform::media::AudioSettings::Codec::aac;
    settings.sampleRate = 48000;
    settings.channelCount = 2;
    settings.bitRate = 192000;
    auto& input = writer.addAudioInput(settings);
    input.setExpectsMediaDataInRealTime(false);
    if (!writer.startWriting())
        throw EditorError::cannotExport(errorText(writer.error(), "audio writer"));
    writer.startSession(MediaTime::zero());

    // The same floor as in the analysis gives the same threshold; the report's gain holds for that
    // chain only.
    Chain chain(2, 48000, report.expanderOn ? std::optional(report.noiseFloorDB) : std::nullopt);
    const float gain = float(std::pow(10.0, report.gainDB / 20));
    std::int64_t framesWritten = 0;
    readAudio(asset, range, [&](AudioBuffer& buffer) {
        // The chain runs before the gain, because its threshold was measured on sound without the
        // gain.
        chain.process(buffer.floats(), buffer.sampleCount());
        applyGain(buffer.floats(), buffer.sampleCount(), gain);
        // The file's time line starts at 0 and runs on without gaps, whatever the source times.
        buffer.time = MediaTime(framesWritten, 48000);
        // Counted in whole frames, so no rounding builds up over a long sound.
        framesWritten += buffer.frameCount();
        // The wait ends as soon as the writer stops writing (it failed), and never lasts for ever.
        if (!input.waitUntilReady(writerPatience) || !input.append(buffer))
            throw EditorError::cannotExport(errorText(writer.error(), "audio append failed"));
    });
    input.markAsFinished();
    if (!writer.finishWriting() || writer.status() != AssetWriter::Status::completed)
        throw EditorError::cannotExport(errorText(writer.error(), "audio finish failed"));
}

Measurement measure(const QString& path)
{
    const std::shared_ptr<const Asset> asset = Asset::make(path);
    const MediaTimeRange whole(MediaTime::zero(), asset->duration());
    LoudnessMeter meter(48000, 2);
    // No chain here: the file is measured as it stands, so one written by render() shows the
    // outcome of gain and clip.
    readAudio(asset, whole, [&](AudioBuffer& buffer) { meter.add(buffer.floats(), buffer.sampleCount()); });
    const float peak = meter.samplePeak();
    return Measurement{meter.integratedLUFS(), peak > 0 ? 20 * std::log10(double(peak)) : -160};
}

} // namespace AudioCleanup
} // namespace kestrine
