/*
 * Drives the tray actions against a StandIn tool and a browser recorder. start_daemon runs the
 * tool with --home, and with --config first when a configuration file is set. It keeps the child
 * in state.daemon, and check_daemon drops that child once it ends. render_published sets Start and
 * the status line from a probe. open_dashboard keeps launchers in state.launchers. check_launchers
 * removes ended launchers and puts failures in the status line, and watch_launchers sets how the
 * loop's ControlFlow wakes for the launchers still running.
 */
#include "desktop/native/tray/actions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "desktop/native/tray/menu.hpp"
#include "support/standin.hpp"
#include "tray_fixture.hpp"

namespace pellamy::desktop::native::tray {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ActionsTest : public TrayFixture {
protected:
    testing::StandIn standin;
    ToolPaths paths{standin.tool(), standin.home(), std::nullopt};

    void TearDown() override {
        standin.run("stop");
        EXPECT_TRUE(testing::eventually([&] { return !standin.daemon_pid(); }));
    }

    std::vector<std::vector<std::string>> daemon_runs() const {
        auto runs = standin.invocations();
        std::erase_if(runs, [](const auto& args) { return args.back() != "daemon"; });
        return runs;
    }
};

TEST_F(ActionsTest, DaemonArgumentsWithAndWithoutAConfigurationFile) {
    const auto home = standin.home().string();
    start_daemon(state, paths);
    ASSERT_TRUE(testing::eventually([&] { return standin.daemon_pid().has_value(); }));
    standin.run("stop");
    ASSERT_TRUE(testing::eventually(
        [&] { return state.daemon->try_wait().value_or(std::nullopt).has_value(); }));
    // The first child must be dropped here, or the second start would be skipped while
    // state.daemon is still set.
    check_daemon(state);

    paths.config_file = standin.dir() / "config.toml";
    start_daemon(state, paths);
    ASSERT_TRUE(testing::eventually([&] { return standin.daemon_pid().has_value(); }));
    // Argument order: --config and its path, then --home and its path, then the command.
    EXPECT_THAT(daemon_runs(), ElementsAre(ElementsAre("--home", home, "daemon"),
                                           ElementsAre("--config", paths.config_file->string(),
                                                       "--home", home, "daemon")));
}

TEST_F(ActionsTest, StartedDaemonIsTrackedUntilItEnds) {
    render_published(state, probed(std::nullopt));
    start_daemon(state, paths);
    ASSERT_TRUE(state.daemon);
    // Start is disabled as soon as a child is tracked, before any probe sees the daemon.
    EXPECT_FALSE(state.menu.start.enabled());
    EXPECT_EQ(state.menu.status.text(), "Daemon offline");
    ASSERT_TRUE(testing::eventually([&] { return standin.daemon_pid().has_value(); }));

    // A start while a daemon is still tracked launches nothing, so daemon_runs stays at one.
    start_daemon(state, paths);
    check_daemon(state);
    render_published(state, probed(std::nullopt));
    EXPECT_TRUE(state.daemon);
    EXPECT_FALSE(state.menu.start.enabled());
    EXPECT_EQ(daemon_runs().size(), 1U);

    state.menu.status.set_text("Could not open browser; try Open status dashboard");
    standin.run("stop");
    ASSERT_TRUE(testing::eventually([&] {
        // The child is dropped only when check_daemon runs, hence the check inside the wait.
        check_daemon(state);
        return !state.daemon;
    }));
    render_published(state, probed(std::nullopt));
    EXPECT_TRUE(state.menu.start.enabled());
    // The failure text set earlier is replaced once the daemon has ended and the next probe
    // renders.
    EXPECT_EQ(state.menu.status.text(), "Daemon offline");
}

TEST_F(ActionsTest, DaemonThatCannotStartLeavesStartEnabled) {
    render_published(state, probed(std::nullopt));
    // A tool that does not exist fails at once: no child is tracked, Start stays enabled and the
    // status shows the failure.
    paths.tool = standin.dir() / "missing";
    start_daemon(state, paths);
    EXPECT_FALSE(state.daemon);
    EXPECT_TRUE(state.menu.start.enabled());
    EXPECT_EQ(state.menu.status.text(), "Could not start daemon");
}

class LauncherActionsTest : public ActionsTest {
protected:
    // The loop wakes when a running launcher ends: by its exit descriptor, or
    // where the system has none by asking soon; the refresh stays otherwise.
    void expect_watched(std::size_t running) const {
        using Clock = toolkit::ControlFlow::Clock;
        // A deadline an hour away, so an earlier deadline after watch_launchers can only come from
        // the launchers.
        const auto refresh = Clock::now() + std::chrono::hours{1};
        toolkit::ControlFlow flow;
        flow.wait_until(refresh);
        watch_launchers(state, flow);
        // Each running launcher adds one watched descriptor and the deadline stays. In the other
        // branch nothing is watched, and the deadline moves to within launcher_poll.
        if (PELLAMY_LINUX_CALLS || running == 0) {
            EXPECT_EQ(flow.watched().size(), running);
            EXPECT_EQ(flow.deadline(), refresh);
        } else {
            EXPECT_THAT(flow.watched(), IsEmpty());
            EXPECT_LE(flow.deadline(), Clock::now() + launcher_poll);
        }
    }

