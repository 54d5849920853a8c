// A library that ends the process with exit(): Qt does, once its display's connection breaks.
#include "app/shell/ForeignExit.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kestrine {
namespace {

// What another thread first makes while a take runs (as the first frame drawn makes the picture
// graph's empty picture): its destructor is registered after the last arm.
struct MadeLate {
    std::atomic<bool> alive{true};
    ~MadeLate() { alive = false; }
};

MadeLate& madeLate()
{
    static MadeLate made;
    return made;
}

void reportWhatTheLastWorkFinds()
{
    std::fputs(madeLate().alive ? "last work: all intact\n" : "last work: destroyed under it\n", stderr);
}

TEST(ForeignExit, QtsWordsOnALostDisplayFinishTheTakeBeforeAnythingIsDestroyed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ForeignExit::arm(reportWhatTheLastWorkFinds);
            std::thread([] { madeLate(); }).join();
            // What Qt's X11 platform does when the display's connection breaks.
            qWarning("The X11 connection broke (error 1). Did the X11 server die?");
            std::exit(1);
        },
        testing::ExitedWithCode(1), "last work: all intact");
}

TEST(ForeignExit, AnyOtherLibrarysExitStillGetsTheLastWorkAndEndsWithStatusOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ForeignExit::arm([] { std::fputs("last work: ran\n", stderr); });
            std::exit(0);
        },
        testing::ExitedWithCode(1), "last work: ran");
}

TEST(ForeignExit, OtherWarningsEndNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ForeignExit::arm([] { std::fputs("last work: ran\n", stderr); });
            qWarning("The X11 server is slow today");
            qWarning("QXcbConnection: XCB error: 3 (BadWindow)");
            std::fputs("still running\n", stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "still running");
}

TEST(ForeignExit, KnowsQtsWordsForALostDisplay)
{
    EXPECT_TRUE(ForeignExit::announcesLostDisplay("The X11 connection broke (error 1). Did the X11 server die?"));
    EXPECT_TRUE(ForeignExit::announcesLostDisplay("The X11 connection broke: I/O error (code 1)"));
    EXPECT_FALSE(ForeignExit::announcesLostDisplay("QXcbConnection: XCB error: 3 (BadWindow)"));
    EXPECT_FALSE(ForeignExit::announcesLostDisplay(QString()));
}

} // namespace
} // namespace kestrine
