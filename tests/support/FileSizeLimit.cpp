/*
 * Lowers the process's file size limit around a callback and restores limit and signal handler
 * through a local destructor, even when the callback throws.
 */
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

namespace kestrine::test {

void withFileSizeLimit(std::uint64_t bytes, const std::function<void()>& work)
{
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct Restore {
        rlimit limit;
        void (*handler)(int);
        ~Restore()
        {
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, handler);
        }
    } restore { saved, std::signal(SIGXFSZ, SIG_IGN) };
    // Only the soft limit changes; an unprivileged process could not raise a lowered hard limit
    // again.
    rlimit small = saved;
    small.rlim_cur = bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    work();
}

} // namespace kestrine::test
