// The main of every test program: before anything runs, HOME and the XDG folders point
// into a fresh temporary folder, so no test ever reaches the user's real folders. The
// application's tests (built with KESTRINE_TEST_WIDGETS) get a QApplication for their widgets.
// Every test starts from empty settings, whatever the tests before it in the program chose, and a
// program that hangs once a test is over shows where its threads are stuck.
#ifdef KESTRINE_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/FreshSettings.h"
#include "support/StuckWatch.h"
#include "support/TempHome.h"

int main(int argc, char** argv)
{
    kestrine::test::TempHome home;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TestApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new kestrine::test::FreshSettings);
    // Far longer than any program takes to end, even starved beside a heavy load; well inside
    // CTest's timeout.
    testing::UnitTest::GetInstance()->listeners().Append(new kestrine::test::StuckWatch(std::chrono::seconds(90)));
    return RUN_ALL_TESTS();
}
