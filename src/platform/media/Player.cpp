/*
 * Plays an item by running a clock made of an anchor time, the instant it was set and the rate,
 * and by showing whatever picture is due on it. A 4 ms timer drives tick, which takes pictures
 * from the video feed, calls the time observers and stops at the item's end. A new item or a seek
 * anchors the clock at its target and holds it until the feed has its first picture; tick then
 * anchors again, starts the sound and completes the seek. A jump or rate change tears the sound
 * down, and playing on rebuilds it from the current time.
 */
#include "platform/media/Player.h"

#include "platform/media/AudioOutput.h"
#include "platform/media/detail/AudioFeed.h"
#include "platform/media/detail/VideoFeed.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestrine::platform::media {

namespace {

constexpr std::int32_t clockTimescale = 1'000'000'000;
constexpr int soundRate = 48000;
constexpr int soundChannels = 2;

// The sound of a feed as the audio output pulls it, in the output's sample format.
class FeedStream : public QIODevice {
public:
    // The feed is held by reference, so it must outlive this stream; stopAudio deletes the stream
    // before the feed for that reason.
    FeedStream(detail::AudioFeed& feed, QAudioFormat format, QObject* parent)
        : QIODevice(parent)
        , feed_(feed)
        , format_(format)
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 16384 + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 size) override
    {
        const int bytesPerFrame = format_.bytesPerFrame();
        // Only whole frames are delivered: with 8-byte stereo float frames, a request for 1001
        // bytes gives 125 frames, 1000 bytes. The cap also bounds the scratch buffer.
        const int frames = int(std::min<qint64>(size / bytesPerFrame, 16384));
        if (frames <= 0)
            return 0;
        if (format_.sampleFormat() == QAudioFormat::Float) {
            feed_.read(reinterpret_cast<float*>(data), frames);
        } else {
            scratch_.resize(std::size_t(frames) * soundChannels);
            feed_.read(scratch_.data(), frames);
            writeOutputSamples(scratch_.data(), scratch_.size(), format_, data);
        }
        return qint64(frames) * bytesPerFrame;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    detail::AudioFeed& feed_;
    QAudioFormat format_;
    std::vector<float> scratch_;
};

} // namespace

Player::Player(QObject* parent)
    : QObject(parent)
{
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    // About eight ticks fall within one frame at 30 frames a second, so a due picture waits only a
    // few milliseconds.
    timer_->setInterval(4);
    connect(timer_, &QTimer::timeout, this, &Player::tick);
}

Player::~Player()
{
    stopAudio();
    video_.reset();
    for (std::future<void>& ending : retiring_)
        ending.wait();
}

