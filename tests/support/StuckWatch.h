#pragma once
// Catches a test program that hangs once a test is over (a thread that never ends holds up the
// exit): when no next test has begun and the program has not ended within the limit after a
// test's end, it writes every thread's stack (where gdb is there to ask) on its errors and ends
// the program with a failure, rather than leaving it to CTest's timeout with nothing to show.
#include <gtest/gtest.h>

#include <chrono>

namespace kestrine::test {

class StuckWatch : public testing::EmptyTestEventListener {
public:
    explicit StuckWatch(std::chrono::seconds limit);
    void OnTestStart(const testing::TestInfo&) override;
    void OnTestEnd(const testing::TestInfo&) override;

private:
    std::chrono::seconds limit_;
};

} // namespace kestrine::test
