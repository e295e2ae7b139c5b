#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/native/toolkit/dbus/bus.hpp"
#include "support/joining_thread.hpp"

namespace pellamy::testing {

// A minimal org.kde.StatusNotifierWatcher on its own connection and thread: it
// owns the name, records every registration and lists the items it keeps, as
// hosts do: an item registered by object path is named by the sender's unique
// name followed by the path. Dropping it gives the name up.
class FakeWatcher {
public:
    // With `keeps_items` false it takes every registration and lists none, as
    // a watcher that loses items silently.
    explicit FakeWatcher(const std::string& address, bool keeps_items = true);
    FakeWatcher(const FakeWatcher&) = delete;
    FakeWatcher& operator=(const FakeWatcher&) = delete;
    ~FakeWatcher();

    // The items registered so far, repeats included, once there are at least
    // `count` or the time is up.
    std::vector<std::string> registrations(std::size_t count,
                                           std::chrono::milliseconds limit = std::chrono::seconds{
                                               10});

    // Drops every item it lists and announces each as unregistered, as a host
    // that failed to show them does.
    void forget_items();

private:
    static int register_item(sd_bus_message* call, void* self, sd_bus_error* error);
    static int get_items(sd_bus* bus, const char* path, const char* interface, const char* property,
                         sd_bus_message* reply, void* self, sd_bus_error* error);
    void serve(const StopFlag& stop);
    void announce_forgotten();

    desktop::native::toolkit::dbus::Bus bus_;
    desktop::native::toolkit::dbus::BusSlot object_;
    bool keeps_items_;
    std::atomic<bool> forgetting_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> registered_;
    std::vector<std::string> listed_;
    JoiningThread thread_;
};

}  // namespace pellamy::testing