    // Checks as the loop does whenever a launcher's exit descriptor wakes it.
    bool launchers_end() {
        return testing::eventually([&] {
            check_launchers(state);
            return state.launchers.empty();
        });
    }
};

TEST_F(LauncherActionsTest, DashboardUrlGoesToTheBrowser) {
    const testing::BrowserRecorder browser;
    open_dashboard(state, "http://127.0.0.1:4242/#token=abc");
    ASSERT_TRUE(launchers_end());
    EXPECT_THAT(browser.urls(), ElementsAre("http://127.0.0.1:4242/#token=abc"));
    expect_watched(0);
    // A launcher that exits 0 leaves the status text unchanged.
    EXPECT_EQ(state.menu.status.text(), "Waiting for Pellamy");
}

TEST_F(LauncherActionsTest, FailingBrowserShowsItsTextOnceItEnds) {
    const testing::BrowserRecorder browser{1};
    render_published(state, probed(std::nullopt));
    open_dashboard(state, "http://127.0.0.1:4242/#token=abc");
    ASSERT_TRUE(launchers_end());
    EXPECT_EQ(browser.urls().size(), 1U);
    // An exit code of 1 replaces the status with the hint, but only after the ended launcher has
    // been checked.
    EXPECT_EQ(state.menu.status.text(), "Could not open browser; try Open status dashboard");
}

TEST_F(LauncherActionsTest, LauncherThatCannotStartShowsItsTextAtOnce) {
    const testing::ScopedEnv browser{"BROWSER", (standin.dir() / "missing").string()};
    render_published(state, probed(std::nullopt));
    open_dashboard(state, "http://127.0.0.1:4242/#token=abc");
    // A launcher that cannot be spawned is never tracked, and its failure text is shown straight
    // away.
    EXPECT_THAT(state.launchers, IsEmpty());
    EXPECT_EQ(state.menu.status.text(), "Could not open browser; try Open status dashboard");
}

TEST_F(LauncherActionsTest, LaunchersThatStayAreTrackedAndWatched) {
    // Recorded launchers exit 0 but stay for 30 seconds, so both are still running when checked.
    const testing::BrowserRecorder browser{0, std::chrono::seconds{30}};
    render_published(state, probed(std::nullopt));
    open_dashboard(state, "http://127.0.0.1:4242/#token=abc");
    open_dashboard(state, "http://127.0.0.1:4242/#token=abc");
    ASSERT_TRUE(testing::eventually([&] { return browser.launchers().size() == 2; }));
    check_launchers(state);
    // Neither has ended, so both stay tracked and the status still shows what render_published
    // set.
    EXPECT_EQ(state.launchers.size(), 2U);
    expect_watched(2);
    EXPECT_EQ(state.menu.status.text(), "Daemon offline");

    ::kill(browser.launchers().front(), SIGKILL);
    // Only the killed launcher is removed. The one still sleeping stays tracked and watched.
    ASSERT_TRUE(testing::eventually([&] {
        check_launchers(state);
        return state.launchers.size() == 1;
    }));
    // Killed, it opened nothing either.
    EXPECT_EQ(state.menu.status.text(), "Could not open browser; try Open status dashboard");
    expect_watched(1);
}

}  // namespace
}  // namespace pellamy::desktop::native::tray
