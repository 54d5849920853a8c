// The program with its recorder model, started on the test X server over the synthetic devices.
#include "platform/capture/x11/XcbConnection.h"
#include "support/PrivatePulse.h"
#include "support/SharedDisplayLock.h"
#include "support/TestFiles.h"

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace kestrine::test {
namespace {

TEST(RecorderProgram, StartsTheModelOnTheDevicesAndEndsOnSigterm)
{
    const QString display = qEnvironmentVariable("DISPLAY");
    // A missing display either fails or skips the test, as missingComponentFails() decides.
    if (display.isEmpty() || !platform::capture::XcbConnection::open()) {
        if (missingComponentFails())
            FAIL() << "no X display reachable";
        GTEST_SKIP() << "no X display reachable (DISPLAY unset or not connectable)";
    }
    // Its window is titled as the window tests look for theirs.
    const SharedDisplayLock lock(display);
    const QString launch = QStringLiteral("launch: mode=camera screenPermission=true cameras=[Synthetic Camera, Synthetic External Camera] mics=[Synthetic Microphone] selectedMic=Synthetic Microphone");
    // The log may already hold this line from an earlier run, so the launch is recognised by a
    // rise in the count, not by the line's presence.
    const int before = int(logLinesWith(launch).size());

    QProcess program;
    // Starts from the test's own environment, so the program inherits the same DISPLAY.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("KESTRINE_SYNTHETIC_DEVICES"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KESTRINE_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted());

    bool launched = false;
    // Polls for up to about 30 s, as 300 waits of 100 ms.
    for (int i = 0; i < 300 && !launched; ++i) {
        QThread::msleep(100);
        launched = int(logLinesWith(launch).size()) > before;
    }
    // Doesn't end the test on failure, so the program is still told to quit below.
    EXPECT_TRUE(launched) << "no launch line";
    EXPECT_FALSE(logLinesWith(QStringLiteral("camera -> Synthetic Camera [builtIn]")).isEmpty());

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    // A process killed by the signal itself would be reported as a crash. A normal exit with code
    // 0 shows that the program handled SIGTERM and shut down by its own path.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
} // namespace kestrine::test
