#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "desktop/native/toolkit/dbus/bus.hpp"

namespace pellamy::desktop::native::toolkit::dbus {

// What one notification says.
struct NotificationText {
    std::string summary;
    std::string body;
    std::string action;  // the label of its one action; empty: none
};

// One desktop notification of the program through the session's notification
// server (org.freedesktop.Notifications): said, said again in place of itself,
// taken back. No call waits: each is asynchronous with a deadline, and none
// starts a server the bus could activate, so a session without one, or one
// that refuses or stalls, leaves it unsaid at no cost to the loop. At most one
// Notify is in flight; a show asked for meanwhile is sent when it is answered,
// in place of it. The bus outlives this.
class Notification {
public:
    explicit Notification(sd_bus* bus) : bus_(bus) {}
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    // With `replace`, or while the last one still shows, the server is asked
    // to put this in place of the last one it numbered. `on_action` runs
    // while the bus is processed, when the user picks the action of what shows.
    void show(NotificationText text, bool replace, std::function<void()> on_action);
    // Closes what shows; what is still being said is closed once numbered.
    void withdraw();

private:
    void listen();
    void send(const NotificationText& text, std::uint32_t replaces);
    void close();

    static int on_reply(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int on_signal(sd_bus_message* signal, void* self, sd_bus_error* error);

    sd_bus* bus_;
    std::function<void()> on_action_;
    // The server's number for what was said last and its unique name, once
    // it answered: only that server's word counts.
    std::optional<std::uint32_t> id_;
    std::string server_;
    // Numbered and neither closed by us nor by the server since.
    bool showing_ = false;
    // Whether the program wants it shown, for an answer that comes after a withdraw.
    bool wanted_ = false;
    std::optional<NotificationText> queued_;
    BusSlot signals_;
    BusSlot call_;  // the Notify in flight
};

}  // namespace pellamy::desktop::native::toolkit::dbus
