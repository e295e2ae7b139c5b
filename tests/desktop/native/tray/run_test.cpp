#include "desktop/native/tray/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/native/tray/actions.hpp"
#include "support/proc.hpp"
#include "support/raw_http.hpp"
#include "support/standin.hpp"
#include "tray_fixture.hpp"

namespace pellamy::desktop::native::tray {
namespace {

using toolkit::ControlFlow;
using toolkit::Event;
using toolkit::EventLoop;
using toolkit::MenuEvent;
using toolkit::StartEvent;
using toolkit::WakeUp;

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::TestBackend;

// The names of this process's threads. Detached reapers that earlier tests
// left behind come and go on their own, so a test looks for the threads it
// started by name rather than counting them all.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator{"/proc/self/task"}) {
        std::ifstream comm{task.path() / "comm"};
        std::string name;
        // A task can end between listing and reading its comm file; a failed read just skips it.
        if (std::getline(comm, name)) {
            names.push_back(name);
        }
    }
    return names;
}

Dashboard start_dashboard(const testing::StandIn& standin) {
    return Dashboard::start(ToolPaths{standin.tool(), standin.home(), std::nullopt}, 0).value();
}

// The handler on the test backend, driven one event at a time.
class TrayHandlerTest : public ::testing::Test {
protected:
    testing::StandIn standin;
    testing::BrowserRecorder browser;
    std::shared_ptr<TestBackend> backend = std::make_shared<TestBackend>();
    EventLoop loop = EventLoop::create(backend).value();
    Dashboard dashboard = start_dashboard(standin);
    // Members are initialised in declaration order, so the handler must come after the loop and
    // dashboard it is built from.
    TrayHandler handler{loop, build_tray_menu(loop).value(), dashboard, true};
    ControlFlow flow;

    void TearDown() override { standin.run("stop"); }

    const TrayMenu& menu() const { return handler.state().menu; }
};

// At start the icon is shown first, the status line changes right after it, the image update comes
// last, and the dashboard URL is opened once, while the loop keeps running with a deadline set.
TEST_F(TrayHandlerTest, StartEventShowsTheIconRendersAndOpensTheDashboard) {
    const auto before = ControlFlow::Clock::now();
    handler(StartEvent{}, flow);

    const auto& calls = backend->calls();
    const auto shown =
        std::ranges::find(calls, "show " + menu().menu.model()->id + " \"Pellamy\" template");
    ASSERT_NE(shown, calls.end());
    EXPECT_EQ(*(shown + 1), "change " + menu().status.id() + " \"Daemon offline\" disabled");
    EXPECT_EQ(calls.back(), "image template");
    ASSERT_TRUE(testing::eventually([&] { return browser.urls().size() == 1; }));
    EXPECT_THAT(browser.urls(), ElementsAre(dashboard.url()));
    EXPECT_FALSE(flow.exit_code());
    ASSERT_TRUE(flow.deadline());
    // Sooner while a launcher runs whose end no descriptor tells.
    EXPECT_GE(*flow.deadline(), before + (PELLAMY_LINUX_CALLS ? refresh_period : launcher_poll));
}

TEST_F(TrayHandlerTest, StatusLineNeverWaitsOnceStarted) {
    handler(StartEvent{}, flow);
    // After the start event, no later event, whether a wake-up or an unknown menu id, brings back
    // the placeholder text.
    for (const Event& event : {Event{WakeUp{}}, Event{MenuEvent{"none"}}, Event{WakeUp{}}}) {
        handler(event, flow);
        EXPECT_NE(menu().status.text(), "Waiting for Pellamy");
    }
}

TEST_F(TrayHandlerTest, MenuEventsActOnTheirItem) {
    handler(StartEvent{}, flow);
    const auto calls = backend->calls().size();

    // An unknown id makes no backend call and sets no exit; the one recorded URL comes from the
    // start event.
    handler(MenuEvent{"no such item"}, flow);
    EXPECT_EQ(backend->calls().size(), calls);
    ASSERT_TRUE(testing::eventually([&] { return browser.urls().size() == 1; }));
    EXPECT_FALSE(flow.exit_code());

    handler(MenuEvent{menu().open.id()}, flow);
    ASSERT_TRUE(testing::eventually([&] { return browser.urls().size() == 2; }));
    EXPECT_THAT(browser.urls(), ElementsAre(dashboard.url(), dashboard.url()));

    // Starting tracks the daemon child in the state and disables Start until that child is checked
    // again.
    handler(MenuEvent{menu().start.id()}, flow);
    ASSERT_TRUE(testing::eventually([&] { return standin.daemon_pid().has_value(); }));
    EXPECT_TRUE(handler.state().daemon);
    EXPECT_FALSE(menu().start.enabled());
    EXPECT_FALSE(flow.exit_code());

    handler(MenuEvent{menu().quit.id()}, flow);
    EXPECT_EQ(flow.exit_code(), 0);
}

