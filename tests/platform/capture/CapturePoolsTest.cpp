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
