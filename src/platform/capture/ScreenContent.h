#pragma once
// What of the screen can be captured: the displays, the windows on them and the programs that
// own those windows, read together as one look (ShareableContent); and the screens as the
// window system names and scales them (Screens). Rectangles are in global points with the
// origin at the top left of the main display. The synthetic screen answers when SyntheticChoice
// makes the screen synthetic, otherwise the X server named by DISPLAY.
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/SyntheticChoice.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrine::platform::capture {

struct ScreenDisplay {
    std::uint32_t displayID = 0;
    QRectF frame; // global points
    int width = 0;  // points
    int height = 0; // points

    friend bool operator==(const ScreenDisplay&, const ScreenDisplay&) = default;
};

// The program a window belongs to. Without a process identifier the field is 0.
struct RunningApplication {
    std::int64_t processID = 0;
    QString bundleIdentifier; // empty when the program has none
    QString applicationName;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

struct ScreenWindow {
    std::uint32_t windowID = 0;
    QRectF frame; // global points, the window with its decoration
    std::optional<QString> title;
    std::optional<RunningApplication> owningApplication;
    // 0 for ordinary windows; below 0 for the desktop, above 0 for panels and windows that
    // stay on top.
    int windowLayer = 0;
    bool isOnScreen = true;

    friend bool operator==(const ScreenWindow&, const ScreenWindow&) = default;
};

struct ShareableContent {
    struct Options {
        bool excludingDesktopWindows = false;
        bool onScreenWindowsOnly = false;
    };

    std::vector<ScreenDisplay> displays;
    std::vector<ScreenWindow> windows; // front to back
    // The owners of the windows, each once, in the order they first appear.
    std::vector<RunningApplication> applications;

    // Throws DeviceError when the screen cannot be asked (no display server).
    static ShareableContent current(Options options, const SyntheticChoice& choice = SyntheticChoice::current());
};

// A screen as the window system shows it to people.
struct ScreenInfo {
    std::uint32_t displayID = 0;
    QString localizedName;
    double backingScaleFactor = 1; // pixels per point

    friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

namespace Screens {

// Every screen; empty when none can be asked.
std::vector<ScreenInfo> all(const SyntheticChoice& choice = SyntheticChoice::current());
// The display the others are placed around (the primary one); 0 when there is none.
std::uint32_t mainDisplayID(const SyntheticChoice& choice = SyntheticChoice::current());

} // namespace Screens

// The applications of `windows`, each once, in order of first appearance.
std::vector<RunningApplication> owningApplications(const std::vector<ScreenWindow>& windows);

} // namespace kestrine::platform::capture
