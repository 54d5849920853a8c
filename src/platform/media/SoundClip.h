#pragma once
// A short sound file, decoded whole into memory, played on the default audio output: the
// counterpart of a loaded system sound. A QObject of the main thread; the output is fed from
// that thread's event loop, so the loop must run while it plays.
#include <QObject>

#include <chrono>
#include <memory>

class QAudioSink;
class QBuffer;

namespace kestrine::platform::media {

class SoundClip : public QObject {
    Q_OBJECT
public:
    // The sound file at `path` (any file an Asset reads, with a sound track); none when there is
    // no audio output or the file cannot be read.
    static std::unique_ptr<SoundClip> load(const QString& path);
    ~SoundClip() override;

    // Seconds of sound.
    double duration() const { return duration_; }
    // 0…1 of full loudness, for the next and the current play.
    void setVolume(float volume);
    // Plays from the beginning, cutting off a play in progress.
    void play();
    void stop();
    // From play() until the sound has run to its end, or stop(), or the output failed.
    bool isPlaying() const;

private:
    SoundClip(QAudioSink* sink, QByteArray pcm, double duration);

    QAudioSink* sink_;
    QBuffer* buffer_;
    double duration_;
    bool playing_ = false;
    std::chrono::steady_clock::time_point started_;
};

} // namespace kestrine::platform::media
