// A worker asking the main thread: the answer given at once or later through the main loop comes
// back to the worker; a program that ends while the answer waits in its main loop ends, with the
// worker told there is none.
#include "app/capture/MainThread.h"
#include "support/MainLoop.h"

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kestrine::test {
namespace {

TEST(MainThreadAsk, AWorkerGetsTheAnswerGivenAtOnceOrLaterOnTheMainLoop)
{
    struct Case {
        const char* name;
        bool later;
    };
    for (const Case& c : {Case{"at once", false}, Case{"later", true}}) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> done = false;
        std::optional<int> answer;
        bool askedOnMain = false;
        std::thread worker([&] {
            answer = MainThread::ask<int>([&](std::function<void(int)> give) {
                askedOnMain = MainThread::isCurrent();
                if (c.later)
                    MainThread::post([give] { give(7); });
                else
                    give(7);
            });
            done = true;
        });
        EXPECT_TRUE(runMainLoop(30, [&] { return done.load(); }));
        worker.join();
        EXPECT_TRUE(askedOnMain);
        EXPECT_EQ(answer, 7);
    }
}

TEST(MainThreadAsk, AProgramThatEndsWhileAWorkerWaitsForItsAnswerEnds)
{
    QProcess program;
    program.start(QStringLiteral(KESTRINE_ENDING_WHILE_ASKED), {});
    ASSERT_TRUE(program.waitForStarted());
    // Ending takes a few milliseconds; a worker that waits for ever keeps the program from it.
    const bool ended = program.waitForFinished(30000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    ASSERT_TRUE(ended) << "the program did not end; it wrote: " << out.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("asked\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("no answer\n"))) << out.toStdString();
}

} // namespace
} // namespace kestrine::test
