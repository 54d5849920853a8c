#pragma once
// Plays one item (an asset with an optional video composition and audio mix, optionally limited
// to a stretch) against a clock: the pictures are made ahead on worker threads and the latest
// due one is offered to a view; the sound goes to the default audio output through Qt
// Multimedia. Without an audio device the clock runs on the system's monotonic clock alone, so
// playing works the same headless.
//
// A QObject of the thread that makes it (the main thread): every call, signal, observer and
// seek completion happens on that thread. Seeks are exact (zero tolerances) or may land on the
// key frame at or before the time; a newer seek finishes an older one with `false`. Seeking never
// waits for the file: the decoders stay open on their own thread from seek to seek, and only the
// latest seek is made (a key-frame seek's picture already on its way still shows meanwhile, which
// keeps pictures coming while a scrub goes on).
#include "platform/image/PixelBuffer.h"
#include "platform/media/Asset.h"
#include "platform/media/AudioMix.h"
#include "platform/media/VideoComposition.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <optional>
#include <vector>

class QAudioSink;
class QIODevice;
class QTimer;

namespace kestrine::platform::media {

namespace detail {
class AudioFeed;
class VideoFeed;
} // namespace detail

struct PlayerItem {
    std::shared_ptr<const Asset> asset;
    std::shared_ptr<const VideoComposition> videoComposition;
    std::optional<AudioMix> audioMix;
    // Where playing stops going forwards; invalid: the asset's end.
    MediaTime forwardPlaybackEndTime;
    // Where the item starts (and where playing backwards would stop); invalid: zero.
    MediaTime reversePlaybackEndTime;
};

class Player : public QObject {
    Q_OBJECT
public:
    explicit Player(QObject* parent = nullptr);
    ~Player() override;

    // The item to play; none empties the player. The rate is kept: a playing player plays the
    // new item from its start.
    void replaceCurrentItem(std::optional<PlayerItem> item);
    const std::optional<PlayerItem>& currentItem() const { return item_; }

    void play() { setRate(1.0); }
    void pause() { setRate(0.0); }
    // 0 pauses; a positive rate plays that many times as fast (the sound keeps its pitch).
    // Negative rates are not played: they pause.
    void setRate(double rate);
    double rate() const { return rate_; }

    // The clock's time within the item.
    MediaTime currentTime() const;
    // Moves to `time` (clamped to the item): exactly with zero tolerances, else to the key frame
    // at or before it when that lies within the tolerance before. `completion(finished)` runs
    // once the picture at the new time is ready, or with false when a newer seek or item came.
    void seek(const MediaTime& time, const MediaTime& toleranceBefore, const MediaTime& toleranceAfter,
        std::function<void(bool)> completion = {});
    // Seeks to the key frame at or before the time, the cheapest seek.
    void seek(const MediaTime& time, std::function<void(bool)> completion = {});

    // Calls `observer` with the current time every `interval` while playing, and once whenever
    // the time jumps (a seek, a new item) or the rate changes. Returns a token for removal.
    int addPeriodicTimeObserver(const MediaTime& interval, std::function<void(MediaTime)> observer);
    void removeTimeObserver(int token);

    struct Frame {
        std::shared_ptr<const image::PixelBuffer> buffer; // BGRA; none before the first picture
        MediaTime time;
    };
    // The picture a view shows now.
    Frame currentFrame() const { return frame_; }
    // Whether the sound reaches an audio device.
    bool hasAudioOutput() const { return sink_ != nullptr; }
    // A reason when the item's pictures can't be made.
    std::optional<MediaError> error() const { return error_; }

signals:
    void frameChanged();
    void rateChanged();

private:
    struct Observer {
        MediaTime interval;
        std::function<void(MediaTime)> call;
        std::chrono::steady_clock::time_point next;
    };
    MediaTime itemStart() const;
    MediaTime itemEnd() const;
    double clockSeconds() const;
    void anchor(double seconds);
    void makeVideo();
    void retireVideo();
    void restartAudio();
    void stopAudio();
    void tick();
    void notifyObservers();
    void finishSeek(bool finished);

    std::optional<PlayerItem> item_;
    std::shared_ptr<const VideoComposition> composition_; // the item's, else what the asset shows plainly
    double rate_ = 0;
    double anchorSeconds_ = 0;
    std::chrono::steady_clock::time_point anchorWall_;
    bool holding_ = false; // the clock waits for the picture after a seek
    Frame frame_;
    std::optional<MediaError> error_;

    std::unique_ptr<detail::VideoFeed> video_;
    // Feeds of replaced items being ended away from the main thread (closing their decoders
    // joins threads); the player waits for them before it goes, as their callbacks name it.
    std::vector<std::future<void>> retiring_;
    std::unique_ptr<detail::AudioFeed> audio_;
    QAudioSink* sink_ = nullptr;
    QIODevice* stream_ = nullptr;
    bool noAudioDevice_ = false;
    QTimer* timer_ = nullptr;

    std::function<void(bool)> seekCompletion_;
    bool seekPending_ = false;
    int nextToken_ = 1;
    std::map<int, Observer> observers_;
};

} // namespace kestrine::platform::media
