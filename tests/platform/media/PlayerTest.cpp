#include "platform/media/Composition.h"
#include "platform/media/Player.h"
#include "platform/media/detail/AudioFeed.h"

#include "support/MediaFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrine::platform::media;
using namespace kestrine::test;

namespace {

MediaTime at(double seconds) { return MediaTime::fromSeconds(seconds, editTimescale); }

// Runs the event loop until the condition holds; false after a generous limit.
bool waitFor(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 60'000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A 4 s frame-numbered movie with a tone; key frames every 2 s.
std::shared_ptr<FileAsset> movie(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("take.mov");
    TestMovie m;
    m.frames = 120;
    m.audioTracks = { TestTrack {} };
    writeTestMovie(path, m);
    return Asset::make(path);
}

// The same pictures as the ffmpeg command line encodes them with B-frames, key frames every 2 s:
// each key frame is decoded ahead of its time, as in most movies not made here.
std::shared_ptr<FileAsset> reorderedMovie(const QTemporaryDir& dir)
{
    movie(dir);
    const QString path = dir.filePath("reordered.mp4");
    EXPECT_TRUE(ffmpeg({ "-i", dir.filePath("take.mov"), "-an", "-c:v", "libx264", "-bf", "2", "-g", "60", "-keyint_min", "60",
        "-sc_threshold", "0", "-crf", "12", "-pix_fmt", "yuv420p", path }));
    return Asset::make(path);
}

// 0…2 s of the movie, then 3…4 s at half speed: 4 s.
std::shared_ptr<Composition> edit(const std::shared_ptr<FileAsset>& file)
{
    auto c = Composition::make();
    for (const Track& t : file->tracks()) {
        CompositionTrack* track = c->addMutableTrack(t.mediaType);
        track->insertTimeRange(MediaTimeRange(at(0), at(2)), *file, t, at(0));
        track->insertTimeRange(MediaTimeRange(at(3), at(1)), *file, t, at(2));
        track->scaleTimeRange(MediaTimeRange(at(2), at(1)), at(2));
    }
    return c;
}

int shownNumber(const Player& p)
{
    const auto f = p.currentFrame();
    return f.buffer ? readFrameNumber(*f.buffer) : -1;
}

} // namespace

TEST(Player, PlaysACompositionForwardWithFramesInTimeOrderAndCallsItsObserver)
{
    QTemporaryDir dir;
    auto file = movie(dir);
    Player player;
    std::vector<std::pair<double, int>> frames;
    QObject::connect(&player, &Player::frameChanged, [&] {
        const auto f = player.currentFrame();
        if (f.buffer)
            frames.emplace_back(f.time.seconds(), readFrameNumber(*f.buffer));
    });
    std::vector<double> observed;
    player.addPeriodicTimeObserver(frameDuration, [&](MediaTime t) { observed.push_back(t.seconds()); });

    player.replaceCurrentItem(PlayerItem { edit(file), nullptr, std::nullopt, {}, {} });
    ASSERT_TRUE(waitFor([&] { return !frames.empty(); }));
    EXPECT_EQ(frames.front(), std::make_pair(0.0, 0));
    EXPECT_EQ(player.rate(), 0.0);

    player.play();
    EXPECT_EQ(player.rate(), 1.0);
    ASSERT_TRUE(waitFor([&] { return player.currentTime() > at(1.0) && frames.size() >= 3; }));
    player.pause();
    EXPECT_EQ(player.rate(), 0.0);
    const MediaTime stopped = player.currentTime();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(player.currentTime(), stopped); // a paused clock stands still

    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_GT(frames[i].first, frames[i - 1].first);
        EXPECT_GT(frames[i].second, frames[i - 1].second);
    }
    // Every shown picture is the source frame of its time (1× for the first 2 s).
    for (const auto& [time, number] : frames) {
        if (time < 2.0) {
            EXPECT_EQ(number, int(std::lround(time * 30))) << time;
        }
    }
    ASSERT_GE(observed.size(), 3u);
    EXPECT_TRUE(std::is_sorted(observed.begin(), observed.end()));
}

