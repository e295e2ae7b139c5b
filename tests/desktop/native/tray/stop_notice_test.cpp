// The notice that the daemon stopped, from the tray's status readings through
// the Linux backend to a stand-in notification server on a private bus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/native/toolkit/dbus/backend.hpp"
#include "desktop/native/toolkit/host/chooser.hpp"
#include "desktop/native/toolkit/menu.hpp"
#include "desktop/native/tray/menu.hpp"
#include "support/fake_notifications.hpp"
#include "support/private_bus.hpp"
#include "support/standin.hpp"
#include "tray_fixture.hpp"

namespace pellamy::desktop::native::tray {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::NotifyCall;

// The tray's state on the Linux backend, its bus served by hand, the notice
// made as at the start event.
class Scene {
public:
    explicit Scene(const std::string& address) {
        auto bus = toolkit::dbus::open_bus(address).value();
        connection_ = bus.get();
        chooser_ = std::make_shared<toolkit::host::HostChooser>(
            toolkit::dbus::DbusBackend::connect(std::move(bus)).value(), connection_, std::nullopt);
        loop_.emplace(toolkit::EventLoop::create(chooser_).value());
        state_.emplace(build_tray_menu(*loop_).value());
        state_->notice = toolkit::Notice::create(*loop_);
    }

    TrayState& state() { return *state_; }

    // One reading of the status, `at` seconds into the run, as the handler makes it.
    void read(int at, bool connected, std::uint64_t probe) {
        const PublishedStatus status{StatusSnapshot::probed(
            connected ? std::optional{record(true, false)} : std::nullopt, probe)};
        render(*state_, status);
        notify_stop(*state_, status, start_ + std::chrono::seconds{at});
        settle();
    }

