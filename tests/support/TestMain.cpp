// The main of every test program: before anything runs, HOME and the XDG folders point
// into a fresh temporary folder, so no test ever reaches the user's real folders.
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TempHome.h"

int main(int argc, char** argv)
{
    kestrine::test::TempHome home;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
