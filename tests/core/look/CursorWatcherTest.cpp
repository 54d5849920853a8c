/*
 * Runs a CursorWatcher against a fake source that the test shares with it, changing the source's
 * picture or delay while polling goes on. Since a change shows only after a later poll, checks on
 * new state wait through eventually(), while the counts after stop() or destruction are compared
 * across a fixed sleep. stop() hands back the collected shapes, which the tests use to count
 * distinct pictures.
 */
#include "core/look/CursorWatcher.h"

#include "support/FakeCursorSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kestrine {
namespace {

using namespace std::chrono_literals;
using test::FakeCursorSource;
using test::solidCursor;

// Waits up to two seconds for `condition`.
template <class F>
bool eventually(F condition)
{
    // The steady clock keeps a change of the system time from stretching or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last look, since the condition may have come true during the final sleep.
    return condition();
}

TEST(CursorWatcher, KnowsThePointerStraightAwayAndFollowsNewPictures)
{
    auto source = std::make_shared<FakeCursorSource>();
    source->set(solidCursor(16, 24, {2, 1}, 0, 0, 0));
    CursorWatcher watcher(source);

    // Read without waiting: the first picture must be known once the constructor returns.
    const auto first = watcher.current();
    EXPECT_EQ(first.shape, 0);
    ASSERT_TRUE(first.sprites);
    ASSERT_TRUE(first.sprites->sprite(0));
    EXPECT_EQ(first.sprites->sprite(0)->shape.size, QSizeF(16, 24));

    source->set(solidCursor(10, 10, {5, 5}, 255, 0, 0));
    ASSERT_TRUE(eventually([&] { return watcher.current().shape == 1; }));
    const auto second = watcher.current();
    ASSERT_TRUE(second.sprites);
    EXPECT_EQ(second.sprites->shapes().size(), 2u);
    EXPECT_EQ(second.sprites->images().count(1), 1u);

    // The first picture again must go back to number 0, not get a new number 2, so the book still
    // holds two shapes at the end.
    source->set(solidCursor(16, 24, {2, 1}, 0, 0, 0));
    EXPECT_TRUE(eventually([&] { return watcher.current().shape == 0; }));

    const auto book = watcher.stop();
    EXPECT_EQ(book->shapes().size(), 2u);
}

TEST(CursorWatcher, BuildsSpritesOnceWhenNoNewPictureComes)
{
    auto source = std::make_shared<FakeCursorSource>();
    source->set(solidCursor(16, 24, {2, 1}, 0, 0, 0));
    CursorWatcher watcher(source);
    const auto before = watcher.current();
    ASSERT_TRUE(before.sprites);
    ASSERT_TRUE(eventually([&] { return source->calls() >= 4; }));
    const auto after = watcher.current();
    ASSERT_TRUE(after.sprites);
    // Copies of sprites share their pictures: the same storage means the same build.
    EXPECT_EQ(&before.sprites->images(), &after.sprites->images());
}

TEST(CursorWatcher, WithoutAnyPointerHasShapeZeroAndEmptySprites)
{
    auto source = std::make_shared<FakeCursorSource>();
    CursorWatcher watcher(source);
    const auto current = watcher.current();
    EXPECT_EQ(current.shape, 0);
    ASSERT_TRUE(current.sprites);
    EXPECT_TRUE(current.sprites->shapes().empty());
    EXPECT_FALSE(current.sprites->sprite(0));
}

TEST(CursorWatcher, StopWaitsForARunningPollAndNoPollRunsAfterIt)
{
    auto source = std::make_shared<FakeCursorSource>();
    source->set(solidCursor(8, 8, {0, 0}, 1, 2, 3));
    CursorWatcher watcher(source);
    // At 80 ms a poll lasts long enough for the 10 ms checks in eventually() to catch it running.
    source->setDelay(80ms);
    ASSERT_TRUE(eventually([&] { return source->inProgress(); }));

    const auto book = watcher.stop();
    EXPECT_FALSE(source->inProgress());
    const int calls = source->calls();
    std::this_thread::sleep_for(350ms);
    EXPECT_EQ(source->calls(), calls);
    EXPECT_EQ(book->shapes().size(), 1u);

    // A second stop is harmless and hands over the same book.
    EXPECT_EQ(watcher.stop(), book);
}

TEST(CursorWatcher, ReleasedWhilePollingStopsCleanly)
{
    auto source = std::make_shared<FakeCursorSource>();
    source->setDelay(30ms);
    {
        // The inner scope destroys the watcher without a call to stop(); the test's own pointer
        // keeps the source alive for counting afterwards.
        CursorWatcher watcher(source);
        std::this_thread::sleep_for(150ms);
    }
    const int calls = source->calls();
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(source->calls(), calls);
}

} // namespace
} // namespace kestrine
