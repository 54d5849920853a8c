#pragma once
// The X server's answer to what can be captured: its monitors as displays and screens
// (X11Monitors) and its windows.
//   windows   the window manager's _NET_CLIENT_LIST_STACKING; without a window manager the
//             mapped children of the root window that have a WM_CLASS
//   frame     the window's outermost ancestor below the root (its decoration), in points
//   title     _NET_WM_NAME, else WM_NAME
//   owner     _NET_WM_PID and WM_CLASS (instance as the identifier, class as the name)
//   numbers   the X identifiers of the client windows
#include "platform/capture/ScreenContent.h"

namespace kestrine::platform::capture::X11Screens {

// `display`: the X display to ask, DISPLAY when null. Throws DeviceError when it cannot be
// reached.
ShareableContent content(ShareableContent::Options options, const char* display = nullptr);
// Empty when the display cannot be reached.
std::vector<ScreenInfo> screens(const char* display = nullptr);
std::uint32_t mainDisplayID(const char* display = nullptr);

// The error of a display server that cannot be reached.
DeviceError unreachable();

} // namespace kestrine::platform::capture::X11Screens
