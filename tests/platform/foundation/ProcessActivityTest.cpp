// Keeping the display awake against a screen saver on a private session bus, and nothing at all
// where none answers.
#include "platform/foundation/ProcessActivity.h"

#include "support/PrivateBus.h"
#include "support/PrivatePulse.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

namespace kestrine::platform {
namespace {

using test::PrivateBus;

// Skips its tests where dbus-run-session is not installed, or fails them where
// missingComponentFails() says a missing component must count as an error.
class ScreenSaverActivityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()) {
            // FAIL returns from SetUp, so the skip below is not reached.
            if (test::missingComponentFails())
                FAIL() << "dbus-run-session is not installed";
            GTEST_SKIP() << "dbus-run-session is not installed";
        }
    }
    static QString standIn() { return QStringLiteral(KESTRINE_SCREEN_SAVER_STANDIN); }
};

TEST_F(ScreenSaverActivityTest, AnActivityInhibitsTheScreenSaverUntilItEnds)
{
    PrivateBus bus(standIn(), {});
    ASSERT_TRUE(bus.bus().isConnected());
    ScreenSaverActivity activity(bus.bus(), QStringLiteral("Kestrine"));

    // The token stands for the running activity: resetting it ends the inhibition.
    ProcessActivity::Token token = activity.begin(QStringLiteral("Recording video"));
    EXPECT_EQ(bus.nextLine(), QStringLiteral("Inhibit\tKestrine\tRecording video\t41"));
    // The cookie reaches the activity on the event loop; the release gives it back.
    test::waitUntilTrue([] { return false; }, 200);
    token.reset();
    EXPECT_EQ(bus.nextLine(), QStringLiteral("UnInhibit\t41"));
}

TEST_F(ScreenSaverActivityTest, AnActivityEndedBeforeTheAnswerIsUndoneWhenItComes)
{
    PrivateBus bus(standIn(), {});
    ASSERT_TRUE(bus.bus().isConnected());
    ScreenSaverActivity activity(bus.bus());
    // The token is gone before the test waits for any answer, so the cookie is not known yet and
    // the release has to follow once it arrives.
    activity.begin(QStringLiteral("Recording video")).reset();
    EXPECT_EQ(bus.nextLine(), QStringLiteral("Inhibit\tKestrine\tRecording video\t41"));
    EXPECT_EQ(bus.nextLine(), QStringLiteral("UnInhibit\t41"));
}

TEST_F(ScreenSaverActivityTest, WithoutAScreenSaverOrABusNothingHappens)
{
    PrivateBus bus(standIn(), {QStringLiteral("--absent")});
    ASSERT_TRUE(bus.bus().isConnected());
    ScreenSaverActivity activity(bus.bus());
    auto token = activity.begin(QStringLiteral("Recording video"));
    EXPECT_TRUE(token);
    // The condition is never true, so this runs the full 300 ms and leaves time for a failed call
    // to be answered.
    test::waitUntilTrue([] { return false; }, 300);
    token.reset();
    EXPECT_FALSE(bus.hasLineWithin(300));

    // QtDBus keeps connections by name, so this one is taken down by the same name at the end.
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus"));
    ASSERT_FALSE(none.isConnected());
    ScreenSaverActivity offline(none);
    EXPECT_TRUE(offline.begin(QStringLiteral("Recording video")));
    QDBusConnection::disconnectFromBus(none.name());
}

} // namespace
} // namespace kestrine::platform
