#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "desktop/native/toolkit/dbus/bus.hpp"

namespace pellamy::desktop::native::toolkit::host {

// One desktop notification with one action, sent through the session's
// notification server (org.freedesktop.Notifications) without waiting and
// without starting a server the bus could activate: a session without one, or
// one that refuses, leaves it unsaid. The bus outlives the notice.
class Notice {
public:
    explicit Notice(sd_bus* bus) : bus_(bus) {}

    // The first call sends `text`; later ones do nothing. `on_action` runs
    // while the bus is processed, whenever the user picks the action.
    void send(const std::string& text, const std::string& action, std::function<void()> on_action);

private:
    static int on_reply(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int on_signal(sd_bus_message* signal, void* self, sd_bus_error* error);

    sd_bus* bus_;
    bool sent_ = false;
    // The server's number for it and its unique name, once it answered: only
    // that server's word counts.
    std::optional<std::uint32_t> id_;
    std::string server_;
    std::function<void()> on_action_;
    dbus::BusSlot signals_;
    dbus::BusSlot call_;
};

}  // namespace pellamy::desktop::native::toolkit::host