// Hands the feed to a worker so that replacing an item doesn't wait for its decoders to close. The
// future must be kept: one from std::async blocks in its destructor, so dropping it here would
// bring the wait back.
void Player::retireVideo()
{
    if (!video_)
        return;
    // The zero wait only polls, so just the futures already finished are dropped and the erasing
    // doesn't block.
    std::erase_if(retiring_, [](const std::future<void>& ending) {
        return ending.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    retiring_.push_back(std::async(std::launch::async, [feed = std::move(video_)]() mutable { feed.reset(); }));
}

MediaTime Player::itemStart() const
{
    if (!item_ || !item_->reversePlaybackEndTime.isNumeric())
        return MediaTime::zero();
    return std::max(MediaTime::zero(), item_->reversePlaybackEndTime);
}

// The earlier of the asset's duration and the forward limit, but not before the start: a 10 s
// asset starting at 4 s with a forward limit of 2 s ends at 4 s and is empty. An unreadable
// duration also gives an empty item. Seek's clamp needs this order of bounds.
MediaTime Player::itemEnd() const
{
    if (!item_)
        return MediaTime::zero();
    MediaTime end;
    try {
        end = item_->asset->duration();
    } catch (const MediaError&) {
        return itemStart();
    }
    if (item_->forwardPlaybackEndTime.isNumeric())
        end = std::min(end, item_->forwardPlaybackEndTime);
    return std::max(end, itemStart());
}

// Anchor plus elapsed wall time times rate: anchored at 10 s, 1.5 s later at rate 2 it gives 13 s.
// It isn't capped at the item's end; currentTime does that.
double Player::clockSeconds() const
{
    const double at = anchorSeconds_;
    if (rate_ <= 0 || holding_)
        return at;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - anchorWall_).count();
    return at + elapsed * rate_;
}

MediaTime Player::currentTime() const
{
    if (!item_)
        return MediaTime::zero();
    const MediaTime end = itemEnd();
    if (rate_ <= 0 || holding_)
        return std::min(MediaTime::fromSeconds(anchorSeconds_, clockTimescale), end);
    return std::min(MediaTime::fromSeconds(clockSeconds(), clockTimescale), end);
}

// Both halves are set together, since elapsed time counts from the instant that belongs to the
// anchored position.
void Player::anchor(double seconds)
{
    anchorSeconds_ = seconds;
    anchorWall_ = std::chrono::steady_clock::now();
}

void Player::replaceCurrentItem(std::optional<PlayerItem> item)
{
    // The old seek is told false before the item changes, and the sound and pictures of the old
    // item are let go before the new one is set.
    finishSeek(false);
    stopAudio();
    retireVideo();
    item_ = std::move(item);
    composition_.reset();
    error_.reset();
    frame_ = {};
    anchor(0);
    if (!item_ || !item_->asset) {
        item_.reset();
        timer_->stop();
        emit frameChanged();
        return;
    }
    try {
        composition_ = item_->videoComposition ? item_->videoComposition : VideoComposition::plain(*item_->asset);
    } catch (const MediaError& e) {
        // With no composition makeVideo builds no feed, so the clock still runs and only the
        // pictures are lacking.
        error_ = e;
    }
    const MediaTime start = itemStart();
    anchor(start.seconds());
    // Holding keeps the clock at the start until the first picture is there. Without a feed the
    // first tick releases it.
    holding_ = true;
    makeVideo();
    if (video_)
        video_->seek(start, MediaTime::zero());
    timer_->start();
    emit frameChanged();
}

void Player::makeVideo()
{
    video_.reset();
    if (!composition_ || !item_)
        return;
    const MediaTime fd = composition_->frameDuration;
    if (!fd.isNumeric() || fd <= MediaTime::zero() || composition_->renderSize.isEmpty())
        return;
    // The feed's thread says when a picture is there; the player looks at once rather than at
    // its next timer tick.
    // (The feed goes before the player does, so `this` outlives every call of it.)
    video_ = std::make_unique<detail::VideoFeed>(item_->asset, composition_, itemStart(), itemEnd(), [this] {
        // The feed calls from its own thread; the queued call moves the work to the player's
        // thread. Holding is checked there, as a timer tick may have released the clock in the
        // meantime.
        QMetaObject::invokeMethod(this, [this] {
            if (holding_)
                tick();
        }, Qt::QueuedConnection);
    });
}

void Player::setRate(double rate)
{
    // Written as a negation so that NaN pauses too.
    if (!(rate > 0))
        rate = 0;
    if (rate == rate_)
        return;
    // This must come before the new rate is stored, because clockSeconds uses the old one: after 4
    // s at rate 1, a switch to 2 would otherwise read as 8 s.
    anchor(clockSeconds());
    rate_ = rate;
    // While the clock is held the sound stays off; tick starts it once the picture has come.
    if (rate_ > 0 && !holding_)
        restartAudio();
    else
        stopAudio();
    if (item_ && (rate_ > 0 || holding_))
        timer_->start();
    for (auto& [token, o] : observers_)
        o.next = std::chrono::steady_clock::now();
    emit rateChanged();
    notifyObservers();
}

void Player::seek(const MediaTime& time, std::function<void(bool)> completion)
{
    seek(time, MediaTime::positiveInfinity(), MediaTime::positiveInfinity(), std::move(completion));
}

// The tolerance after the time is not used. Until the picture comes, currentTime already gives the
// target, or the landed key frame's time once tick has anchored there.
void Player::seek(const MediaTime& time, const MediaTime& toleranceBefore, const MediaTime&, std::function<void(bool)> completion)
{
    finishSeek(false);
    if (!item_ || !time.isNumeric()) {
        // The zero timer lets seek return before the completion runs, as it does for a seek that
        // is carried out.
        if (completion)
            QTimer::singleShot(0, this, [completion] { completion(false); });
        return;
    }
    // The feed finds the key frame and decodes on its own thread: nothing here waits for the file.
    const MediaTime target = std::clamp(time, itemStart(), itemEnd());
    stopAudio();
    anchor(target.seconds());
    seekCompletion_ = std::move(completion);
    seekPending_ = true;
    holding_ = true;
    if (video_)
        video_->seek(target, toleranceBefore);
    timer_->start();
}

void Player::finishSeek(bool finished)
{
    if (!seekPending_)
        return;
    seekPending_ = false;
    // The state is cleared before the call, so a completion may seek again without being run
    // twice. The explicit null is needed because a moved-from std::function has no defined
    // content.
    auto completion = std::move(seekCompletion_);
    seekCompletion_ = nullptr;
    if (completion)
        completion(finished);
}

int Player::addPeriodicTimeObserver(const MediaTime& interval, std::function<void(MediaTime)> observer)
{
    const int token = nextToken_++;
    // A zero, negative or non-numeric interval becomes one frame, 1/30 s.
    MediaTime step = interval.isNumeric() && interval > MediaTime::zero() ? interval : frameDuration;
    observers_[token] = Observer { step, std::move(observer), std::chrono::steady_clock::now() };
    return token;
}

void Player::removeTimeObserver(int token) { observers_.erase(token); }

void Player::notifyObservers()
{
    // Observers may add or remove observers while being called, so the tokens are copied first and
    // each is looked up again; a removed one is skipped.
    std::vector<int> tokens;
    for (const auto& [token, o] : observers_)
        tokens.push_back(token);
    const MediaTime now = currentTime();
    for (const int token : tokens) {
        auto it = observers_.find(token);
        if (it == observers_.end())
            continue;
        it->second.next = std::chrono::steady_clock::now()
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(it->second.interval.seconds()));
        // A copy is called, since an observer that removes itself would otherwise destroy the
        // function it is running in.
        auto call = it->second.call;
        call(now);
    }
}