TEST(Player, SeeksLandOnTheRequestedFrameOrTheKeyFrameBefore)
{
    QTemporaryDir dir;
    auto file = movie(dir);
    Player player;
    player.replaceCurrentItem(PlayerItem { edit(file), nullptr, std::nullopt, {}, {} });

    struct Case {
        double time;
        bool exact;
        double landsAt;
        double frameTime;
        int number;
    };
    const Case cases[] = {
        { 3.0, true, 3.0, 3.0, 105 },         // half speed: source 3.5 s
        { 2.51, true, 2.51, 2.51, 97 },       // between frames: composed for that time, showing the
                                              // source frame under it (source 3.25 s)
        { 1.5, true, 1.5, 1.5, 45 },          // back again
        { 1.9, false, 0.0, 0.0, 0 },          // to the key frame before
        { 9.0, true, 4.0, 4.0, 119 },        // past the end: the end, showing the last frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        std::optional<bool> finished;
        if (c.exact)
            player.seek(at(c.time), MediaTime::zero(), MediaTime::zero(), [&](bool f) { finished = f; });
        else
            player.seek(at(c.time), [&](bool f) { finished = f; });
        ASSERT_TRUE(waitFor([&] { return finished.has_value(); }));
        EXPECT_TRUE(*finished);
        EXPECT_EQ(player.currentTime(), at(c.landsAt));
        EXPECT_NEAR(player.currentFrame().time.seconds(), c.frameTime, 1e-6);
        EXPECT_EQ(shownNumber(player), c.number);
    }

    // A newer seek finishes the older one unfinished.
    std::optional<bool> first, second;
    player.seek(at(1.0), MediaTime::zero(), MediaTime::zero(), [&](bool f) { first = f; });
    player.seek(at(0.5), MediaTime::zero(), MediaTime::zero(), [&](bool f) { second = f; });
    ASSERT_TRUE(waitFor([&] { return second.has_value(); }));
    EXPECT_EQ(first, std::optional<bool>(false));
    EXPECT_EQ(second, std::optional<bool>(true));
    EXPECT_EQ(shownNumber(player), 15);
}

TEST(Player, ASeekAskedForByASeeksCompletionFinishes)
{
    // A scrub: the key frame first, the exact frame from its completion.
    QTemporaryDir dir;
    auto file = movie(dir);
    Player player;
    player.replaceCurrentItem(PlayerItem { edit(file), nullptr, std::nullopt, {}, {} });
    std::optional<bool> exact;
    player.seek(at(1.9), [&](bool) {
        player.seek(at(1.5), MediaTime::zero(), MediaTime::zero(), [&](bool f) { exact = f; });
    });
    ASSERT_TRUE(waitFor([&] { return exact.has_value(); }));
    EXPECT_TRUE(*exact);
    EXPECT_EQ(shownNumber(player), 45);
}

