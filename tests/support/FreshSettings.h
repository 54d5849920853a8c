#pragma once
// Starts each test of a program from empty settings: the program's own settings (one file that
// lives as long as the process) are emptied before every test, so what one test chose (an export
// kind, a window's place) never reaches the next one, in whatever order they run. The other
// settings files beside it (a former product's, a damaged copy) go too, and so does the program's log.
#include <gtest/gtest.h>

namespace kestrine::test {

class FreshSettings : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override;
};

} // namespace kestrine::test
