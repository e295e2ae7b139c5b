#include "desktop/dashboard.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/probe.hpp"
#include "desktop/tool.hpp"
#include "support/proc.hpp"
#include "support/standin.hpp"
#include "support/taken_port.hpp"

namespace pellamy::desktop {
namespace {

using ::testing::IsEmpty;

class DashboardTest : public ::testing::Test {
protected:
    testing::StandIn standin;
    ToolPaths paths{standin.tool(), standin.home(), std::nullopt};

    void TearDown() override { standin.run("stop"); }
};

TEST_F(DashboardTest, SnapshotFollowsTheToolAndForgetsAnOldRecord) {
    auto dashboard = Dashboard::start(paths, 0);
    ASSERT_TRUE(dashboard) << dashboard.error().message;
    EXPECT_FALSE(dashboard->status()->snapshot.connected);

    auto daemon = tool_command(paths.tool, paths.home, std::nullopt, "daemon");
    daemon.output = Stdio::Null;
    const auto running = spawn(daemon);
    ASSERT_TRUE(running);
    // init and unlock are sent only once the daemon's pid exists, so they reach a running daemon.
    ASSERT_TRUE(testing::eventually([&] { return standin.daemon_pid().has_value(); }));
    standin.run("init");
    standin.run("unlock");
    ASSERT_TRUE(testing::eventually([&] {
        const auto snapshot = dashboard->status()->snapshot;
        return snapshot.connected && snapshot.service && snapshot.service->unlocked;
    }));

    standin.run("stop");
    // Once the daemon stops, the snapshot both disconnects and drops its service record, so no
    // state from the stopped daemon lingers.
    ASSERT_TRUE(testing::eventually([&] { return !dashboard->status()->snapshot.connected; }));
    EXPECT_FALSE(dashboard->status()->snapshot.service);
}

TEST_F(DashboardTest, TakenPortFailsBeforeAnyThreadOrProbe) {
    PELLAMY_SKIP_WITHOUT_PROC();
    const testing::TakenPort taken;
    // The thread count is taken before start, so an equal count afterwards shows the failed start
    // left no thread behind.
    const auto threads = testing::thread_count();

    const auto dashboard = Dashboard::start(paths, taken.port());

    ASSERT_FALSE(dashboard);
    EXPECT_EQ(dashboard.error().message, "Address already in use");
    ASSERT_TRUE(dashboard.error().cause);
    // The message is the OS text, while the cause carries the matching errc for callers that test
    // the condition.
    EXPECT_TRUE(dashboard.error().cause->io_error() == std::errc::address_in_use);
    EXPECT_EQ(testing::thread_count(), threads);
    EXPECT_THAT(standin.invocations(), IsEmpty());
}

TEST_F(DashboardTest, StopKillsAHangingProbeWithoutWaitingForItsDeadline) {
    PELLAMY_SKIP_WITHOUT_PROC();
    const testing::ScopedEnv hang{"PELLAMY_STANDIN_HANG", "1"};
    const auto threads = testing::thread_count();
    auto dashboard = Dashboard::start(paths, 0);
    ASSERT_TRUE(dashboard);
    ASSERT_TRUE(testing::eventually([&] { return standin.hanging_probe().has_value(); }));
    const pid_t probe = *standin.hanging_probe();

    const auto stopping = std::chrono::steady_clock::now();
    dashboard->stop();
    // Less than the probe's own deadline: the stop request ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, probe_timeout);
    EXPECT_FALSE(testing::process_alive(probe));
    // Comparing with the count taken before start shows stop joined every thread the dashboard
    // made.
    EXPECT_EQ(testing::thread_count(), threads);
}

}  // namespace
}  // namespace pellamy::desktop
