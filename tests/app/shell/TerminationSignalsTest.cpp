/*
 * Raises SIGTERM, SIGINT and SIGHUP in the test process while a TerminationSignals object lives,
 * and expects each one as a received() call once the event loop is served. A known handler is
 * installed beforehand, so that after the object's scope has ended the test can read back whether
 * it is in place again. The handlers from before the test are put back last.
 */
#include "app/shell/TerminationSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <vector>

namespace kestrine {
namespace {

// Does nothing; its address is what the test looks for at the end.
void formerHandler(int) {}

// Serves the event loop until `count` signals came, for at most 10 s.
void serveUntil(const std::vector<int>& got, std::size_t count)
{
    QElapsedTimer waited;
    waited.start();
    while (got.size() < count && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

TEST(TerminationSignals, CarriesEachSignalIntoTheEventLoopAndGivesTheFormerHandlersBack)
{
    struct sigaction former {};
    former.sa_handler = formerHandler;
    sigemptyset(&former.sa_mask);
    struct sigaction saved[3] {};
    const int carried[] = { SIGTERM, SIGINT, SIGHUP };
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(::sigaction(carried[k], &former, &saved[k]), 0);
    {
        TerminationSignals termination;
        std::vector<int> got;
        QObject::connect(&termination, &TerminationSignals::received, [&got](int s) { got.push_back(s); });
        // The process goes on: none of them ends it now.
        for (const int s : carried)
            ASSERT_EQ(::raise(s), 0);
        serveUntil(got, 3);
        EXPECT_EQ(got, std::vector<int>({ SIGTERM, SIGINT, SIGHUP }));
        // Later ones come too.
        ::raise(SIGTERM);
        serveUntil(got, 4);
        EXPECT_EQ(got.size(), 4u);
    }
    // `termination` is destroyed by now. A null new action makes sigaction only report the current
    // handler.
    for (int k = 0; k < 3; ++k) {
        struct sigaction now {};
        ::sigaction(carried[k], nullptr, &now);
        EXPECT_EQ(now.sa_handler, formerHandler) << carried[k];
        ::sigaction(carried[k], &saved[k], nullptr);
    }
}

} // namespace
} // namespace kestrine
