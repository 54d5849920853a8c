// The test pattern, the synthetic screen and the scripted pointer, and how their flash frames
// and clicks line up on the host clock.
#include "platform/capture/HostClock.h"
#include "platform/capture/synthetic/SyntheticPointer.h"
#include "platform/capture/synthetic/SyntheticScreen.h"
#include "platform/capture/synthetic/SyntheticScript.h"
#include "platform/capture/synthetic/TestPattern.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace kestrine::platform;
using namespace kestrine::platform::capture;
using namespace std::chrono_literals;

std::array<int, 3> pixel(const image::PixelBuffer& frame, int x, int y)
{
    const std::uint8_t* p = frame.data() + std::size_t(y) * frame.bytesPerRow() + std::size_t(x) * 4;
    return {p[2], p[1], p[0]};
}

// The colour of the middle of field `field` (0…3), below the band.
std::array<int, 3> field(const image::PixelBuffer& frame, int field)
{
    return pixel(frame, (2 * field + 1) * frame.width() / 8, (frame.height() + TestPattern::bandHeight(frame.height())) / 2);
}

std::array<int, 3> rgb(TestPattern::Colour c)
{
    return {c.r, c.g, c.b};
}

TEST(TestPattern, NumbersReadBackAtAnySize)
{
    struct Case {
        int width, height, number, reads;
    } cases[] = {
        {320, 240, 0, 0},   {320, 240, 1, 1},       {320, 240, 513, 513}, {320, 240, 1023, 1023},
        {320, 240, 1024, 0}, {333, 211, 700, 700}, {40, 8, 5, 5},         {3840, 2160, 999, 999},
    };
    for (const auto& c : cases) {
        const auto frame = TestPattern::make(c.width, c.height, c.number);
        EXPECT_EQ(frame->width(), c.width);
        EXPECT_EQ(TestPattern::readFrameNumber(*frame), c.reads) << c.width << "x" << c.height << " #" << c.number;
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(field(*frame, f), rgb(TestPattern::fieldColours[f]));
        EXPECT_EQ(pixel(*frame, c.width - 1, c.height - 1), rgb(TestPattern::fieldColours[3]));
    }
    // A grey band is no number; nor is a frame of another format.
    auto grey = image::PixelBuffer::create(image::PixelFormat::BGRA, 320, 240);
    grey->fill(128, 128, 128, 255);
    EXPECT_EQ(TestPattern::readFrameNumber(*grey), -1);
    EXPECT_EQ(TestPattern::readFrameNumber(*image::PixelBuffer::create(image::PixelFormat::NV12, 320, 240)), -1);
}

TEST(TestPattern, ASolidFrameKeepsItsNumber)
{
    auto frame = image::PixelBuffer::create(image::PixelFormat::BGRA, 333, 200);
    TestPattern::drawSolid(*frame, 321, TestPattern::white);
    EXPECT_EQ(TestPattern::readFrameNumber(*frame), 321);
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(field(*frame, f), rgb(TestPattern::white));
}