// Tears down from the reader to the source: the sink pulls from the stream, and the stream from
// the feed.
void Player::stopAudio()
{
    if (sink_) {
        sink_->stop();
        delete sink_;
        sink_ = nullptr;
    }
    delete stream_;
    stream_ = nullptr;
    audio_.reset();
}

// Builds the sound from the current time, so the clock must be anchored first. The rate is fixed
// in the feed, which is why a rate change comes through here. Once noAudioDevice_ is set, this
// player tries no device again.
void Player::restartAudio()
{
    stopAudio();
    if (!item_ || rate_ <= 0 || noAudioDevice_)
        return;
    // A movie that cannot be read (gone, damaged) plays no sound; its picture reports the error.
    try {
        if (item_->asset->tracks(MediaType::audio).empty())
            return;
    } catch (const MediaError&) {
        return;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        noAudioDevice_ = true;
        return;
    }
    const std::optional<QAudioFormat> playable = outputFormat(device, soundRate, soundChannels);
    if (!playable) {
        noAudioDevice_ = true;
        return;
    }
    const QAudioFormat format = *playable;
    const MediaTime from = currentTime();
    const MediaTime end = itemEnd();
    if (!(from < end))
        return;
    audio_ = std::make_unique<detail::AudioFeed>(item_->asset, item_->audioMix, from, end, rate_,
        AudioFormat { soundRate, soundChannels, SampleFormat::float32 });
    stream_ = new FeedStream(*audio_, format, this);
    sink_ = new QAudioSink(device, format, this);
    connect(sink_, &QAudioSink::stateChanged, this, [this] {
        // A device that fails is given up: the clock plays on without sound.
        if (sink_ && sink_->error() != QAudio::NoError && sink_->error() != QAudio::UnderrunError) {
            noAudioDevice_ = true;
            // The sink is still emitting this signal, so deleting it must wait for the event loop.
            QTimer::singleShot(0, this, [this] { stopAudio(); });
        }
    });
    sink_->start(stream_);
    if (sink_->error() != QAudio::NoError) {
        noAudioDevice_ = true;
        stopAudio();
    }
}