TEST(Player, ScrubsShowTheKeyFrameAtOrBeforeThenRestOnTheExactFrame)
{
    // Steps forwards and back across the key frames (0 and 2 s), to the last frame, past the end
    // and to 0, each as the player view makes it: a key-frame seek, the exact seek from its
    // completion.
    struct Step {
        double time;
        int key;   // the nearest picture's frame number
        int exact; // the number once the scrub rests
    };
    const Step steps[] = {
        { 1.97, 0, 59 },   // the last frame before a key frame
        { 2.0, 60, 60 },   // on a key frame
        { 3.99, 60, 119 }, // the last frame
        { 2.5, 60, 75 },   // back within the same interval
        { 0.5, 0, 15 },    // back across a key frame
        { 9.0, 60, 119 },  // past the end: the last frame
        { 0.0, 0, 0 },
        { 2.04, 60, 61 },
    };
    QTemporaryDir dir;
    const std::pair<const char*, std::shared_ptr<FileAsset>> files[] = {
        { "written here", movie(dir) },
        { "with B-frames", reorderedMovie(dir) },
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        Player player;
        player.replaceCurrentItem(PlayerItem { file, nullptr, std::nullopt, {}, {} });
        for (const Step& step : steps) {
            SCOPED_TRACE(step.time);
            std::optional<int> nearest;
            std::optional<bool> rested;
            player.seek(at(step.time), [&](bool finished) {
                EXPECT_TRUE(finished);
                nearest = shownNumber(player);
                player.seek(at(step.time), MediaTime::zero(), MediaTime::zero(), [&](bool f) { rested = f; });
            });
            ASSERT_TRUE(waitFor([&] { return rested.has_value(); }));
            EXPECT_EQ(nearest, step.key);
            EXPECT_TRUE(*rested);
            EXPECT_EQ(shownNumber(player), step.exact);
            // Composed for the very time asked for, showing the source frame under it.
            EXPECT_NEAR(player.currentFrame().time.seconds(), std::min(step.time, 4.0), 1e-6);
            EXPECT_EQ(player.currentTime(), std::min(at(step.time), at(4.0)));
        }
    }
}

TEST(Player, OnlyTheLatestOfABurstOfSeeksFinishesAndShows)
{
    QTemporaryDir dir;
    auto file = movie(dir);
    struct Case {
        const char* name;
        bool exact;
        int shown; // the last seek's picture
    };
    const Case cases[] = { { "exact", true, 81 }, { "key frame", false, 60 } };
    const double times[] = { 0.2, 3.5, 1.1, 3.9, 0.9, 2.7 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player player;
        player.replaceCurrentItem(PlayerItem { file, nullptr, std::nullopt, {}, {} });
        ASSERT_TRUE(waitFor([&] { return player.currentFrame().buffer != nullptr; }));
        std::vector<int> shown;
        QObject::connect(&player, &Player::frameChanged, [&] { shown.push_back(shownNumber(player)); });
        std::vector<std::optional<bool>> finished(std::size(times));
        for (std::size_t i = 0; i < std::size(times); ++i) {
            auto done = [&finished, i](bool f) { finished[i] = f; };
            if (c.exact)
                player.seek(at(times[i]), MediaTime::zero(), MediaTime::zero(), done);
            else
                player.seek(at(times[i]), done);
        }
        ASSERT_TRUE(waitFor([&] { return finished.back().has_value(); }));
        for (std::size_t i = 0; i + 1 < finished.size(); ++i)
            EXPECT_EQ(finished[i], std::optional<bool>(false)) << times[i];
        EXPECT_EQ(finished.back(), std::optional<bool>(true));
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), c.shown);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        EXPECT_EQ(shownNumber(player), c.shown);
        if (c.exact) {
            // No picture of a seek given up ever shows.
            EXPECT_EQ(shown, std::vector<int>({ c.shown }));
        } else {
            // At most the picture of the seek that was being made when the others came shows
            // before the last one's: its key frame, 0 or 60.
            EXPECT_LE(shown.size(), 2u);
            for (const int n : shown)
                EXPECT_TRUE(n == 0 || n == 60) << n;
        }
    }
}

TEST(Player, StopsAtTheItemsEndAndShowsNothingOnceEmptied)
{
    QTemporaryDir dir;
    auto file = movie(dir);
    Player player;
    int rateChanges = 0;
    QObject::connect(&player, &Player::rateChanged, [&] { ++rateChanges; });
    // A plain file limited to 0.3…0.6 s.
    player.replaceCurrentItem(PlayerItem { file, nullptr, std::nullopt, at(0.6), at(0.3) });
    ASSERT_TRUE(waitFor([&] { return player.currentFrame().buffer != nullptr; }));
    EXPECT_EQ(shownNumber(player), 9);
    player.play();
    ASSERT_TRUE(waitFor([&] { return player.rate() == 0.0; }));
    EXPECT_EQ(rateChanges, 2);
    EXPECT_EQ(player.currentTime(), at(0.6));
    EXPECT_LT(player.currentFrame().time, at(0.6));
    EXPECT_FALSE(player.error().has_value());

    // Emptied, the player has nothing to show.
    player.replaceCurrentItem(std::nullopt);
    EXPECT_EQ(player.currentFrame().buffer, nullptr);
    EXPECT_EQ(player.currentTime(), MediaTime::zero());
}

