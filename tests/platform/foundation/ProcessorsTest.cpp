#include "platform/foundation/Processors.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>
#include <algorithm>

using kestrine::platform::usableProcessors;

namespace {

// What a thread of its own counts once limited to the first `count` processors it may use now.
unsigned countedOnFirst(int count)
{
    unsigned seen = 0;
    std::thread([&] {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        sched_getaffinity(0, sizeof mask, &mask);
        cpu_set_t limited;
        CPU_ZERO(&limited);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
            if (CPU_ISSET(cpu, &mask)) {
                CPU_SET(cpu, &limited);
                ++taken;
            }
        if (sched_setaffinity(0, sizeof limited, &limited) == 0)
            seen = usableProcessors();
    }).join();
    return seen;
}

} // namespace

TEST(Processors, FollowTheAffinityMaskNotTheMachine)
{
    const unsigned all = usableProcessors();
    ASSERT_GE(all, 1u);
    EXPECT_LE(all, std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(countedOnFirst(1), 1u);
    if (all < 2)
        GTEST_SKIP() << "one processor: a narrower mask cannot be shown";
    EXPECT_EQ(countedOnFirst(2), 2u);
    // The limit was the other thread's: this one still sees its own.
    EXPECT_EQ(usableProcessors(), all);
}
