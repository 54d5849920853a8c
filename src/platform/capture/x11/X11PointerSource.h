#pragma once
// The system pointer on an X display: QueryPointer's position on the root window in global
// points (by the monitors of X11Monitors, read when the source is made) and its left button.
// The button is down for a reading when it is down now or was pressed since the reading
// before: presses come as XInput 2 raw events on the root, which see a press meant for any
// window, so a tap shorter than the time between two readings is not lost.
#include "platform/capture/PointerSource.h"
#include "platform/capture/x11/X11Monitors.h"
#include "platform/capture/x11/XcbConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrine::platform::capture {

class X11PointerSource final : public PointerSource {
public:
    // A reading this long after the one before starts a new run of readings: the presses
    // between the two belong to no frame of it (a take started, resumed or back on the screen).
    static constexpr double kReadingsApart = 1.0;

    // None when the display (DISPLAY when null) cannot be reached. `hostSeconds` times the
    // readings (the host clock when empty).
    static std::shared_ptr<X11PointerSource> connect(const char* display = nullptr,
                                                     std::function<double()> hostSeconds = {});

    std::optional<QPointF> location() const override;
    bool isLeftButtonDown() const override;
    // False when the server offers no XInput 2: only the state at each reading is seen then.
    bool watchesPresses() const { return xinputOpcode_ != 0; }

private:
    X11PointerSource(std::unique_ptr<XcbConnection> connection, X11Monitors monitors,
                     std::function<double()> hostSeconds);
    struct State {
        QPointF pixels;
        bool leftButtonDown = false;
    };
    std::optional<State> query() const;
    void watchPresses();
    void readButtonMap() const;
    // Takes the events the last reply brought along; true when one was a press of the left button.
    bool takeLeftPresses() const;

    std::unique_ptr<XcbConnection> connection_;
    X11Monitors monitors_;
    std::function<double()> hostSeconds_;
    std::uint8_t xinputOpcode_ = 0;

    mutable std::mutex mutex_;
    // Logical button of each physical one (index = physical button - 1); raw events name the
    // physical button.
    mutable std::vector<std::uint8_t> buttonMap_;
    mutable bool pressedSinceReading_ = false;
    mutable std::optional<double> lastReading_;
};

} // namespace kestrine::platform::capture
