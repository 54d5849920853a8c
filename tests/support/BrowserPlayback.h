#pragma once
// Plays a movie in a real browser: headless Chromium loads it in a <video> element from a
// file:// page, seeks to a time, draws the shown frame into a canvas and writes what it found
// on the console, which is read back from the browser's log.
#include <QString>

#include <optional>

namespace kestrine::test {

struct BrowserPlayback {
    double duration = -1;  // the element's duration in seconds
    int width = 0;         // videoWidth, videoHeight
    int height = 0;
    int frameNumber = -1;  // the test pattern's number in the frame shown at the seek time
    QString error;         // the media error, when the browser refused the movie
};

// The path of the Chromium program, or empty when it is not installed.
QString chromiumProgram();

// Loads `movie` (an MP4) and seeks to `seekSeconds`; nothing when Chromium is missing or did
// not answer.
std::optional<BrowserPlayback> playInBrowser(const QString& movie, double seekSeconds);

} // namespace kestrine::test
