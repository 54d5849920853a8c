#pragma once
// A camera for the tests without hardware: a private PipeWire (with its session manager and a
// private D-Bus session) in this process's XDG_RUNTIME_DIR, and GStreamer's test pattern
// (SMPTE bars, YUY2 1280 × 720 at 30 frames a second) offered there as a video source named
// "Kestrine-Test-Camera". Started before Qt Multimedia first looks for cameras; everything is
// ended by its PID when the camera goes.
#include <QString>

#include <memory>
#include <vector>

namespace kestrine::test {

class TestCamera {
public:
    static constexpr const char* name = "Kestrine-Test-Camera";

    // None when a part is not installed or did not come up: a test skips then, unless
    // missingComponentFails().
    static std::unique_ptr<TestCamera> start();
    ~TestCamera();
    TestCamera(const TestCamera&) = delete;
    TestCamera& operator=(const TestCamera&) = delete;

private:
    TestCamera() = default;
    std::vector<int> pids_; // started first, ended last
};

} // namespace kestrine::test
