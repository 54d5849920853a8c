// The floating panels as real windows on a private X server, with a window manager, with a
// compositor, and with neither: the camera bubble and the recording bar (with neither at scale
// 2), and the zoom picker over two monitors. A program of their own shows them and reports what
// the root window shows and what the panels did (support/programs/FloatingPanelsOnX,
// support/programs/ZoomPickerOnX).
#include "support/ChildProcess.h"
#include "support/PrivatePulse.h"
#include "support/X11Fixtures.h"

#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <map>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace kestrine::test {
namespace {

struct PanelSetup {
    // Also ends the test's name through the lambda given to INSTANTIATE_TEST_SUITE_P, so it must
    // be unique within a suite and hold only letters, digits and underscores.
    const char* name;
    const char* manager;    // a window manager to start, or none
    const char* compositor; // a compositing manager to start, or none
    int scale;
};

// GoogleTest finds this by argument-dependent lookup; without it a parameter would be printed as
// its raw bytes.
void PrintTo(const PanelSetup& s, std::ostream* os) { *os << s.name; }

// Runs one program on a private X server for each setup. run() starts the server, then the
// helpers, then the program, and the tests judge the lines it printed. The server and the helpers
// are members, so they last until the fixture is destroyed.
class FloatingPanelsOnXTest : public ::testing::TestWithParam<PanelSetup> {
protected:
    // The body runs before the members are destroyed, so the helpers are stopped and reaped while
    // the server is still held.
    ~FloatingPanelsOnXTest() override
    {
        for (pid_t pid : helpers_) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Copies the test's own environment without the variables set below, then appends those, so
    // that each of the four occurs once and an inherited value cannot win.
    std::vector<std::string> environment(const std::string& display, int scale) const
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            // rfind with position 0 tests for a prefix only. The "=" belongs to the name:
            // "DISPLAY=:0" is dropped, while "WAYLAND_DISPLAY=..." stays. The goto leaves this
            // inner loop and passes over the push_back at once.
            for (const char* drop : {"DISPLAY=", "QT_QPA_PLATFORM=", "QT_SCALE_FACTOR=", "KESTRINE_SYNTHETIC_DEVICES="})
                if (entry.rfind(drop, 0) == 0)
                    goto skip;
            env.push_back(entry);
        skip:;
        }
        env.push_back("DISPLAY=" + display);
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("QT_SCALE_FACTOR=" + std::to_string(scale));
        env.push_back("KESTRINE_SYNTHETIC_DEVICES=1");
        return env;
    }

    bool helper(const char* program, const std::vector<std::string>& env)
    {
        const pid_t pid = startChild({std::string(program)}, ChildOptions{.environment = env});
        // A pid of 0 means that nothing was started. It must stay out of the list, because kill()
        // with 0 would signal the test's whole process group.
        if (pid)
            helpers_.push_back(pid);
        return pid != 0;
    }

