#pragma once
// A system pointer that tests set by hand: the picture it reports, how many times it was
// asked, and an optional delay per question to catch a poll in the act.
#include "platform/capture/SystemCursorSource.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

namespace kestrine::test {

class FakeCursorSource final : public platform::capture::SystemCursorSource {
public:
    std::optional<platform::capture::SystemCursorImage> current() override;

    // What current() reports from now on (none: no pointer).
    void set(std::optional<platform::capture::SystemCursorImage> picture);
    void setDelay(std::chrono::milliseconds delay);

    int calls() const { return calls_; }
    bool inProgress() const { return inProgress_; }

private:
    mutable std::mutex lock_;
    std::optional<platform::capture::SystemCursorImage> picture_;
    std::chrono::milliseconds delay_{0};
    std::atomic<int> calls_{0};
    std::atomic<bool> inProgress_{false};
};

// A w × h pointer picture filled with one opaque colour, with its hot spot.
platform::capture::SystemCursorImage solidCursor(int w, int h, QPointF hotSpot, std::uint8_t red,
                                                 std::uint8_t green, std::uint8_t blue);

} // namespace kestrine::test
