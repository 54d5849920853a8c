#include "platform/capture/CapturePools.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

using namespace kestrine::platform;
using capture::AudioBufferPool;
using capture::FramePool;

TEST(FramePool, HandsOutAtMostItsLimitAndReusesWhatComesBack)
{
    FramePool pool(64, 48, 3);
    std::vector<std::shared_ptr<image::PixelBuffer>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(pool.take());
        ASSERT_TRUE(held.back());
        EXPECT_EQ(held.back()->width(), 64);
        EXPECT_EQ(held.back()->format(), image::PixelFormat::BGRA);
    }
    EXPECT_EQ(pool.take(), nullptr);
    EXPECT_EQ(pool.take(), nullptr);

    // A holder on another thread lets go: that very buffer comes back, nothing new is made.
    const image::PixelBuffer* released = held[1].get();
    std::thread([buffer = std::move(held[1])]() mutable { buffer.reset(); }).join();
    auto again = pool.take();
    EXPECT_EQ(again.get(), released);
    EXPECT_EQ(pool.take(), nullptr);

    held.clear();
    again.reset();
    std::set<const image::PixelBuffer*> seen;
    for (int i = 0; i < 10; ++i) {
        auto b = pool.take(); // taken and let go at once: one buffer serves
        seen.insert(b.get());
    }
    EXPECT_LE(seen.size(), 3u);
}

TEST(FramePool, ABufferGivenBackAfterItsIdleStretchNoLongerCountsAgainstTheLimit)
{
    // A consumer's hiccup holds all three frames; then one frame at a time for the idle stretch
    // and more: the two extra go back to the system, and the next hiccup may have three again.
    FramePool pool(64, 48, 3);
    std::vector<std::weak_ptr<image::PixelBuffer>> made;
    {
        std::vector<std::shared_ptr<image::PixelBuffer>> held;
        for (int i = 0; i < 3; ++i)
            held.push_back(pool.take());
        for (const auto& b : held)
            made.push_back(b);
        EXPECT_EQ(pool.take(), nullptr);
    }
    for (int i = 0; i < FramePool::idleTakes + 4; ++i)
        ASSERT_TRUE(pool.take());
    EXPECT_FALSE(made[0].expired());
    EXPECT_TRUE(made[1].expired());
    EXPECT_TRUE(made[2].expired());
    std::vector<std::shared_ptr<image::PixelBuffer>> again;
    for (int i = 0; i < 3; ++i) {
        again.push_back(pool.take());
        ASSERT_TRUE(again.back()) << "frame " << i << " of the second hiccup";
    }
    EXPECT_EQ(pool.take(), nullptr);
}

TEST(AudioBufferPool, HandsOutAtMostItsLimitAndReusesWhatComesBack)
{
    const media::AudioFormat format{48000, 2, media::SampleFormat::int16};
    AudioBufferPool pool(format, 480, 2);
    auto a = pool.take();
    auto b = pool.take();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->format, format);
    EXPECT_EQ(a->frameCount(), 480);
    EXPECT_EQ(pool.take(), nullptr);
    const auto* first = a.get();
    a.reset();
    EXPECT_EQ(pool.take().get(), first);
}

} // namespace
