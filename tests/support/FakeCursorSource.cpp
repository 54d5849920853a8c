/*
 * Answers pointer queries with a picture set by the test, after an optional delay. The picture and
 * the delay are shared under a mutex, the call count and the progress flag are atomics, so a test
 * can change and watch the source while another thread is polling it.
 */
#include "support/FakeCursorSource.h"

#include <thread>
#include <vector>

namespace kestrine::test {

std::optional<platform::capture::SystemCursorImage> FakeCursorSource::current()
{
    inProgress_ = true;
    std::chrono::milliseconds delay;
    std::optional<platform::capture::SystemCursorImage> picture;
    {
        // The lock covers only the copying, so set() and setDelay() don't wait for a sleeping
        // query; that query still returns the picture it copied before.
        std::lock_guard guard(lock_);
        delay = delay_;
        picture = picture_;
    }
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
    // Counted before the flag falls: with one polling thread, whoever sees a query finish also
    // finds it counted.
    ++calls_;
    inProgress_ = false;
    return picture;
}

void FakeCursorSource::set(std::optional<platform::capture::SystemCursorImage> picture)
{
    std::lock_guard guard(lock_);
    picture_ = std::move(picture);
}

void FakeCursorSource::setDelay(std::chrono::milliseconds delay)
{
    std::lock_guard guard(lock_);
    delay_ = delay;
}

platform::capture::SystemCursorImage solidCursor(int w, int h, QPointF hotSpot, std::uint8_t red,
                                                 std::uint8_t green, std::uint8_t blue)
{
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = red;
        pixels[i + 1] = green;
        pixels[i + 2] = blue;
        pixels[i + 3] = 255;
    }
    platform::capture::SystemCursorImage picture;
    picture.size = QSizeF(w, h);
    picture.hotSpot = hotSpot;
    picture.bitmap = platform::image::Bitmap(w, h, std::move(pixels));
    return picture;
}

} // namespace kestrine::test