TEST(Player, AMovieThatIsGonePlaysOnWithoutSoundAndReportsItsError)
{
    QTemporaryDir dir;
    // A movie named but never written, as a listed file that was deleted meanwhile.
    Player player;
    player.replaceCurrentItem(PlayerItem { FileAsset::make(dir.filePath("gone.mov")), nullptr, std::nullopt, {}, {} });
    player.play();
    ASSERT_EQ(player.rate(), 1.0);
    // The clock starts (and with it the sound) and stops at once at the empty item's end.
    ASSERT_TRUE(waitFor([&] { return player.rate() == 0.0; }));
    EXPECT_TRUE(player.error().has_value());
    EXPECT_EQ(player.currentFrame().buffer, nullptr);
}

TEST(Player, AFileThatCannotBeReadPlaysAsAnErrorWithoutThrowing)
{
    QTemporaryDir dir;
    QFile text(dir.filePath("notes.mov"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a movie");
    text.close();
    struct Case {
        const char* name;
        MediaError::Code code;
    };
    const Case cases[] = { { "gone.mov", MediaError::Code::fileNotFound }, { "notes.mov", MediaError::Code::unreadable } };
    for (const Case& c : cases) {
        Player player;
        int told = 0;
        player.addPeriodicTimeObserver(at(0.1), [&](MediaTime) { ++told; });
        player.replaceCurrentItem(PlayerItem { Asset::make(dir.filePath(c.name)), nullptr, std::nullopt, {}, {} });
        player.play();
        // The start of playing tells the observer once, and the first tick, which looks for
        // sound to play, once more: nothing to show or play, and the error is the file's.
        ASSERT_TRUE(waitFor([&] { return told >= 2; })) << c.name;
        ASSERT_TRUE(player.error().has_value()) << c.name;
        EXPECT_EQ(player.error()->code(), c.code) << c.name;
        EXPECT_EQ(player.currentFrame().buffer, nullptr);
        player.pause();
    }
}

TEST(Player, SoundFeedPlaysTheItemFasterWithItsPitch)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tone.mov");
    TestMovie m;
    m.frames = 60;
    m.audioTracks = { TestTrack { std::nullopt, true, 1000, 0.5 } };
    writeTestMovie(path, m);
    // What the audio output would pull: 1.5 s of the 2 s item at double speed.
    kestrine::platform::media::detail::AudioFeed feed(Asset::make(path), std::nullopt, at(0.5), at(2.0), 2.0,
        AudioFormat { 48000, 2, SampleFormat::float32 });
    std::vector<float> pulled;
    std::vector<float> chunk(2 * 512);
    int sounding = 0;
    ASSERT_TRUE(waitFor([&] {
        const int got = feed.read(chunk.data(), 512);
        sounding += got;
        pulled.insert(pulled.end(), chunk.begin(), chunk.begin() + 2 * got);
        return sounding >= 35'000;
    }));
    const auto left = firstChannel(pulled, 2);
    EXPECT_NEAR(zeroCrossingFrequency(std::vector<float>(left.begin() + 2000, left.begin() + 32'000), 48000), 1000, 5);
    // 1.5 s at double speed lasts 0.75 s: the feed runs dry after about 36 000 frames.
    for (int i = 0; i < 40; ++i) {
        sounding += feed.read(chunk.data(), 512);
        QThread::msleep(5);
    }
    EXPECT_LE(sounding, 37'200);
}
