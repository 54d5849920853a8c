// "Show in Files" against a file manager on a private session bus, and the folders opened where
// no file manager answers.
#include "platform/foundation/Workspace.h"

#include "platform/foundation/FileNames.h"
#include "support/PrivatePulse.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

namespace kestrine::platform {
namespace {

bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// A private session bus (dbus-run-session) with the stand-in file manager on it, or with no file
// manager at all; the test reaches the bus through its own connection.
class PrivateBus {
public:
    explicit PrivateBus(bool withFileManager)
    {
        const QString name = QStringLiteral("private-bus-%1").arg(++count);
        QStringList arguments { QStringLiteral("--"), QStringLiteral(KESTRINE_FILE_MANAGER_STANDIN) };
        if (!withFileManager)
            arguments << QStringLiteral("--absent");
        process_.start(QStringLiteral("dbus-run-session"), arguments);
        if (!process_.waitForStarted(10000) || !waitUntil([this] { return process_.canReadLine(); }))
            return;
        const QString address = QString::fromUtf8(process_.readLine()).trimmed();
        bus_ = QDBusConnection::connectToBus(address, name);
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(bus_.name());
        process_.closeWriteChannel(); // the stand-in ends, and dbus-run-session with it
        if (!process_.waitForFinished(10000))
            process_.kill();
    }

    const QDBusConnection& bus() const { return bus_; }
    // The URIs of the next ShowItems call the stand-in received; empty when none came.
    QStringList nextShowItems()
    {
        if (!waitUntil([this] { return process_.canReadLine(); }))
            return {};
        return QString::fromUtf8(process_.readLine()).chopped(1).split(QLatin1Char('\t'));
    }

private:
    static inline int count = 0;
    QProcess process_;
    QDBusConnection bus_ { QStringLiteral("not connected") };
};

class WorkspaceReveal : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()) {
            if (test::missingComponentFails())
                FAIL() << "dbus-run-session is not installed";
            GTEST_SKIP() << "dbus-run-session is not installed";
        }
    }
    DesktopWorkspace::Opener recordingOpener()
    {
        return [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
    }
    QList<QUrl> opened;
};

TEST_F(WorkspaceReveal, TheFileManagerReceivesEveryItemByItsBytes)
{
    PrivateBus bus(true);
    ASSERT_TRUE(bus.bus().isConnected());
    DesktopWorkspace workspace(bus.bus(), recordingOpener());

    // A blank, a line break, quotes, "&" and a byte that is not valid UTF-8.
    const QString odd = FileNames::decode("/tmp/movies/a b\n\"c\" & d\xff.mov");
    workspace.reveal({ FileNames::url(QStringLiteral("/tmp/movies/one.mov")), FileNames::url(odd) });

    const QStringList received = bus.nextShowItems();
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0], "file:///tmp/movies/one.mov");
    EXPECT_EQ(received[1], "file:///tmp/movies/a%20b%0A%22c%22%20%26%20d%FF.mov");
    // The file manager answered: nothing is opened besides.
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(WorkspaceReveal, WithoutAFileManagerEachFolderIsOpenedOnce)
{
    PrivateBus bus(false);
    ASSERT_TRUE(bus.bus().isConnected());
    DesktopWorkspace workspace(bus.bus(), recordingOpener());

    workspace.reveal({ FileNames::url(QStringLiteral("/tmp/movies/one.mov")),
                       FileNames::url(QStringLiteral("/tmp/movies/two.mov")),
                       FileNames::url(QStringLiteral("/tmp/movies/Screenshots/s.png")) });
    ASSERT_TRUE(waitUntil([this] { return opened.size() == 2; }));
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("file:///tmp/movies")));
    EXPECT_EQ(opened[1], QUrl(QStringLiteral("file:///tmp/movies/Screenshots")));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(WorkspaceReveal, WithoutABusTheFolderIsOpenedAtOnce)
{
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus"));
    ASSERT_FALSE(none.isConnected());
    DesktopWorkspace workspace(none, recordingOpener());
    workspace.reveal({ FileNames::url(QStringLiteral("/tmp/movies/one.mov")) });
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("file:///tmp/movies")));
    QDBusConnection::disconnectFromBus(none.name());
}

TEST(Workspace, OpenGoesToTheOpenerAndTheWorkspaceIsReplaceable)
{
    QList<QUrl> opened;
    DesktopWorkspace desktop(QDBusConnection(QStringLiteral("not connected")), [&](const QUrl& url) {
        opened.append(url);
        return false;
    });
    EXPECT_FALSE(desktop.open(QUrl(QStringLiteral("file:///tmp/movies"))));
    EXPECT_EQ(opened, QList<QUrl> { QUrl(QStringLiteral("file:///tmp/movies")) });

    class Fake final : public Workspace {
    public:
        void reveal(const QList<QUrl>&) override {}
        bool open(const QUrl&) override { return true; }
    };
    const std::shared_ptr<Workspace> fake = std::make_shared<Fake>();
    setWorkspace(fake);
    EXPECT_EQ(workspace(), fake);
    setWorkspace(nullptr);
    EXPECT_NE(workspace(), fake);
    EXPECT_NE(dynamic_cast<DesktopWorkspace*>(workspace().get()), nullptr);
}

} // namespace
} // namespace kestrine::platform
