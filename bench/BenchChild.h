#pragma once
// Running one measurement in a child process, so that each run has its own binding to cores, a
// fresh heap and the statics of a program that has just started.
#include <cstddef>
#include <functional>
#include <type_traits>

#include <sys/wait.h>
#include <unistd.h>

namespace kestrine::bench {

// What `work` returns in a forked child, handed back through a pipe; a default Result when the
// child fails to report.
template <class Result>
Result inChild(const std::function<Result()>& work)
{
    static_assert(std::is_trivially_copyable_v<Result>, "the result crosses a pipe as bytes");
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const Result r = work();
        const ssize_t written = write(channel[1], &r, sizeof r);
        _exit(written == ssize_t(sizeof r) ? 0 : 1);
    }
    close(channel[1]);
    Result r{};
    std::size_t got = 0;
    while (child > 0 && got < sizeof r) {
        const ssize_t n = read(channel[0], reinterpret_cast<char*>(&r) + got, sizeof r - got);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    close(channel[0]);
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
    return got == sizeof r ? r : Result{};
}

} // namespace kestrine::bench
