#include "support/StuckWatch.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrine::test {
namespace {

using Clock = std::chrono::steady_clock;

// When the program counts as stuck, in the steady clock's ticks; 0 while a test runs.
std::atomic<Clock::rep> deadline{0};

void writeErrors(const std::string& text) { (void)!::write(STDERR_FILENO, text.data(), text.size()); }

void showThreads()
{
    // Made before the fork: the child of a program with threads allocates nothing.
    const std::string pid = std::to_string(::getpid());
    static constexpr char noGdb[] = "(no gdb to show the threads)\n";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::execlp("gdb", "gdb", "-p", pid.c_str(), "-batch", "-ex", "thread apply all bt", static_cast<char*>(nullptr));
        (void)!::write(STDERR_FILENO, noGdb, sizeof noGdb - 1);
        ::_exit(127);
    }
    if (child > 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
}

void watch(std::chrono::seconds limit)
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto due = deadline.load();
        if (due == 0 || Clock::now().time_since_epoch().count() < due)
            continue;
        writeErrors("the test program did not end within " + std::to_string(limit.count())
                    + " s of its last test's end; its threads:\n");
        showThreads();
        ::_exit(1);
    }
}

} // namespace

StuckWatch::StuckWatch(std::chrono::seconds limit)
    : limit_(limit)
{
    // gdb, a child of this program, may look into it even where only parents may trace.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    std::thread(watch, limit).detach();
}

void StuckWatch::OnTestStart(const testing::TestInfo&) { deadline = 0; }

void StuckWatch::OnTestEnd(const testing::TestInfo&)
{
    deadline = (Clock::now() + limit_).time_since_epoch().count();
}

} // namespace kestrine::test
