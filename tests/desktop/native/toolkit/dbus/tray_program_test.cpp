// The real pellamy-tray on a private session bus with a minimal watcher: what
// a Linux tray host sees of it and what its clicks do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <thread>

#include "desktop/process.hpp"
#include "support/bus_client.hpp"
#include "support/fake_notifications.hpp"
#include "support/fake_watcher.hpp"
#include "support/private_bus.hpp"
#include "support/raw_http.hpp"
#include "support/run_process.hpp"
#include "support/scoped_env.hpp"
#include "support/standin.hpp"

namespace pellamy {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::menu_lines;
using testing::ScopedEnv;

class TrayOnTheBus : public ::testing::Test {
protected:
    testing::PrivateBus bus;
    testing::FakeWatcher watcher{bus.address()};
    testing::StandIn standin;
    testing::BrowserRecorder browser;
    fs::path user = standin.dir() / "user";
    // Points the session bus at the private one and HOME at a fresh directory. The config, port
    // and browser variables are given no value, so the runner's own settings cannot reach the
    // tray, and LANG is fixed to C.
    std::array<ScopedEnv, 7> environment{ScopedEnv{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                         ScopedEnv{"HOME", user.string()},
                                         ScopedEnv{"XDG_CONFIG_HOME", std::nullopt},
                                         ScopedEnv{"PELLAMY_CONFIG", std::nullopt},
                                         ScopedEnv{"PELLAMY_WEBUI_PORT", std::nullopt},
                                         ScopedEnv{"PELLAMY_OPEN_BROWSER", std::nullopt},
                                         ScopedEnv{"LANG", "C"}};
    testing::BusClient client{bus.address()};

    TrayOnTheBus() {
        fs::create_directory(user);
        fs::create_symlink(PELLAMY_TRAY_EXE, standin.dir() / "pellamy-tray");
    }
    // Stops any daemon a test started, so it cannot outlive the test.
    void TearDown() override { standin.run("stop"); }

    // With `open_browser`, the dashboard's URL goes to the browser recorder.
    desktop::Child start(const char* language, bool open_browser = false) {
        // PELLAMY_LANG holds only while this function runs; the child takes its environment at
        // spawn time.
        const ScopedEnv lang{"PELLAMY_LANG", language};
        const auto exe = (standin.dir() / "pellamy-tray").string();
        // Every stream goes to null. --open makes the tray hand the dashboard's URL to the browser
        // recorder; --no-open keeps it from doing so.
        auto tray = desktop::spawn({.program = exe,
                                    .args = {exe, open_browser ? "--open" : "--no-open", "--home",
                                             standin.home().string()},
                                    .input = desktop::Stdio::Null,
                                    .output = desktop::Stdio::Null,
                                    .error = desktop::Stdio::Null});
        EXPECT_TRUE(tray);
        return std::move(tray.value());
    }

    // The tray's connection once its item has registered with the watcher,
    // by object path, as a host resolves it; its well-known name is owned too.
    std::string service_of(const desktop::Child& tray) {
        // Asks for one registration, so this also serves as the wait for the tray to register.
        const auto registered = watcher.registrations(1);
        EXPECT_EQ(registered.size(), 1U);
        if (registered.empty()) {
            return {};
        }
        // For example, a tray with pid 4242 owns "org.kde.StatusNotifierItem-4242-1". The
        // registered entry must start with that name's owner.
        const auto name = "org.kde.StatusNotifierItem-" + std::to_string(tray.pid()) + "-1";
        EXPECT_EQ(registered.front(), client.owner_of(name) + "/StatusNotifierItem");
        // Cuts at the first slash, so ":1.5/StatusNotifierItem" gives ":1.5"; an entry without a
        // slash is returned whole.
        return registered.front().substr(0, registered.front().find('/'));
    }

    bool tooltip_becomes(const std::string& service, const std::string& text) {
        // The tray updates its status on its own, so the tooltip is polled for up to 20 seconds.
        return testing::eventually([&] { return client.tooltip_title(service) == text; },
                                   std::chrono::seconds{20});
    }

    // Whether the dashboard that the tray opened answers /api/status within `limit`.
    bool dashboard_answers(std::chrono::milliseconds limit) {
        return testing::eventually(
            [&] {
                const auto urls = browser.urls();
                if (urls.empty()) {
                    return false;
                }
                const auto& url = urls.front();
                // The port and bearer token both come from the first URL the tray opened. The
                // request closes the connection so that round_trip can read to the end.
                const auto port = desktop::web::testing::port_of(url);
                return desktop::web::testing::round_trip(
                           port,
                           "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                               "\r\nAuthorization: Bearer " + desktop::web::testing::token_of(url) +
                               "\r\nConnection: close\r\n\r\n")
                           .status == 200;
            },
            limit);
    }

    // The stand-in's daemon, run as a person would run it.
    desktop::Child run_daemon() {
        // Runs the tool as `<tool> --home <home> daemon`. daemon_starts counts exactly these
        // arguments.
        auto daemon = desktop::spawn(
            {.program = standin.tool().string(),
             .args = {standin.tool().string(), "--home", standin.home().string(), "daemon"},
             .input = desktop::Stdio::Null,
             .output = desktop::Stdio::Null,
             .error = desktop::Stdio::Null});
        EXPECT_TRUE(daemon);
        return std::move(daemon.value());
    }

    // A running tray sees the daemon answer, then stop.
    void stop_daemon(const std::string& service, desktop::Child& daemon) {
        // The first tooltip shows the tray has seen the daemon answer. After the stop, and after
        // the daemon process has ended, the tooltip must turn to offline.
        ASSERT_TRUE(tooltip_becomes(service, "Pellamy - Setup required"));
        standin.run("stop");
        ASSERT_TRUE(daemon.wait());
        ASSERT_TRUE(tooltip_becomes(service, "Pellamy - Daemon offline"));
    }

    std::size_t daemon_starts() const {
        return static_cast<std::size_t>(
            std::ranges::count_if(standin.invocations(), [](const auto& arguments) {
                return !arguments.empty() && arguments.back() == "daemon";
            }));
    }

    // Matches the label exactly, so doubled underscores or other spellings do not match. Gives -1
    // when no node carries the label.
    std::int32_t id_of(const std::string& service, const std::string& label) {
        for (const auto& node : client.layout(service)) {
            const auto found = node.properties.find("label");
            if (found != node.properties.end() && found->second == testing::MenuValue{label}) {
                return node.id;
            }
        }
        return -1;
    }
};

TEST_F(TrayOnTheBus, RegistersAndFollowsTheStatus) {
    auto tray = start("en");
    const auto service = service_of(tray);
    EXPECT_EQ(
        client.text_property(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Title"),
        "Pellamy");
    ASSERT_TRUE(tooltip_becomes(service, "Pellamy - Daemon offline"));
    EXPECT_EQ(client.text_property(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                   "IconAccessibleDesc"),
              "Pellamy - Daemon offline");
    // Every pixmap must be square, and the sides must come in the listed order from 16 to 48.
    std::vector<std::int32_t> sides;
    for (const auto& pixmap : client.icon_pixmaps(service)) {
        EXPECT_EQ(pixmap.width, pixmap.height);
        sides.push_back(pixmap.width);
    }
    EXPECT_THAT(sides, ElementsAre(16, 22, 24, 32, 48));
    // menu_lines shows a separator as "---" and a disabled item with " (disabled)".
    EXPECT_THAT(menu_lines(client.layout(service)),
                ElementsAre("Daemon offline (disabled)", "---", "Open status dashboard",
                            "Start daemon", "---", "Quit tray"));

    standin.run("init");
    ASSERT_TRUE(client.send_event(service, id_of(service, "Start daemon")));
    ASSERT_TRUE(testing::eventually([&] { return standin.daemon_pid().has_value(); }));
    ASSERT_TRUE(tooltip_becomes(service, "Pellamy - Vault locked"));
    // With a daemon running, "Start daemon" is disabled and the first line follows the status.
    EXPECT_THAT(menu_lines(client.layout(service)),
                ElementsAre("Vault locked (disabled)", "---", "Open status dashboard",
                            "Start daemon (disabled)", "---", "Quit tray"));
}

TEST_F(TrayOnTheBus, MenuInGermanAlsoForAGlibClient) {
    auto tray = start("de");
    const auto service = service_of(tray);
    ASSERT_TRUE(tooltip_becomes(service, "Pellamy - Dienst offline"));
    EXPECT_THAT(menu_lines(client.layout(service)),
                ElementsAre("Dienst offline (disabled)", "---", "Statusseite öffnen",
                            "Dienst starten", "---", "Tray beenden"));
    // A separate Python process reads the same menu. It gets only the bus address in its
    // environment, and its output must carry the same labels, umlaut included.
    const auto script =
        std::string{PELLAMY_SOURCE_DIR} + "/tests/desktop/native/toolkit/dbus/dbusmenu_labels.py";
    const auto result = testing::run_process({"/usr/bin/python3", script, service, "/MenuBar"},
                                             {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out,
              "Dienst offline (disabled)\n---\nStatusseite öffnen\nDienst starten\n---\n"
              "Tray beenden\n");
}

TEST_F(TrayOnTheBus, OpenAndQuitClicks) {
    auto tray = start("en");
    const auto service = service_of(tray);
    ASSERT_TRUE(tooltip_becomes(service, "Pellamy - Daemon offline"));

    ASSERT_TRUE(client.send_event(service, id_of(service, "Open status dashboard")));
    // The menu item hands one dashboard URL to the browser recorder.
    ASSERT_TRUE(testing::eventually([&] { return browser.urls().size() == 1; }));
    EXPECT_THAT(browser.urls().front(), ::testing::StartsWith("http://127.0.0.1:"));
    // A left click where the host does not show the menu opens it the same way.
    ASSERT_TRUE(client.item_action(service, "Activate"));
    ASSERT_TRUE(testing::eventually([&] { return browser.urls().size() == 2; }));
    // Activate opens the same URL as the menu item did.
    EXPECT_EQ(browser.urls().back(), browser.urls().front());

    ASSERT_TRUE(client.send_event(service, id_of(service, "Quit tray")));
    // Quit ends the tray with code 0, and its connection then loses its bus name.
    const auto status = tray.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code(), 0);
    EXPECT_TRUE(testing::eventually([&] { return !client.has_owner(service); }));
}

// A bus daemon stopped before the tray starts: the dashboard answers and a
// termination signal is acted on, as without a bus. The bus stays stopped
// through both waits, so neither can have been served by it.
TEST_F(TrayOnTheBus, AStalledBusNeitherHoldsTheDashboardNorQuitting) {
    // The bus is paused before the tray starts. Starting with --open lets the test reach the
    // dashboard through the recorded URL.
    bus.pause();
    auto tray = start("en", true);
    EXPECT_TRUE(dashboard_answers(std::chrono::seconds{20}))
        << "the dashboard did not answer while the bus was stopped";
    ::kill(tray.pid(), SIGTERM);
    EXPECT_TRUE(testing::eventually([&] { return !testing::process_alive(tray.pid()); },
                                    std::chrono::seconds{10}))
        << "the tray did not end on SIGTERM while the bus was stopped";
    // The bus is resumed only after both checks, so the bus could not have served either of them.
    bus.resume();
    const auto status = tray.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code(), 0);
}

// A stall of a few seconds during start-up only delays the icon.
TEST_F(TrayOnTheBus, TheIconShowsOnceAStalledBusAnswers) {
    bus.pause();
    auto tray = start("en", true);
    EXPECT_TRUE(dashboard_answers(std::chrono::seconds{20}))
        << "the dashboard did not answer while the bus was stopped";
    // The stall itself, after start-up has reached the bus.
    std::this_thread::sleep_for(std::chrono::seconds{4});
    bus.resume();
    // Once the bus answers, the tray still registers, and it is alive when checked.
    const auto service = service_of(tray);
    EXPECT_TRUE(tooltip_becomes(service, "Pellamy - Daemon offline"));
    EXPECT_TRUE(testing::process_alive(tray.pid()));
}

// The daemon stops: one notification, whose action starts it once however
// often it is picked, withdrawn when the daemon answers again.
TEST_F(TrayOnTheBus, ADaemonThatStopsIsToldOnceAndItsActionStartsIt) {
    // The notification server must exist before the tray starts.
    testing::FakeNotifications server{bus.address()};
    auto daemon = run_daemon();
    auto tray = start("en");
    const auto service = service_of(tray);
    stop_daemon(service, daemon);

    // Waits up to 20 seconds for one notification.
    const auto told = server.notifies(1, std::chrono::seconds{20});
    ASSERT_EQ(told.size(), 1U) << "no notification that the daemon stopped";
    EXPECT_EQ(told[0].summary, "Pellamy daemon stopped");
    EXPECT_EQ(told[0].body, "The vault service no longer answers.");
    EXPECT_THAT(told[0].actions, ElementsAre("action", "Start daemon"));
    EXPECT_EQ(told[0].desktop_entry, "pellamy-tray");
    // Taken after the first run_daemon start, so the later comparison counts only starts made by
    // the action.
    const auto starts = daemon_starts();

    // Kept on screen after the pick, so the second pick reaches the tray.
    server.invoke_action(told[0].id, "action", true);
    ASSERT_TRUE(testing::eventually([&] { return standin.daemon_pid().has_value(); }))
        << "the action did not start the daemon";
    server.invoke_action(told[0].id, "action", true);
    ASSERT_TRUE(tooltip_becomes(service, "Pellamy - Setup required"));
    // The notification is closed once the daemon answers again.
    EXPECT_THAT(server.closes(1), ElementsAre(told[0].id));
    // Two picks but one start.
    EXPECT_EQ(daemon_starts(), starts + 1);
    // No second notification was sent after the first.
    EXPECT_EQ(server.notifies(0, {}).size(), 1U);
}

// A notification server that takes the call and never answers: the loop
// still follows the status every second, and quits at once.
TEST_F(TrayOnTheBus, ANotificationServerThatNeverAnswersCostsTheLoopNothing) {
    // Per the comment above, `true` makes this server take the call and never answer.
    testing::FakeNotifications server{bus.address(), true};
    auto daemon = run_daemon();
    auto tray = start("en");
    const auto service = service_of(tray);
    stop_daemon(service, daemon);
    ASSERT_EQ(server.notifies(1, std::chrono::seconds{20}).size(), 1U)
        << "the tray did not try to say that the daemon stopped";

    // The daemon is restarted from outside. The tooltip must still follow it while the
    // notification call is left unanswered.
    auto again = run_daemon();
    EXPECT_TRUE(tooltip_becomes(service, "Pellamy - Setup required"));
    ::kill(tray.pid(), SIGTERM);
    // The tray must quit on SIGTERM within one second despite the unanswered call.
    EXPECT_TRUE(testing::eventually([&] { return !testing::process_alive(tray.pid()); },
                                    std::chrono::seconds{1}))
        << "the tray took more than a second to quit";
    const auto status = tray.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code(), 0);
}

}  // namespace
}  // namespace pellamy