TEST_F(TrayHandlerTest, RefusedIconEndsTheLoopWithoutABrowser) {
    backend->fail(TestBackend::Operation::ShowIcon);
    // A refused icon still leaves the menu rendered and sets exit code 0, but opens no browser;
    // the refusal is kept and returned by finish().
    handler(StartEvent{}, flow);
    EXPECT_EQ(flow.exit_code(), 0);
    EXPECT_THAT(browser.urls(), IsEmpty());
    EXPECT_EQ(menu().status.text(), "Daemon offline");
    const auto error = handler.finish();
    ASSERT_TRUE(error);
    EXPECT_THAT(error->message, ::testing::StartsWith("Test backend refused: show"));
}

// native::run from start to end, with the user's clicks queued on the backend.
class TrayRunTest : public ::testing::Test {
protected:
    testing::StandIn standin;
    testing::BrowserRecorder browser;
    std::shared_ptr<TestBackend> backend = std::make_shared<TestBackend>();

    void TearDown() override { standin.run("stop"); }
};

TEST_F(TrayRunTest, QuitLeavesAStartedDaemonRunning) {
    // Once the daemon's pid appears, the second queued callback clicks Quit. With false as the
    // last argument to run, no URL is recorded.
    backend->then([&] { EXPECT_TRUE(backend->click_text("Start daemon")); });
    backend->then([&] {
        EXPECT_TRUE(testing::eventually([&] { return standin.daemon_pid().has_value(); }));
        EXPECT_TRUE(backend->click_text("Quit tray"));
    });
    const auto ran = run(backend, start_dashboard(standin), false);

    EXPECT_TRUE(ran);
    EXPECT_EQ(backend->calls().back(), "remove");
    EXPECT_THAT(browser.urls(), IsEmpty());
    const auto daemon = standin.daemon_pid();
    ASSERT_TRUE(daemon);
    // Quitting removes the icon last but leaves the started daemon running.
    EXPECT_TRUE(testing::process_alive(*daemon));
}

TEST_F(TrayRunTest, ClicksAreHandledAndQuitDoesNotWaitWhileALauncherStays) {
    // This recorder's launcher stays alive for 30 seconds; run must return without waiting for it.
    const testing::BrowserRecorder staying{0, std::chrono::seconds{30}};
    backend->then([&] {
        EXPECT_TRUE(testing::eventually([&] { return staying.launchers().size() == 1; }));
        EXPECT_TRUE(backend->click_text("Start daemon"));
    });
    backend->then([&] {
        EXPECT_TRUE(testing::eventually([&] { return standin.daemon_pid().has_value(); }));
        EXPECT_TRUE(backend->click_text("Quit tray"));
    });
    EXPECT_TRUE(run(backend, start_dashboard(standin), true));

    ASSERT_EQ(staying.launchers().size(), 1U);
    EXPECT_TRUE(testing::process_alive(staying.launchers().front()));
}

TEST_F(TrayRunTest, RefusedIconIsReturnedAfterMonitorAndServerStopped) {
    // Skipped where /proc is missing, since thread_names reads it.
    PELLAMY_SKIP_WITHOUT_PROC();
    backend->fail(TestBackend::Operation::ShowIcon);
    auto dashboard = start_dashboard(standin);
    const auto port = web::testing::port_of(dashboard.url());
    // Before the run, the dashboard port accepts connections and both named threads exist; after
    // the failed run, both threads are gone and the port refuses.
    EXPECT_EQ(web::testing::connect_error("127.0.0.1", port), 0);
    EXPECT_THAT(thread_names(), AllOf(Contains("desktop-status"), Contains("desktop-webui")));

    const auto ran = run(backend, std::move(dashboard), true);

    ASSERT_FALSE(ran);
    EXPECT_THAT(ran.error().message, ::testing::StartsWith("Test backend refused: show"));
    EXPECT_THAT(browser.urls(), IsEmpty());
    EXPECT_THAT(thread_names(),
                AllOf(Not(Contains("desktop-status")), Not(Contains("desktop-webui"))));
    EXPECT_EQ(web::testing::connect_error("127.0.0.1", port), ECONNREFUSED);
}

TEST_F(TrayRunTest, RefusedMenuIsReturnedBeforeTheLoopRuns) {
    backend->fail(TestBackend::Operation::Append);
    const auto ran = run(backend, start_dashboard(standin), true);
    ASSERT_FALSE(ran);
    // The failure comes before the loop, so the one append is the only backend call and nothing is
    // shown or opened.
    EXPECT_THAT(backend->calls(), ElementsAre(::testing::StartsWith("append")));
    EXPECT_THAT(browser.urls(), IsEmpty());
}

}  // namespace
}  // namespace pellamy::desktop::native::tray