TEST(SyntheticScript, FlashAndClickAtWholeSeconds)
{
    EXPECT_TRUE(SyntheticScript::isFlash(media::MediaTime(60, 30)));
    EXPECT_FALSE(SyntheticScript::isFlash(media::MediaTime(61, 30)));
    EXPECT_TRUE(SyntheticScript::isFlash(media::MediaTime(5'000'000'000, HostClock::timescale)));
    EXPECT_FALSE(SyntheticScript::isFlash(media::MediaTime()));

    SyntheticPointer pointer({1000, 600});
    struct Case {
        double at;
        bool down;
    } cases[] = {{41.0, true}, {41.099, true}, {41.1, false}, {41.5, false}, {41.9999, false}, {42.0, true}};
    for (const auto& c : cases)
        EXPECT_EQ(pointer.state(c.at).leftButtonDown, c.down) << c.at;
}

TEST(SyntheticPointer, CirclesTheMiddleOfItsScreen)
{
    SyntheticPointer pointer({1000, 600});
    const QPointF middle(500, 300);
    for (double t = 10; t < 10 + SyntheticPointer::period; t += 0.37) {
        const QPointF p = pointer.state(t).location;
        EXPECT_NEAR(std::hypot(p.x() - middle.x(), p.y() - middle.y()), 180, 1e-6) << t;
    }
    // A quarter round later it is a quarter round on; a whole round later, back.
    const QPointF a = pointer.state(20).location, b = pointer.state(20 + SyntheticPointer::period / 4).location;
    EXPECT_NEAR((a - middle).x() * (b - middle).x() + (a - middle).y() * (b - middle).y(), 0, 1e-6);
    const QPointF c = pointer.state(20 + SyntheticPointer::period).location;
    EXPECT_NEAR(c.x(), a.x(), 1e-6);
    EXPECT_NEAR(c.y(), a.y(), 1e-6);

    const auto now = pointer.location();
    ASSERT_TRUE(now);
    EXPECT_TRUE(QRectF(0, 0, 1000, 600).contains(*now));
}

TEST(SyntheticPointer, ShowsTheArrow)
{
    SyntheticCursorSource source;
    const auto picture = source.current();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size, QSizeF(12, 19));
    EXPECT_EQ(picture->hotSpot, QPointF(1, 1));
    ASSERT_EQ(picture->bitmap.width(), 12);
    ASSERT_EQ(picture->bitmap.height(), 19);
    // White inside with a dark edge, nothing right of the tip's column at the top.
    const std::uint8_t* inside = picture->bitmap.pixel(3, 8);
    EXPECT_GT(inside[0], 200);
    EXPECT_EQ(inside[3], 255);
    EXPECT_LT(picture->bitmap.pixel(1, 4)[0], 128);
    EXPECT_GT(picture->bitmap.pixel(1, 4)[3], 128);
    EXPECT_EQ(picture->bitmap.pixel(10, 2)[3], 0);
    EXPECT_EQ(source.current()->serial, picture->serial);
}

TEST(SyntheticScreen, DeliversNumberedFramesAndAFlashAtTheClick)
{
    std::mutex lock;
    std::condition_variable changed;
    // What each frame showed; the frames themselves go back to the screen at once.
    struct Seen {
        media::MediaTime time;
        int number, width, height;
        std::array<int, 3> firstField;
    };
    std::vector<Seen> frames;
    bool sawFlash = false;
    {
        SyntheticScreen screen(333, 211, 30, [&](const std::shared_ptr<const image::PixelBuffer>& f, const media::MediaTime& t) {
            {
                std::lock_guard guard(lock);
                frames.push_back({t, TestPattern::readFrameNumber(*f), f->width(), f->height(), field(*f, 0)});
                sawFlash = sawFlash || SyntheticScript::isFlash(t);
            }
            changed.notify_all();
        });
        std::unique_lock guard(lock);
        // A flash comes every second; a missed tick only delays it to the next.
        ASSERT_TRUE(changed.wait_for(guard, 20s, [&] { return sawFlash && frames.size() >= 5; }));
    }
    // The screen is gone: no more calls (the vector may be read without the lock now).
    const std::size_t count = frames.size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(frames.size(), count);

    SyntheticPointer pointer;
    int flashes = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& [time, number, width, height, firstField] = frames[i];
        EXPECT_EQ(width, 333);
        EXPECT_EQ(height, 211);
        if (i > 0) {
            EXPECT_GT(time, frames[i - 1].time);
            EXPECT_EQ(number, frames[i - 1].number + 1) << "every frame reaches a receiver that lets go at once";
        }
        const bool flash = SyntheticScript::isFlash(time);
        EXPECT_EQ(firstField, rgb(flash ? TestPattern::white : TestPattern::fieldColours[0])) << i;
        if (flash) {
            // The click of the scripted pointer begins at the flash frame's very time.
            ++flashes;
            EXPECT_TRUE(pointer.state(time.seconds()).leftButtonDown);
            EXPECT_FALSE(pointer.state(time.seconds() - 1.0 / 30).leftButtonDown);
        }
    }
    EXPECT_GE(flashes, 1);
}

} // namespace
