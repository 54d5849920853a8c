// "Show in Files" against a file manager on a private session bus, and the folders opened where
// no file manager answers.
#include "platform/foundation/Workspace.h"

#include "platform/foundation/FileNames.h"
#include "support/MainLoop.h"
#include "support/PrivateBus.h"
#include "support/PrivatePulse.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <gtest/gtest.h>

#include <functional>

namespace kestrine::platform {
namespace {

using test::PrivateBus;

// The stand-in file manager on a private bus, or the bus with no file manager at all.
QStringList standIn(bool withFileManager)
{
    return withFileManager ? QStringList{} : QStringList{QStringLiteral("--absent")};
}

// Dividing by 1000.0 keeps fractions of a second: 300 ms becomes 0.3, where integer division would
// give 0.
bool waitUntil(const std::function<bool()>& done, int ms = 10000) { return test::runMainLoop(ms / 1000.0, done); }

// Collects what the workspace asks to open in place of starting a real program. GoogleTest builds
// a new fixture for each test, so the list starts empty every time.
class WorkspaceReveal : public test::PrivateBusTest {
protected:
    // Returning true reports the folder as opened, so the failure handler has no cause to run. The
    // lambda holds the fixture's pointer, which outlives the workspaces local to a test body.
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
    PrivateBus bus(QStringLiteral(KESTRINE_FILE_MANAGER_STANDIN), standIn(true));
    ASSERT_TRUE(bus.bus().isConnected());
    DesktopWorkspace workspace(bus.bus(), recordingOpener());

    // A blank, a line break, quotes, "&" and a byte that is not valid UTF-8.
    const QString odd = FileNames::decode("/tmp/movies/a b\n\"c\" & d\xff.mov");
    workspace.reveal({ FileNames::url(QStringLiteral("/tmp/movies/one.mov")), FileNames::url(odd) });

    const QStringList received = bus.nextLine().split(QLatin1Char('\t'));
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0], "file:///tmp/movies/one.mov");
    // The byte 0xFF must come through as %FF; a detour through ordinary text decoding would have
    // replaced it. The blank becomes %20, each quote %22 and the ampersand %26.
    EXPECT_EQ(received[1], "file:///tmp/movies/a%20b%0A%22c%22%20%26%20d%FF.mov");
    // The file manager answered: nothing is opened besides.
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(WorkspaceReveal, WithoutAFileManagerEachFolderIsOpenedOnce)
{
    PrivateBus bus(QStringLiteral(KESTRINE_FILE_MANAGER_STANDIN), standIn(false));
    ASSERT_TRUE(bus.bus().isConnected());
    DesktopWorkspace workspace(bus.bus(), recordingOpener());

    // Three items but two folders: one.mov and two.mov share /tmp/movies, so that folder may be
    // opened only once.
    workspace.reveal({ FileNames::url(QStringLiteral("/tmp/movies/one.mov")),
                       FileNames::url(QStringLiteral("/tmp/movies/two.mov")),
                       FileNames::url(QStringLiteral("/tmp/movies/Screenshots/s.png")) });
    // The missing file manager shows only once the bus has replied, so the main loop has to run
    // before the folders are opened.
    ASSERT_TRUE(waitUntil([this] { return opened.size() == 2; }));
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("file:///tmp/movies")));
    EXPECT_EQ(opened[1], QUrl(QStringLiteral("file:///tmp/movies/Screenshots")));
    // The condition is never true, so the loop runs for the full 300 ms and a late, repeated
    // opening would be counted below.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(WorkspaceReveal, WithoutABusTheFolderIsOpenedAtOnce)
{
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus"));
    ASSERT_FALSE(none.isConnected());
    DesktopWorkspace workspace(none, recordingOpener());
    workspace.reveal({ FileNames::url(QStringLiteral("/tmp/movies/one.mov")) });
    // No main loop runs between the call and this check: without a connection the folder must be
    // opened before reveal returns.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("file:///tmp/movies")));
    // Qt keeps connections in a table by name; this drops the entry again.
    QDBusConnection::disconnectFromBus(none.name());
}

// Neither a file manager nor a program for folders: each folder that could not be shown is
// reported, once; with a file manager, or a folder that opened, nothing is.
TEST_F(WorkspaceReveal, AFolderNothingCouldShowIsReported)
{
    QList<QUrl> failed;
    // The handler is set for the whole program, not for one workspace, so the same one serves all
    // three blocks below.
    setFolderFailureHandler([&](const QUrl& folder) { failed.append(folder); });
    const QList<QUrl> items = { FileNames::url(QStringLiteral("/tmp/movies/one.mov")),
                                FileNames::url(QStringLiteral("/tmp/movies/Screenshots/s.png")) };
    // Records the attempt and then refuses it, which is what turns a folder into a reported
    // failure.
    const DesktopWorkspace::Opener refusing = [this](const QUrl& url) {
        opened.append(url);
        return false;
    };
    {
        PrivateBus bus(QStringLiteral(KESTRINE_FILE_MANAGER_STANDIN), standIn(false));
        ASSERT_TRUE(bus.bus().isConnected());
        DesktopWorkspace workspace(bus.bus(), refusing);
        workspace.reveal(items);
        ASSERT_TRUE(waitUntil([&] { return failed.size() == 2; }));
        EXPECT_EQ(failed[0], QUrl(QStringLiteral("file:///tmp/movies")));
        EXPECT_EQ(failed[1], QUrl(QStringLiteral("file:///tmp/movies/Screenshots")));
    }
    failed.clear();
    {
        const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus-2"));
        DesktopWorkspace workspace(none, refusing);
        workspace.reveal({ items[0] });
        // Compared without waiting, since the failure too must be reported before reveal returns
        // when there is no bus.
        EXPECT_EQ(failed, QList<QUrl>{ QUrl(QStringLiteral("file:///tmp/movies")) });
        QDBusConnection::disconnectFromBus(none.name());
    }
    failed.clear();
    {
        PrivateBus bus(QStringLiteral(KESTRINE_FILE_MANAGER_STANDIN), standIn(false));
        DesktopWorkspace workspace(bus.bus(), recordingOpener());
        // The refusing opener wrote to the same list: two folders in the first block and one in
        // the second. With those three left in, the wait for a size of exactly 2 could never
        // succeed.
        opened.clear();
        workspace.reveal(items);
        ASSERT_TRUE(waitUntil([this] { return opened.size() == 2; }));
        // Gives a wrongly sent failure report time to arrive before the list is checked.
        waitUntil([] { return false; }, 300);
        EXPECT_TRUE(failed.isEmpty());
    }
    // The handler refers to the local list, so it is taken out before that list goes out of scope.
    setFolderFailureHandler({});
}

TEST(Workspace, OpenGoesToTheOpenerAndTheWorkspaceIsReplaceable)
{
    QList<QUrl> opened;
    // The name belongs to no open connection, so this one is unconnected; open needs only the
    // opener. Its false must come back to the caller unchanged.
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
    // Null does not leave the program without a workspace: it brings back a DesktopWorkspace, as
    // the cast below confirms. The test still holds the fake, so its address cannot be reused and
    // the comparison stays meaningful.
    setWorkspace(nullptr);
    EXPECT_NE(workspace(), fake);
    EXPECT_NE(dynamic_cast<DesktopWorkspace*>(workspace().get()), nullptr);
}

} // namespace
} // namespace kestrine::platform