    // Starts the setup's window manager and compositor on a new server of `screen`, runs
    // `program` there and gathers its "name: value" lines into `found`; skips when a part is
    // missing.
    void run(const char* program, std::map<std::string, std::string>& found,
             const QString& screen = QStringLiteral("1920x1080x24"))
    {
        const PanelSetup& setup = GetParam();
        // A setup without a manager or compositor has a null entry here, which is passed over.
        for (const char* tool : {setup.manager, setup.compositor})
            if (tool && QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                if (missingComponentFails())
                    ADD_FAILURE() << tool << " is not installed";
                else
                    GTEST_SKIP() << tool << " is not installed";
                // ADD_FAILURE does not leave the function as GTEST_SKIP does, so this return ends
                // the failing branch too.
                return;
            }
        server_ = PrivateXvfb::start(screen);
        if (!server_) {
            if (missingComponentFails())
                ADD_FAILURE() << "no Xvfb";
            else
                GTEST_SKIP() << "no Xvfb";
            return;
        }
        X11Client x(server_->display());
        EXPECT_TRUE(x.isConnected());
        const auto env = environment(server_->display(), setup.scale);
        if (setup.manager) {
            EXPECT_TRUE(helper(setup.manager, env));
            // A window manager following the EWMH convention sets this property on the root
            // window. Waiting for it keeps the program from showing its windows before they are
            // managed.
            EXPECT_TRUE(waitForRoot(x, "_NET_SUPPORTING_WM_CHECK", nullptr)) << "the window manager did not come up";
        }
        if (setup.compositor) {
            EXPECT_TRUE(helper(setup.compositor, env));
            // A compositing manager owns this selection for screen 0, so its having an owner tells
            // that compositing has begun.
            EXPECT_TRUE(waitForRoot(x, nullptr, "_NET_WM_CM_S0")) << "the compositor did not come up";
        }

        int fds[2];
        if (::pipe(fds) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        // The child writes to the pipe's other end. The parent's copy is closed right after, since
        // the reading end would otherwise never see the end of the output, even with the program
        // gone.
        const pid_t child = startChild({std::string(program)}, ChildOptions{.environment = env, .output = fds[1]});
        ::close(fds[1]);
        EXPECT_NE(child, 0);
        for (;;) {
            const std::string line = readLine(fds[0], 60000);
            // Nothing more came, so the loop ends without "done: yes"; the tests then fail on the
            // missing "done" entry.
            if (line.empty())
                break;
            // Splits at the first ": ", so "bubble moved: 200,-150" is stored as "bubble moved"
            // with "200,-150". Lines without it are ignored, and a repeated name keeps its last
            // value.
            const auto colon = line.find(": ");
            if (colon != std::string::npos)
                found[line.substr(0, colon)] = line.substr(colon + 2);
            if (line == "done: yes")
                break;
        }
        ::close(fds[0]);
        // The wait reaps the program; the status is not looked at, as the tests go by the "done"
        // line.
        int status = 0;
        ::waitpid(child, &status, 0);
    }

    std::vector<pid_t> helpers_;
    std::unique_ptr<PrivateXvfb> server_;
};

TEST_P(FloatingPanelsOnXTest, PanelsStayOnTopAreShapedDragAndNeverActivate)
{
    const PanelSetup& setup = GetParam();
    std::map<std::string, std::string> found;
    run(KESTRINE_FLOATING_PANELS, found);
    // A skip or failure inside run() returns only from run(), so the test has to stop here itself.
    if (IsSkipped() || HasFailure())
        return;
    ASSERT_EQ(found["done"], "yes") << "the program did not finish";

    EXPECT_EQ(found["composited"], setup.compositor ? "yes" : "no");
    // A check the program never reported reads as an empty string from the map and so fails like a
    // "no". The message adds the measured values for the diagnosis.
    for (const char* check : {"showing activates nothing", "bubble on top", "bubble round", "bar on top",
                              "bar clear around", "centre reported", "frame matches", "clicked",
                              "clicking activates nothing", "tooltip"})
        EXPECT_EQ(found[check], "yes") << check << " (bubble centre " << found["bubble centre"] << ", corner "
                                       << found["bubble corner"] << ", bar " << found["bar inside"] << ", margin "
                                       << found["bar margin"] << ", frame " << found["bubble frame"] << ")";
    EXPECT_EQ(found["bubble moved"], "200,-150");
}

INSTANTIATE_TEST_SUITE_P(Setups, FloatingPanelsOnXTest,
                         ::testing::Values(PanelSetup{"WindowManager", "openbox", nullptr, 1},
                                           PanelSetup{"Compositor", "openbox", "xcompmgr", 1},
                                           PanelSetup{"BareServerAtScaleTwo", nullptr, nullptr, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

using ZoomPickerOnXTest = FloatingPanelsOnXTest;

// The alias gives the same fixture a second suite name, so the zoom picker gets its own list of
// setups.
TEST_P(ZoomPickerOnXTest, OpensOverTheRegionsMonitorTakesKeysAndGivesTheKeyboardBack)
{
    const PanelSetup& setup = GetParam();
    std::map<std::string, std::string> found;
    // The root is 2560 pixels wide so that it holds two monitors of 1280 side by side, as the
    // "screens" line below expects.
    run(KESTRINE_ZOOM_PICKER, found, QStringLiteral("2560x1080x24"));
    if (IsSkipped() || HasFailure())
        return;
    ASSERT_EQ(found["done"], "yes") << "the program did not finish: " << found["error"];

    EXPECT_EQ(found["screens"], "0,0 1280x1080; 1280,0 1280x1080");
    EXPECT_EQ(found["composited"], setup.compositor ? "yes" : "no");
    // The compositing manager draws a desktop of its own; without one the root's colour shows.
    if (!setup.compositor)
        EXPECT_EQ(found["desktop"], "#c86428");
    // Over the whole right monitor, where most of the region lies (in the root's pixels at any scale).
    EXPECT_EQ(found["panel frame"], "1280,0 1280x1080");
    EXPECT_EQ(found["window on root"], "1280,0 1280x1080");
    EXPECT_EQ(found["key level"], "3");
    for (const char* check :
         {"other active", "keyboard taken", "dimmed outside", "dimmed inside", "left monitor untouched", "box clear",
          "click box", "active again after click", "keyboard free after click", "esc ends with none",
          "active again after esc", "keyboard free after esc", "removal ends with none", "keyboard free after removal",
          "closed after removal"})
        EXPECT_EQ(found[check], "yes") << check;
}

// The last two setups differ only in scale, so a failure in the second of them alone points to the
// scaling.
INSTANTIATE_TEST_SUITE_P(Setups, ZoomPickerOnXTest,
                         ::testing::Values(PanelSetup{"WindowManager", "openbox", nullptr, 1},
                                           PanelSetup{"Compositor", "openbox", "xcompmgr", 1},
                                           PanelSetup{"BareServer", nullptr, nullptr, 1},
                                           PanelSetup{"BareServerAtScaleTwo", nullptr, nullptr, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrine::test
