#pragma once
// The system pointer on an X display: QueryPointer's position on the root window in global
// points (by the monitors of X11Monitors, read when the source is made) and its left button.
#include "platform/capture/PointerSource.h"
#include "platform/capture/x11/X11Monitors.h"
#include "platform/capture/x11/XcbConnection.h"

#include <memory>

namespace kestrine::platform::capture {

class X11PointerSource final : public PointerSource {
public:
    // None when the display (DISPLAY when null) cannot be reached.
    static std::shared_ptr<X11PointerSource> connect(const char* display = nullptr);

    std::optional<QPointF> location() const override;
    bool isLeftButtonDown() const override;

private:
    X11PointerSource(std::unique_ptr<XcbConnection> connection, X11Monitors monitors);
    struct State {
        QPointF pixels;
        bool leftButtonDown = false;
    };
    std::optional<State> query() const;

    std::unique_ptr<XcbConnection> connection_;
    X11Monitors monitors_;
};

} // namespace kestrine::platform::capture
