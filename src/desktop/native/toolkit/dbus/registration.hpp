#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/failure.hpp"
#include "desktop/native/toolkit/dbus/bus.hpp"

namespace pellamy::desktop::native::toolkit::dbus {

// The item's standing with the session's StatusNotifierWatcher. The item
// registers by its object path, which the watcher resolves against the
// sender's unique name. It registers again whenever a watcher appears, and
// when the watcher drops it or does not list it after a registration; those
// retries back off and stop after about a minute, so that a watcher that keeps
// losing the item does not keep an idle tray busy. A watcher that restarts, or
// a loss after the item stayed registered for a minute, starts afresh.
// Nothing here waits for the bus: every call is answered in a later round.
class WatcherRegistration {
public:
    using Clock = std::chrono::steady_clock;

    // Follows the watcher's owner and its unregistrations from now on.
    static std::expected<std::unique_ptr<WatcherRegistration>, core::Failure> follow(
        sd_bus* bus, std::string service_name);

    WatcherRegistration(sd_bus* bus, std::string service_name)
        : bus_(bus), service_name_(std::move(service_name)) {}
    WatcherRegistration(const WatcherRegistration&) = delete;
    WatcherRegistration& operator=(const WatcherRegistration&) = delete;

    // The item is exported: register now and whenever needed.
    void start();
    // The item is gone: nothing more is sent.
    void stop();

    // The instant of the next retry, if one is waiting.
    std::optional<Clock::time_point> retry_at() const { return retry_at_; }
    // Registers again once the retry is due.
    void retry_if_due(Clock::time_point now);

    // Whether the watcher's name for an item is this item's.
    bool names_this_item(std::string_view id) const;

private:
    static int on_owner_changed(sd_bus_message* signal, void* self, sd_bus_error* error);
    static int on_unregistered(sd_bus_message* signal, void* self, sd_bus_error* error);
    static int on_registered(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int on_listing(sd_bus_message* reply, void* self, sd_bus_error* error);

    void register_now();
    // The watcher does not have the item: try again later, within the bound.
    void lost();
    void cancel();

    sd_bus* bus_;
    std::string service_name_;
    bool active_ = false;
    int retries_ = 0;
    std::optional<Clock::time_point> retry_at_;
    std::optional<Clock::time_point> confirmed_at_;
    BusSlot owner_match_;
    BusSlot unregistered_match_;
    BusSlot pending_call_;
};

}  // namespace pellamy::desktop::native::toolkit::dbus