void Player::tick()
{
    if (!item_) {
        timer_->stop();
        return;
    }
    if (holding_) {
        // After a jump the clock waits for the picture at the new time; a picture of a seek
        // given up for this one shows meanwhile.
        if (std::optional<VideoFrame> interim = video_ ? video_->takeInterim() : std::nullopt) {
            frame_ = Frame { interim->buffer, interim->time };
            emit frameChanged();
        }
        std::optional<VideoFrame> first = video_ ? video_->takeFirst() : std::nullopt;
        // A feed still working keeps the clock held. One that has ended without a picture, or no
        // feed at all, lets it go on, so sound and seek completion don't hang.
        if (!first && video_ && !video_->ended())
            return;
        if (first) {
            frame_ = Frame { first->buffer, first->time };
            emit frameChanged();
        } else if (video_ && video_->error()) {
            error_ = video_->error();
        }
        // Released before the completion runs, as a completion that seeks again sets the hold anew
        // and that must stand.
        holding_ = false;
        // A key-frame seek's clock starts at the key frame.
        const std::optional<MediaTime> landed = video_ ? video_->landed() : std::nullopt;
        // Anchoring again, even at the same time, leaves the wait out of the clock. A seek to 5 s
        // that lands on a key frame at 4 s plays on from 4 s.
        anchor(landed ? landed->seconds() : anchorSeconds_);
        if (rate_ > 0)
            restartAudio();
        finishSeek(true);
        notifyObservers();
        // A seek asked for by the completion holds again and needs the timer.
        if (rate_ <= 0 && !holding_)
            timer_->stop();
        return;
    }
    if (rate_ <= 0) {
        timer_->stop();
        return;
    }
    const MediaTime now = currentTime();
    if (video_) {
        // A late tick can find several pictures due; only the last is shown.
        auto due = video_->takeDue(now);
        if (!due.empty()) {
            frame_ = Frame { due.back().buffer, due.back().time };
            emit frameChanged();
        }
        if (video_->error() && !error_)
            error_ = video_->error();
    }
    const MediaTime end = itemEnd();
    if (now >= end) {
        // At the end the player stops there.
        anchor(end.seconds());
        // Rate, sound and timer are settled before anyone is told, so a slot or observer that
        // plays or seeks again finds its timer left running.
        rate_ = 0;
        stopAudio();
        timer_->stop();
        emit rateChanged();
        notifyObservers();
        return;
    }
    const auto wall = std::chrono::steady_clock::now();
    std::vector<int> tokens;
    for (const auto& [token, o] : observers_)
        if (wall >= o.next)
            tokens.push_back(token);
    for (const int token : tokens) {
        auto it = observers_.find(token);
        if (it == observers_.end())
            continue;
        const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(it->second.interval.seconds()));
        // Stepping from the planned time avoids drift: due at 100 ms with a 33 ms step and called
        // at 102 ms, the next is 133 ms. After a stall until 500 ms it is 500 ms, so missed calls
        // aren't made up in a burst.
        it->second.next = std::max(it->second.next + step, wall);
        auto call = it->second.call;
        call(now);
    }
}

} // namespace kestrine::platform::media
