#pragma once
// Tests that map the program's windows on the shared X display (the one CI starts) look for
// those windows by name and press them as a person would; two such tests at once would find
// each other's windows. Each holds this lock for its run, so CTest may run them in parallel with
// everything else but never with each other.
#include <QString>

namespace kestrine::test {

class SharedDisplayLock {
public:
    // Blocks until no other test holds the lock of `display` (a DISPLAY value).
    explicit SharedDisplayLock(const QString& display);
    ~SharedDisplayLock();
    SharedDisplayLock(const SharedDisplayLock&) = delete;
    SharedDisplayLock& operator=(const SharedDisplayLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace kestrine::test
