// The main of the tests that map real windows: on the X display when one answers (the one
// .ci/run starts), else offscreen, where they skip. HOME and the XDG folders point into a fresh
// temporary folder, as in every test program.
#include "platform/capture/x11/XcbConnection.h"
#include "support/SharedDisplayLock.h"
#include "support/TempHome.h"

#include "XDisplay.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
bool reachable = false;
}

bool kestrine::test::onXDisplay() { return reachable; }

int main(int argc, char** argv)
{
    kestrine::test::TempHome home;
    reachable = !qEnvironmentVariable("DISPLAY").isEmpty() && kestrine::platform::capture::XcbConnection::open();
    setenv("QT_QPA_PLATFORM", reachable ? "xcb" : "offscreen", 1);
    // Windows mapped here could take the clicks another test aims at its own window on the same
    // display: the two take turns (listing the tests maps nothing and waits for no one).
    bool listing = false;
    for (int k = 1; k < argc; ++k)
        listing = listing || std::strcmp(argv[k], "--gtest_list_tests") == 0;
    std::unique_ptr<kestrine::test::SharedDisplayLock> lock;
    if (reachable && !listing)
        lock = std::make_unique<kestrine::test::SharedDisplayLock>(qEnvironmentVariable("DISPLAY"));
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
