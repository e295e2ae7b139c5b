/*
 * Drives a WatcherRegistration against a fake watcher on a private bus, serving the client
 * connection by hand on the test thread. Each fixture opens its own bus and follows the item's
 * well-known name before any test body runs. The watcher stays unset until a test creates it, so a
 * test decides whether one exists and when. The tests check three things: how retries back off
 * when registrations never appear in the watcher's listing, that nothing is retried while no
 * watcher exists, and which identifiers count as naming this item.
 */
#include "desktop/native/toolkit/dbus/registration.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "support/bus_client.hpp"
#include "support/fake_watcher.hpp"
#include "support/private_bus.hpp"

namespace pellamy::desktop::native::toolkit::dbus {
namespace {

using Clock = WatcherRegistration::Clock;
using std::chrono::milliseconds;
using testing::FakeWatcher;
using testing::PrivateBus;

constexpr const char* service_name = "org.kde.StatusNotifierItem-7-1";

// A registration on a bus of its own, served on this thread.
class RegistrationTest : public ::testing::Test {
protected:
    // Serves the connection until `done` holds or the time is up.
    template <typename Done>
    bool serve_until(Done done, milliseconds limit = std::chrono::seconds{10}) {
        // sd_bus_process is called until it reports no more work, then sd_bus_wait blocks for at
        // most 10'000 microseconds (10 ms). So `done` is checked again at least every 10 ms, and
        // the last call to done() gives the result even when the deadline ended the loop.
        const auto deadline = Clock::now() + limit;
        while (!done() && Clock::now() < deadline) {
            while (sd_bus_process(bus.get(), nullptr) > 0) {
            }
            sd_bus_wait(bus.get(), 10'000);
        }
        return done();
    }

    // Counts the registrations the watcher holds now, passing a zero wait.
    std::size_t registered() { return watcher->registrations(0, milliseconds{0}).size(); }

    std::string unique_name() {
        const char* unique = nullptr;
        EXPECT_GE(sd_bus_get_unique_name(bus.get(), &unique), 0);
        return unique;
    }

    PrivateBus daemon;
    // Stays empty until a test emplaces it, so the registration can start on a bus with no
    // watcher.
    std::optional<FakeWatcher> watcher;
    // Members are initialised in declaration order, so `daemon` must come before `bus`, which
    // connects to its address. `bus` must in turn come before `registration`, which follows on it.
    Bus bus = open_bus(daemon.address()).value();
    std::unique_ptr<WatcherRegistration> registration =
        WatcherRegistration::follow(bus.get(), service_name).value();
};

// A watcher that takes every registration and lists none: the retries wait
// longer each time and stop, so that an idle tray stays idle.
TEST_F(RegistrationTest, RetriesBackOffAndStop) {
    // The listing stays empty, so every retry round ends in a new registration.
    watcher.emplace(daemon.address(), false);
    registration->start();
    std::vector<long> waits;
    for (std::size_t round = 1; round <= 10; ++round) {
        ASSERT_TRUE(serve_until([&] { return registered() >= round; }));
        // The listing is asked for and read, then the retry is scheduled.
        const auto asked = Clock::now();
        // If no retry is scheduled within 500 ms, the back-off has stopped and the rounds end.
        if (!serve_until([&] { return registration->retry_at().has_value(); }, milliseconds{500})) {
            break;
        }
        waits.push_back(
            std::chrono::round<std::chrono::seconds>(*registration->retry_at() - asked).count());
        // Passing the scheduled time itself makes the retry due at once, so the test does not
        // sleep through the real waits.
        registration->retry_if_due(*registration->retry_at());
    }
    // Six waits doubling from one second, then no more. The first registration plus six retries
    // gives the seven that the watcher counts.
    EXPECT_THAT(waits, ::testing::ElementsAre(1, 2, 4, 8, 16, 32));
    EXPECT_EQ(registered(), 7U);
}

TEST_F(RegistrationTest, NoWatcherMeansNoRetryUntilOneAppears) {
    registration->start();
    // A predicate that never holds just serves the bus for the full 300 ms.
    serve_until([] { return false; }, milliseconds{300});
    EXPECT_FALSE(registration->retry_at());

    watcher.emplace(daemon.address());
    ASSERT_TRUE(serve_until([&] { return registered() == 1; }));
    // The item registers as its connection's unique name followed by its object path.
    EXPECT_THAT(watcher->registrations(1),
                ::testing::ElementsAre(unique_name() + "/StatusNotifierItem"));
}

TEST_F(RegistrationTest, RecognisesTheWatchersNamesForThisItem) {
    // The unique name is only known once the bus is ready, which sd_bus_get_unique_name needs.
    ASSERT_TRUE(serve_until([&] { return sd_bus_is_ready(bus.get()) > 0; }));
    const std::string unique = unique_name();
    struct Case {
        std::string id;
        bool ours;
    };
    // The unique or well-known name is ours with or without the object path. A different unique
    // name, a longer name that only starts with ours, and the empty string are not.
    const Case cases[] = {
        {unique + "/StatusNotifierItem", true},
        {unique, true},
        {service_name, true},
        {std::string{service_name} + "/StatusNotifierItem", true},
        {":1.9999/StatusNotifierItem", false},
        {std::string{service_name} + "0", false},
        {"", false},
    };
    for (const auto& [id, ours] : cases) {
        EXPECT_EQ(registration->names_this_item(id), ours) << id;
    }
}

}  // namespace
}  // namespace pellamy::desktop::native::toolkit::dbus
