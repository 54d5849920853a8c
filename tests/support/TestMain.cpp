// The main of every test program: before anything runs, HOME and the XDG folders point
// into a fresh temporary folder, so no test ever reaches the user's real folders. The
// application's tests (built with KESTRINE_TEST_WIDGETS) get a QApplication for their widgets.
// Every test starts from empty settings, whatever the tests before it in the program chose.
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
#include "support/TempHome.h"

int main(int argc, char** argv)
{
    kestrine::test::TempHome home;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TestApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new kestrine::test::FreshSettings);
    return RUN_ALL_TESTS();
}
