// The main of the tests that map real windows: on the X display when one answers (the one
// .ci/run starts), else offscreen, where they skip. HOME and the XDG folders point into a fresh
// temporary folder, and every test starts from empty settings, as in every test program.
#include "platform/capture/x11/XcbConnection.h"
#include "support/FreshSettings.h"
#include "support/TempHome.h"

#include "XDisplay.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {
bool reachable = false;
}

bool kestrine::test::onXDisplay() { return reachable; }

int main(int argc, char** argv)
{
    kestrine::test::TempHome home;
    reachable = !qEnvironmentVariable("DISPLAY").isEmpty() && kestrine::platform::capture::XcbConnection::open();
    setenv("QT_QPA_PLATFORM", reachable ? "xcb" : "offscreen", 1);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new kestrine::test::FreshSettings);
    return RUN_ALL_TESTS();
}
