#include "platform/image/PixelBuffer.h"
#include "platform/image/PixelBufferPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

using namespace kestrine::platform::image;

TEST(PixelBuffer, PlanesOfOddSizedNv12CoverEveryPixel)
{
    const auto b = PixelBuffer::create(PixelFormat::NV12, 5, 3);
    EXPECT_EQ(b->planeCount(), 2);
    EXPECT_EQ(b->planeWidth(1), 3);
    EXPECT_EQ(b->planeHeight(1), 2);
    EXPECT_GE(b->bytesPerRow(0), 5u);
    EXPECT_GE(b->bytesPerRow(1), 6u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b->data(1)) % 64, 0u);
    // The chroma plane starts after the whole luma plane.
    EXPECT_GE(b->data(1), b->data(0) + b->bytesPerRow(0) * 3);
    EXPECT_THROW(PixelBuffer::create(PixelFormat::BGRA, 0, 4), std::invalid_argument);
}

TEST(PixelBuffer, FillWritesBgraOrderAndVideoRangeLuma)
{
    const auto bgra = PixelBuffer::create(PixelFormat::BGRA, 3, 2);
    bgra->fill(10, 20, 30, 255);
    const std::uint8_t* last = bgra->data() + bgra->bytesPerRow() + 2 * 4;
    EXPECT_EQ(last[0], 30);
    EXPECT_EQ(last[1], 20);
    EXPECT_EQ(last[2], 10);
    EXPECT_EQ(last[3], 255);

    struct Case { std::uint8_t v; int luma; };
    for (const Case c : {Case{255, 235}, Case{0, 16}}) {
        const auto nv = PixelBuffer::create(PixelFormat::NV12, 4, 4);
        nv->fill(c.v, c.v, c.v, 255);
        EXPECT_EQ(nv->data(0)[3 * nv->bytesPerRow(0) + 3], c.luma);
        EXPECT_EQ(nv->data(1)[1 * nv->bytesPerRow(1) + 2], 128);
        EXPECT_EQ(nv->data(1)[1 * nv->bytesPerRow(1) + 3], 128);
    }
}

TEST(PixelBufferPool, ReusesReturnedBuffersAndNeverSharesAHeldOne)
{
    PixelBufferPool pool(PixelFormat::BGRA, 64, 32);
    PixelBuffer* first = nullptr;
    {
        auto a = pool.take();
        auto b = pool.take();
        EXPECT_NE(a.get(), b.get());
        EXPECT_EQ(a->width(), 64);
        EXPECT_EQ(a->height(), 32);
        first = a.get();
    }
    // Both came back: a steady stream of one frame at a time allocates nothing more.
    for (int i = 0; i < 100; ++i) {
        auto frame = pool.take();
        auto copy = frame; // a second holder, as a writer queue would be
        EXPECT_EQ(frame.get(), first);
    }
    EXPECT_EQ(pool.allocatedCount(), 2);

    auto held = pool.take();
    auto other = pool.take();
    EXPECT_NE(held.get(), other.get());
}

TEST(PixelBufferPool, GivesBackWhatABurstMadeOnceASteadyStreamLeavesItIdle)
{
    // A burst of four frames out at once, then a stream of two out at a time (a frame being
    // drawn and one queued): after the idle stretch the pool gives the two extra buffers back,
    // one a take, and never one that is still held or that the stream uses.
    PixelBufferPool pool(PixelFormat::NV12, 64, 32, 6);
    pool.releaseIdleAfter(10);
    std::vector<std::weak_ptr<PixelBuffer>> burst;
    std::shared_ptr<PixelBuffer> keptByAHolder;
    {
        std::vector<std::shared_ptr<PixelBuffer>> out;
        for (int i = 0; i < 4; ++i)
            out.push_back(pool.take());
        for (const auto& b : out)
            burst.push_back(b);
        keptByAHolder = out[3]; // the last made, held by a slow consumer throughout
    }
    ASSERT_EQ(pool.allocatedCount(), 4);
    std::shared_ptr<PixelBuffer> queued;
    std::set<const PixelBuffer*> used;
    for (int i = 0; i < 10; ++i) {
        auto drawn = pool.take();
        used.insert(drawn.get());
        queued = std::move(drawn);
        ASSERT_EQ(pool.allocatedCount(), 4) << "given back before its idle stretch, at take " << i;
    }
    for (int i = 0; i < 20; ++i) {
        auto drawn = pool.take();
        ASSERT_TRUE(drawn);
        used.insert(drawn.get());
        queued = std::move(drawn);
    }
    EXPECT_EQ(used.size(), 2u);
    // The held one stays, and with it the free one before it: only the last buffer is given
    // back, so the pool keeps its order of use.
    EXPECT_EQ(pool.allocatedCount(), 4);
    EXPECT_FALSE(burst[3].expired());
    keptByAHolder.reset();
    for (int i = 0; i < 3; ++i)
        queued = pool.take();
    EXPECT_EQ(pool.allocatedCount(), 2);
    EXPECT_TRUE(burst[2].expired());
    EXPECT_TRUE(burst[3].expired());
    EXPECT_FALSE(burst[0].expired());
    EXPECT_FALSE(burst[1].expired());

    // Without it, as by default, every buffer made is kept.
    PixelBufferPool keeping(PixelFormat::NV12, 64, 32);
    {
        auto a = keeping.take(), b = keeping.take(), c = keeping.take();
    }
    for (int i = 0; i < 100; ++i)
        keeping.take();
    EXPECT_EQ(keeping.allocatedCount(), 3);
}

TEST(PixelBufferPool, ABoundedPoolHandsOutNoneWhileAllItsBuffersAreOut)
{
    PixelBufferPool pool(PixelFormat::BGRA, 32, 16, 2);
    auto a = pool.take();
    auto b = pool.take();
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(pool.take()) << "a third buffer out of a pool of two";
    EXPECT_EQ(pool.allocatedCount(), 2);

    // One comes back: it is handed out again, and nothing new is made.
    PixelBuffer* returned = b.get();
    b.reset();
    auto c = pool.take();
    EXPECT_EQ(c.get(), returned);
    EXPECT_FALSE(pool.take());
    EXPECT_EQ(pool.allocatedCount(), 2);
}

TEST(PixelBufferPool, ThreadsNeverReceiveTheSameBufferAtOnce)
{
    PixelBufferPool pool(PixelFormat::NV12, 16, 16);
    std::mutex m;
    std::map<PixelBuffer*, std::atomic<int>> inUse;
    std::atomic<bool> clash{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto b = pool.take();
                std::atomic<int>* flag;
                {
                    std::lock_guard lock(m);
                    flag = &inUse[b.get()];
                }
                if (flag->fetch_add(1) != 0)
                    clash = true;
                b->mutableData(0)[0] = std::uint8_t(i);
                flag->fetch_sub(1);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(clash);
    EXPECT_LE(pool.allocatedCount(), 4);
}
