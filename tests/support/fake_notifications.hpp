#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/native/toolkit/dbus/bus.hpp"

namespace pellamy::testing {

// One Notify call as the server received it.
struct NotifyCall {
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;  // key, label, key, label…
    std::string desktop_entry;         // the hint, empty when absent
    std::uint32_t id = 0;              // the number answered; 0 while unanswered
};

// A stand-in org.freedesktop.Notifications on its own connection and thread:
// it records Notify and CloseNotification, numbers notifications as servers
// do (a replaced one keeps its number), announces each close with
// NotificationClosed, and emits ActionInvoked and NotificationClosed as a user
// would cause them. A silent one records calls and never answers.
class FakeNotifications {
public:
    explicit FakeNotifications(const std::string& address, bool silent = false);
    FakeNotifications(const FakeNotifications&) = delete;
    FakeNotifications& operator=(const FakeNotifications&) = delete;
    ~FakeNotifications();

    // The calls so far, once there are at least `count` or the time is up.
    std::vector<NotifyCall> notifies(std::size_t count,
                                     std::chrono::milliseconds limit = std::chrono::seconds{10});
    std::vector<std::uint32_t> closes(std::size_t count,
                                      std::chrono::milliseconds limit = std::chrono::seconds{10});

    // The user picked the action `key` of notification `id`, which then
    // closes (reason 2, dismissed by the user) unless `resident`. Returns once
    // the signals are sent.
    void invoke_action(std::uint32_t id, const std::string& key, bool resident = false);
    // The notification closed on the server's side: 1 expired, 2 dismissed.
    void close_by_user(std::uint32_t id, std::uint32_t reason = 2);

private:
    static int on_notify(sd_bus_message* call, void* self, sd_bus_error* error);
    static int on_close(sd_bus_message* call, void* self, sd_bus_error* error);
    static int on_capabilities(sd_bus_message* call, void* self, sd_bus_error* error);
    void closed(std::uint32_t id, std::uint32_t reason);
    // Runs `work` on the serving thread, which owns the connection, and
    // returns once it ran.
    void run_on_server(std::function<void()> work);
    void serve();

    desktop::native::toolkit::dbus::Bus bus_;
    desktop::native::toolkit::dbus::BusSlot object_;
    bool silent_;
    std::uint32_t last_id_ = 0;
    std::vector<desktop::native::toolkit::dbus::BusMessage> unanswered_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<NotifyCall> notifies_;
    std::vector<std::uint32_t> closes_;
    std::deque<std::function<void()>> work_;
    std::uint64_t work_done_ = 0;
    std::uint64_t work_posted_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace pellamy::testing
