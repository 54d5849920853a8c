/*
 * Decodes a file's first sound track into one block of PCM in the default output's format, then
 * plays that block from a memory buffer through an audio sink. load() does all the decoding, so
 * play() only rewinds the buffer and restarts the sink. The playing_ flag, the sink's state and
 * the clock time noted by play() together decide what isPlaying() answers.
 */
#include "platform/media/SoundClip.h"

#include "platform/media/AssetReader.h"
#include "platform/media/AudioOutput.h"

#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

namespace kestrine::platform::media {

namespace {

constexpr int clipChannels = 2;

// The whole sound of the file's first sound track at `format`'s rate, in its sample format;
// empty when it cannot be read.
QByteArray decode(const QString& path, const QAudioFormat& format)
{
    try {
        const auto asset = Asset::make(path);
        const auto sound = asset->tracks(MediaType::audio);
        if (sound.empty())
            return {};
        AssetReader reader(asset);
        auto& output = reader.addAudioOutput(sound.front(), AudioFormat { format.sampleRate(), clipChannels, SampleFormat::float32 });
        if (!reader.startReading())
            return {};
        QByteArray pcm;
        AudioBuffer buffer;
        while (output.copyNext(buffer)) {
            const std::size_t count = buffer.sampleCount();
            // The array grows by bytes per single sample, not per frame: a count of 1024 in a
            // 16-bit format adds 2048 bytes.
            const qsizetype at = pcm.size();
            pcm.resize(at + qsizetype(count) * format.bytesPerSample());
            writeOutputSamples(buffer.floats(), count, format, pcm.data() + at);
        }
        // The loop also ends when reading fails, so the status is checked to keep a cut-off sound
        // from passing as whole.
        if (reader.status() != AssetReader::Status::completed)
            return {};
        return pcm;
    } catch (const MediaError&) {
        return {};
    }
}

} // namespace

std::unique_ptr<SoundClip> SoundClip::load(const QString& path)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return nullptr;
    // The device's own rate spares the output a second conversion.
    const int rate = device.preferredFormat().sampleRate() > 0 ? device.preferredFormat().sampleRate() : 48000;
    const auto format = outputFormat(device, rate, clipChannels);
    if (!format)
        return nullptr;
    QByteArray pcm = decode(path, *format);
    if (pcm.isEmpty())
        return nullptr;
    // At 48000 Hz with 4 bytes a frame, 192000 bytes are 48000 frames, or 1.0 second.
    const double duration = double(pcm.size() / format->bytesPerFrame()) / format->sampleRate();
    return std::unique_ptr<SoundClip>(new SoundClip(new QAudioSink(device, *format), std::move(pcm), duration));
}

SoundClip::SoundClip(QAudioSink* sink, QByteArray pcm, double duration)
    : sink_(sink)
    , buffer_(new QBuffer(this))
    , duration_(duration)
{
    sink_->setParent(this);
    buffer_->setData(std::move(pcm));
    buffer_->open(QIODevice::ReadOnly);
    connect(sink_, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && sink_->error() != QAudio::NoError)
            playing_ = false;
    });
}

SoundClip::~SoundClip()
{
    // The sink must stop reading buffer_ before the QObject base deletes both as children.
    sink_->stop();
}

void SoundClip::setVolume(float volume) { sink_->setVolume(volume); }

void SoundClip::play()
{
    sink_->stop();
    buffer_->seek(0);
    started_ = std::chrono::steady_clock::now();
    // Set before start(), so that a failure the stateChanged handler sees during that call is not
    // overwritten.
    playing_ = true;
    sink_->start(buffer_);
    if (sink_->error() != QAudio::NoError && sink_->error() != QAudio::UnderrunError)
        playing_ = false;
}

void SoundClip::stop()
{
    playing_ = false;
    sink_->stop();
}

bool SoundClip::isPlaying() const
{
    if (!playing_)
        return false;
    // The output goes idle once it has taken the last bytes, a little before they are heard; the
    // sound counts as playing until its length has passed.
    if (sink_->state() == QAudio::ActiveState)
        return true;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
    return elapsed.count() < duration_;
}

} // namespace kestrine::platform::media
