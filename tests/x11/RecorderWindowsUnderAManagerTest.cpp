// The recorder's real-window tests again on a private 2560 × 1600 X server with a window manager,
// with and without a compositing manager, as a person's desk has them: the manager frames and
// places the windows, and only the compositor's picture of them reaches the screen. This program
// runs each test of RecorderWindowsOnXRealTime in a child of its own on that server.
#include "platform/capture/x11/XcbConnection.h"
#include "support/ChildProcess.h"
#include "support/PrivatePulse.h"
#include "support/X11Fixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

extern char** environ;

namespace kestrine::test {
namespace {

struct Desk {
    const char* name;
    const char* compositor; // a compositing manager beside openbox, or none
    // The manager starts only once the test's window is on the screen, as when it is slow to
    // come up on a busy machine: it frames a window already shown and placed.
    bool late = false;
};

using Case = std::tuple<Desk, const char*>;

void PrintTo(const Case& c, std::ostream* os) { *os << std::get<0>(c).name << " " << std::get<1>(c); }

class RecorderWindowsUnderAManagerRealTime : public ::testing::TestWithParam<Case> {
protected:
    ~RecorderWindowsUnderAManagerRealTime() override
    {
        // The managers first, then the server they work for.
        for (auto it = helpers_.rbegin(); it != helpers_.rend(); ++it) {
            ::kill(*it, SIGTERM);
            ::waitpid(*it, nullptr, 0);
        }
    }

    std::vector<std::string> environment() const
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("DISPLAY=" + server_->display());
        if (late_)
            env.push_back("KESTRINE_TEST_MANAGER_COMES=1");
        return env;
    }

    bool helper(const char* program)
    {
        const pid_t pid = startChild({std::string(program)}, ChildOptions{.environment = environment()});
        if (pid)
            helpers_.push_back(pid);
        return pid != 0;
    }

    // Whether a window of some size that is not a popup is shown on the server.
    static bool aWindowIsShown(X11Client& x)
    {
        platform::capture::XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), x.root()), nullptr));
        if (!tree)
            return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            platform::capture::XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
                x.get(), xcb_get_window_attributes(x.get(), children[i]), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->override_redirect)
                continue;
            if (x.onRoot(children[i]).width() >= 200)
                return true;
        }
        return false;
    }

    bool late_ = false;
    std::unique_ptr<PrivateXvfb> server_;
    std::vector<pid_t> helpers_;
};

TEST_P(RecorderWindowsUnderAManagerRealTime, PassesOnTheManagersDesk)
{
    const auto& [desk, test] = GetParam();
    for (const char* tool : {"openbox", desk.compositor})
        if (tool && QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            if (missingComponentFails())
                FAIL() << tool << " is not installed";
            GTEST_SKIP() << tool << " is not installed";
        }
    server_ = PrivateXvfb::start(QStringLiteral("2560x1600x24"));
    if (!server_) {
        if (missingComponentFails())
            FAIL() << "no Xvfb";
        GTEST_SKIP() << "no Xvfb";
    }
    X11Client x(server_->display());
    ASSERT_TRUE(x.isConnected());
    late_ = desk.late;
    if (!desk.late) {
        ASSERT_TRUE(helper("openbox"));
        ASSERT_TRUE(waitForRoot(x, "_NET_SUPPORTING_WM_CHECK", nullptr)) << "the window manager did not come up";
    }
    if (desk.compositor) {
        ASSERT_TRUE(helper(desk.compositor));
        ASSERT_TRUE(waitForRoot(x, nullptr, "_NET_WM_CM_S0")) << "the compositor did not come up";
    }

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string self = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    const pid_t child = startChild({self, std::string("--gtest_filter=RecorderWindowsOnXRealTime.") + test},
                                   ChildOptions{.environment = environment(), .output = fds[1]});
    ::close(fds[1]);
    ASSERT_NE(child, 0);
    if (desk.late) {
        bool shown = false;
        for (int i = 0; i < 600 && !shown; ++i) {
            shown = aWindowIsShown(x);
            if (!shown)
                ::usleep(50000);
        }
        EXPECT_TRUE(shown) << "no window was shown in 30 s";
        EXPECT_TRUE(helper("openbox"));
        EXPECT_TRUE(waitForRoot(x, "_NET_SUPPORTING_WM_CHECK", nullptr)) << "the window manager did not come up";
    }
    // Everything the child reports, until it ends (at most two minutes without a word).
    std::string report;
    pollfd p{fds[0], POLLIN, 0};
    char buffer[4096];
    bool ended = false;
    while (::poll(&p, 1, 120000) > 0) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            ended = true; // its output closes as it ends
            break;
        }
        report.append(buffer, std::size_t(n));
    }
    ::close(fds[0]);
    if (!ended) {
        ::kill(child, SIGKILL);
        ADD_FAILURE() << "the test did not end";
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
    // Passed, not skipped or left out.
    EXPECT_NE(report.find("[  PASSED  ] 1 test."), std::string::npos) << report;
    EXPECT_EQ(report.find("[  SKIPPED ]"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Desks, RecorderWindowsUnderAManagerRealTime,
    ::testing::Combine(::testing::Values(Desk{"Openbox", nullptr}, Desk{"OpenboxWithXcompmgr", "xcompmgr"}),
                       ::testing::Values("TheRecordingBarKeepsItsCentreThroughTenDockOpeningsAndTwoTakes",
                                         "TheMainWindowOpensCentredAndKeepsTheUsersSizeAndPlaceWhileItHides",
                                         "TheMainWindowBroughtBackByFaceDuringATakeIsDrawnWithoutAClick",
                                         "AnEditorWindowOpensCentredWhollyInsideTheAvailableArea",
                                         "TheConnectHelpGrowsUpwardsAndKeepsItsArrowOnTheButton")),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

INSTANTIATE_TEST_SUITE_P(
    LateDesks, RecorderWindowsUnderAManagerRealTime,
    ::testing::Combine(::testing::Values(Desk{"OpenboxStartedAfterTheWindowShows", nullptr, true}),
                       ::testing::Values("AnEditorWindowOpensCentredWhollyInsideTheAvailableArea")),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

} // namespace
} // namespace kestrine::test
