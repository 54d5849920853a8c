#pragma once
// The system pointer's picture from the X server's XFixes extension: the ARGB picture of the
// pointer showing now, its hot spot and its serial. X11 has no points: one point is one
// pixel, so the picture's size in points is its size in pixels.
#include "platform/capture/SystemCursorSource.h"
#include "platform/capture/x11/XcbConnection.h"

#include <memory>

namespace kestrine::platform::capture {

class X11CursorSource final : public SystemCursorSource {
public:
    // A source on the display named by `display` (DISPLAY when null); none when the display
    // cannot be reached or lacks XFixes.
    static std::shared_ptr<X11CursorSource> connect(const char* display = nullptr);

    // None when the server has no pointer picture to give or the connection has broken.
    std::optional<SystemCursorImage> current() override;

private:
    explicit X11CursorSource(std::unique_ptr<XcbConnection> connection);

    std::unique_ptr<XcbConnection> connection_;
};

} // namespace kestrine::platform::capture