    // Serves the bus until what was sent has been answered and what the
    // answers set off has been sent too: a call to the server answered after
    // them all, twice.
    void settle() {
        for (int round = 0; round < 2; ++round) {
            while (sd_bus_process(connection_, nullptr) > 0) {
            }
            toolkit::dbus::BusError error;
            sd_bus_message* reply = nullptr;
            sd_bus_call_method(connection_, "org.freedesktop.Notifications",
                               "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                               "GetCapabilities", error.get(), &reply, "");
            sd_bus_message_unref(reply);
            while (sd_bus_process(connection_, nullptr) > 0) {
            }
        }
    }

private:
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    sd_bus* connection_ = nullptr;
    std::shared_ptr<toolkit::host::HostChooser> chooser_;
    std::optional<toolkit::EventLoop> loop_;
    std::optional<TrayState> state_;
};

struct Reading {
    int at;
    bool connected;
    std::uint64_t probe;
};

// The readings of a stop held for two more probes, from `at` on.
std::vector<Reading> stop_held(int at, std::uint64_t probe) {
    return {{at, false, probe},
            {at + 1, false, probe},
            {at + 2, false, probe + 2},
            {at + 4, false, probe + 4},
            {at + 5, false, probe + 4}};
}

// A reading of the daemon answering.
std::vector<Reading> up(int at, std::uint64_t probe) {
    return {{at, true, probe}};
}

// The parts, one after the other.
std::vector<Reading> in_turn(std::initializer_list<std::vector<Reading>> parts) {
    std::vector<Reading> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

struct Said {
    std::uint32_t replaces_id;
    std::uint32_t id;
};

struct Case {
    const char* name;
    std::vector<Reading> readings;
    std::vector<Said> notifies;
    std::vector<std::uint32_t> closes;
};

class StopNoticeOnTheBus : public ::testing::Test {
protected:
    testing::PrivateBus bus;
};

TEST_F(StopNoticeOnTheBus, TransitionsSayWhatTheyShould) {
    const std::vector<Case> cases{
        {"offline from the start", in_turn({stop_held(0, 100), stop_held(10, 110)}), {}, {}},
        {"gone for one probe, then back",
         {{0, true, 100}, {2, false, 102}, {3, false, 102}, {4, true, 104}},
         {},
         {}},
        {"gone and held", in_turn({up(0, 100), stop_held(2, 102)}), {{0, 1}}, {}},
        {"held, then back", in_turn({up(0, 100), stop_held(2, 102), up(9, 109)}), {{0, 1}}, {1}},
        {"two flaps within a minute",
         in_turn({up(0, 100), stop_held(2, 102), up(9, 109), stop_held(20, 120), up(27, 127)}),
         {{0, 1}, {1, 1}},
         {1, 1}},
        {"a stop more than a minute after the last",
         in_turn({up(0, 100), stop_held(2, 102), up(9, 109), stop_held(80, 180)}),
         {{0, 1}, {0, 2}},
         {1}},
    };
    for (const auto& [name, readings, notifies, closes] : cases) {
        SCOPED_TRACE(name);
        testing::FakeNotifications server{bus.address()};
        Scene scene{bus.address()};
        for (const auto& [at, connected, probe] : readings) {
            scene.read(at, connected, probe);
        }
        const auto calls = server.notifies(0, {});
        ASSERT_EQ(calls.size(), notifies.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].replaces_id, notifies[i].replaces_id) << i;
            EXPECT_EQ(calls[i].id, notifies[i].id) << i;
        }
        EXPECT_EQ(server.closes(0, {}), closes);
    }
}

TEST_F(StopNoticeOnTheBus, SaysWhatStoppedAndOffersToStartIt) {
    testing::FakeNotifications server{bus.address()};
    for (const bool daemon_tracked : {false, true}) {
        Scene scene{bus.address()};
        if (daemon_tracked) {
            // Tracked until the handler next checks it, so "Start daemon" stays disabled.
            scene.state().daemon.emplace(
                spawn({.program = "/bin/true", .args = {"/bin/true"}}).value());
        }
        for (const auto& [at, connected, probe] : in_turn({up(0, 100), stop_held(2, 102)})) {
            scene.read(at, connected, probe);
        }
    }
    const auto calls = server.notifies(2);
    ASSERT_EQ(calls.size(), 2U);
    for (const auto& call : calls) {
        EXPECT_EQ(call.app_name, "Pellamy");
        EXPECT_EQ(call.app_icon, "pellamy-tray");
        EXPECT_EQ(call.summary, "Pellamy daemon stopped");
        EXPECT_EQ(call.body, "The vault service no longer answers.");
        EXPECT_EQ(call.desktop_entry, "pellamy-tray");
    }
    EXPECT_THAT(calls[0].actions, ElementsAre("action", "Start daemon"));
    EXPECT_THAT(calls[1].actions, IsEmpty());
}

// Picking the action clicks "Start daemon"; once the notification has closed,
// or was withdrawn, a late pick does nothing.
TEST_F(StopNoticeOnTheBus, TheActionIsAClickOnStartDaemon) {
    testing::FakeNotifications server{bus.address()};
    Scene scene{bus.address()};
    std::vector<std::string> clicks;
    toolkit::set_menu_event_callback(
        [&clicks](const toolkit::MenuEvent& event) { clicks.push_back(event.id); });
    for (const auto& [at, connected, probe] : in_turn({up(0, 100), stop_held(2, 102)})) {
        scene.read(at, connected, probe);
    }
    const auto id = server.notifies(1).at(0).id;

    server.invoke_action(id, "elsewhere", true);
    server.invoke_action(id, "action", true);
    scene.settle();
    EXPECT_THAT(clicks, ElementsAre(scene.state().menu.start.id()));

    // Closed by the user: nothing to withdraw when the daemon is back.
    server.close_by_user(id);
    server.invoke_action(id, "action", true);
    scene.settle();
    scene.read(9, true, 109);
    EXPECT_THAT(clicks, ElementsAre(scene.state().menu.start.id()));
    EXPECT_THAT(server.closes(0, {}), IsEmpty());
    toolkit::clear_menu_event_callback();
}

// Withdrawn before the server numbered it: closed once it is.
TEST_F(StopNoticeOnTheBus, AWithdrawBeforeTheAnswerClosesItOnceAnswered) {
    testing::FakeNotifications server{bus.address()};
    auto connection = toolkit::dbus::open_bus(bus.address()).value();
    toolkit::dbus::Notification notification{connection.get()};
    notification.show({.summary = "stopped", .body = {}, .action = {}}, false, {});
    notification.withdraw();
    const auto served = testing::eventually([&] {
        while (sd_bus_process(connection.get(), nullptr) > 0) {
        }
        return !server.closes(1, std::chrono::milliseconds{20}).empty();
    });
    ASSERT_TRUE(served) << "the notification was not closed once numbered";
    EXPECT_THAT(server.closes(0, {}), ElementsAre(server.notifies(1).at(0).id));
}

}  // namespace
}  // namespace pellamy::desktop::native::tray
